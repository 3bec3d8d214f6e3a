/*
 * Checks how log entries are turned into the extract's text and which entries are chosen for it.
 * Rendering and level numbers are tested directly through static functions. LogReaderTest writes
 * entries with a real PersistentLogStore and reads them back through an OSLogSnapshotReader on the
 * same file, so the two must agree on the stored format. The last test looks at the defaults taken
 * from the running process.
 */
#include <gtest/gtest.h>

#include "CoreTypes/Logging/PersistentLogStore.hpp"
#include "DiagnosticsTestSupport.hpp"
#include "Diagnostics/LogSnapshotReading.hpp"

namespace norvane::Diagnostics {
namespace {

using namespace testing;
using CoreTypes::Date;
using CoreTypes::LogEntry;
using CoreTypes::LogLevel;
namespace fs = std::filesystem;

/// 2024-05-01 12:34:56.007 UTC; the double lies just below the millisecond.
const Date kAt = Date::fromUnixSeconds(1714566896.007);

TEST(LogExtractRender, OneLinePerEntryWithFiveCharacterLevels) {
    struct Case {
        int level;
        const char* text;
    };
    // Names shorter than five characters are padded so that messages line up. Numbers outside 0 to
    // 5, negative ones included, become OTHER instead of failing.
    const Case cases[] = {{0, "UNDEF"}, {1, "DEBUG"}, {2, "INFO "}, {3, "NOTE "},
                          {4, "ERROR"}, {5, "FAULT"}, {6, "OTHER"}, {7, "OTHER"}, {-1, "OTHER"}};
    for (const auto& c : cases) {
        // Milliseconds must be rounded: cutting them off would print .006, as the stored double is
        // slightly under .007.
        EXPECT_EQ(OSLogSnapshotReader::render({{kAt, "engine", c.level, "message"}}),
                  std::string("2024-05-01T12:34:56.007Z  engine  ") + c.text + "  message")
            << c.level;
    }
    EXPECT_EQ(OSLogSnapshotReader::render({}), "");
    // Entries are joined by a line break, with none after the last, and a break inside a message
    // is kept. 56.9996 rounds to 1000 milliseconds, which must carry into the second and print as
    // 57.000.
    EXPECT_EQ(OSLogSnapshotReader::render({{Date::fromUnixSeconds(1714566896), "ui", 2, "a"},
                                           {Date::fromUnixSeconds(1714566896.9996), "app", 4,
                                            "two\nlines"}}),
              "2024-05-01T12:34:56.000Z  ui  INFO   a\n"
              "2024-05-01T12:34:57.000Z  app  ERROR  two\nlines");
}

TEST(LogExtractRender, LevelsMapAsThePlatformNumbersThem) {
    EXPECT_EQ(OSLogSnapshotReader::levelNumber(LogLevel::debug), 1);
    EXPECT_EQ(OSLogSnapshotReader::levelNumber(LogLevel::info), 2);
    // The default level is number 3, which render prints as NOTE.
    EXPECT_EQ(OSLogSnapshotReader::levelNumber(LogLevel::defaultLevel), 3);
    EXPECT_EQ(OSLogSnapshotReader::levelNumber(LogLevel::error), 4);
    EXPECT_EQ(OSLogSnapshotReader::levelNumber(LogLevel::fault), 5);
}

struct LogReaderTest : ::testing::Test {
    TempFolder temp;
    // Declared before the store, which is built from this path.
    fs::path file = temp.path() / "Logs" / "norvane.jsonl";
    CoreTypes::PersistentLogStore store{file};
    static constexpr int kPid = 4242;
    // 12:20:00 UTC; entries older than this belong to an earlier process, even under the same pid.
    const Date start = Date::fromUnixSeconds(1714566000);

    // Points at the store's own file and size limit, so the reader looks where write() puts its
    // entries.
    OSLogSnapshotReader reader() const {
        return OSLogSnapshotReader("net.norvane", {.storeFile = file,
                                                  .storeMaxBytes = store.maxBytes(),
                                                  .processID = kPid,
                                                  .processStart = start});
    }
    void write(double unixSeconds, const char* subsystem, int pid, LogLevel level,
               const char* message) {
        store.write(LogEntry{.date = Date::fromUnixSeconds(unixSeconds),
                             .subsystem = subsystem,
                             .category = "engine",
                             .level = level,
                             .process = "Norvane",
                             .pid = pid,
                             .message = message});
    }
};

TEST_F(LogReaderTest, SelectsThisProcessesEntriesOfItsSubsystemSinceItsStart) {
    // Each entry but the two kept ones breaks a single rule: written before the start, before the
    // window, by another subsystem, or by another pid.
    write(1714565000, "net.norvane", kPid, LogLevel::info, "an earlier run with the same pid");
    write(1714566100, "net.norvane", kPid, LogLevel::info, "before the window");
    write(1714566200, "net.norvane", kPid, LogLevel::defaultLevel, "kept");
    write(1714566201, "com.example.framework", kPid, LogLevel::error, "other subsystem");
    write(1714566202, "net.norvane", kPid + 1, LogLevel::error, "the service");
    write(1714566896.007, "net.norvane", kPid, LogLevel::fault, "two\nlines");

    // The window opens at 12:22:30, after the entry at 12:21:40 and before the kept one at
    // 12:23:20.
    EXPECT_EQ(reader().recentLogText(Date::fromUnixSeconds(1714566150)),
              "2024-05-01T12:23:20.000Z  engine  NOTE   kept\n"
              "2024-05-01T12:34:56.007Z  engine  FAULT  two\nlines");
    // A window reaching back past the start stops at it.
    EXPECT_EQ(reader().recentLogText(Date::fromUnixSeconds(0)).find("earlier run"),
              std::string::npos);
    // The window opens after the last entry, which gives empty text and no error.
    EXPECT_EQ(reader().recentLogText(Date::fromUnixSeconds(1714567000)), "");
}

TEST_F(LogReaderTest, NoStoreIsAnEmptyExtract) {
    // Nothing has been written, so there is no log yet; that counts as an empty log, not as a
    // failure.
    EXPECT_EQ(reader().recentLogText(start), "");
}

TEST_F(LogReaderTest, AStoreThatIsNoRegularFileFailsTheRead) {
    write(1714566200, "net.norvane", kPid, LogLevel::info, "kept");
    // Puts a folder at the store's path: something is there, but it cannot be a log, so the read
    // must throw.
    fs::remove(file);
    fs::create_directory(file);
    try {
        (void)reader().recentLogText(start);
        FAIL() << "read";
    } catch (const CoreTypes::DiagnosticsError& e) {
        // The reason gives the file's name without its folder.
        EXPECT_EQ(e, CoreTypes::DiagnosticsError::exportFailed(
                         "read log store: norvane.jsonl is not a regular file"));
    }
    fs::remove(file);
    // The link's target is an ordinary empty file that would be readable on its own, so the throw
    // can only come from the link.
    writeFile(temp.path() / "elsewhere.jsonl", "");
    fs::create_symlink(temp.path() / "elsewhere.jsonl", file);
    EXPECT_THROW((void)reader().recentLogText(start), CoreTypes::DiagnosticsError)
        << "a link is not followed";
}

TEST(OSLogSnapshotReader, ReadsTheAppsStoreForThisProcess) {
    const auto source = OSLogSnapshotReader::Source::currentProcess();
    EXPECT_EQ(source.processID, ::getpid());
    EXPECT_EQ(source.storeFile, CoreTypes::PersistentLogStore::defaultFile());
    const double age = Date::fromUnixSeconds(static_cast<double>(::time(nullptr))).secondsSinceReferenceDate -
                       source.processStart.secondsSinceReferenceDate;
    // time() gives whole seconds while the start may carry a fraction, so a process just started
    // can seem up to a second younger than zero.
    EXPECT_GE(age, -1.0);
    EXPECT_LT(age, 3600.0) << "this test program started recently";
    EXPECT_EQ(OSLogSnapshotReader("net.norvane").subsystem(), "net.norvane");
}

}  // namespace
}  // namespace norvane::Diagnostics
