#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "CoreTypes/Errors/DiagnosticsError.hpp"
#include "CoreTypes/Logging/Log.hpp"
#include "CoreTypes/Logging/PersistentLogStore.hpp"
#include "OddFiles.hpp"
#include "TempFolder.hpp"

using namespace norvane::CoreTypes;
using norvane::testing::OddFile;
using norvane::testing::oddFiles;
using norvane::testing::ScopedEnv;
using norvane::testing::TempFolder;

namespace {

LogEntry entry(double date, std::string message, std::string category = "engine",
               LogLevel level = LogLevel::info, int pid = 42) {
    return LogEntry{.date = Date{date},
                    .subsystem = "net.norvane",
                    .category = std::move(category),
                    .level = level,
                    .process = "Norvane",
                    .pid = pid,
                    .message = std::move(message)};
}

std::vector<std::string> readLines(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> messagesOf(const std::vector<LogEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) {
        out.push_back(e.message);
    }
    return out;
}

constexpr Date kDistantPast{-1e12};
constexpr Date kDistantFuture{1e12};

}  // namespace

TEST(PersistentLogStore, WritesJsonLinesAndReadsARangeBack) {
    TempFolder folder;
    const auto file = folder.path() / "Logs" / "norvane.jsonl";
    PersistentLogStore store(file);
    const std::vector<LogEntry> written = {
        entry(10, "first"),
        entry(20.5, "second \"quoted\"\nline", "display", LogLevel::fault, 7),
        entry(30, "third", "app", LogLevel::defaultLevel),
    };
    for (const auto& e : written) {
        store.write(e);
    }

    const auto lines = readLines(file);
    ASSERT_EQ(lines.size(), 3u);
    const auto first = nlohmann::ordered_json::parse(lines[1]);
    EXPECT_EQ(first.dump(),
              R"({"date":20.5,"subsystem":"net.norvane","category":"display","level":"fault",)"
              R"("process":"Norvane","pid":7,"message":"second \"quoted\"\nline"})");

    EXPECT_EQ(store.entries(kDistantPast, kDistantFuture), written);
    EXPECT_EQ(store.entries(Date{15}, Date{30}), (std::vector<LogEntry>{written[1], written[2]}));
    EXPECT_TRUE(store.entries(Date{31}, Date{40}).empty());
}

TEST(PersistentLogStore, SkipsDamagedLinesAndKeepsBadText) {
    TempFolder folder;
    const auto file = folder.path() / "norvane.jsonl";
    PersistentLogStore store(file);
    store.write(entry(1, "before"));
    {
        std::ofstream out(file, std::ios::app);
        out << "{\"date\": 2, \"message\": \"torn\n"
            << "not json\n"
            << R"({"date":3,"subsystem":"s","category":"c","level":"loud","process":"p","pid":1,"message":"m"})"
            << "\n";
    }
    store.write(entry(4, "bad \xff byte"));
    EXPECT_EQ(messagesOf(store.entries(kDistantPast, kDistantFuture)),
              (std::vector<std::string>{"before", "bad \xEF\xBF\xBD byte"}));
}

TEST(PersistentLogStore, MissingStoreReadsEmptyAndOneThatIsNotALogFileFails) {
    TempFolder folder;
    PersistentLogStore missing(folder.path() / "nowhere" / "norvane.jsonl");
    EXPECT_TRUE(missing.entries(kDistantPast, kDistantFuture).empty());
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "nowhere"));

    // Whatever takes the file's place, reading and writing neither hang nor
    // exhaust memory; a read fails with the reason.
    constexpr std::uintmax_t kCap = 1000;
    for (const auto& odd : oddFiles(4 * kCap)) {
        TempFolder place;
        const auto file = place.path() / "norvane.jsonl";
        odd.make(file);
        PersistentLogStore store(file, kCap);
        const std::string reason = odd.kind == OddFile::Kind::tooLarge
                                       ? "norvane.jsonl is larger than 4000 bytes"
                                       : "norvane.jsonl is not a regular file";
        try {
            (void)store.entries(kDistantPast, kDistantFuture);
            ADD_FAILURE() << odd.name() << ": expected a read failure";
        } catch (const DiagnosticsError& e) {
            EXPECT_EQ(e, DiagnosticsError::exportFailed("read log store: " + reason)) << odd.name();
        }
        store.write(entry(1, "dropped or rotated"));
    }
}

TEST(PersistentLogStore, RefusesALinkEvenToALogFileAndReadsLinesPastTheCap) {
    TempFolder folder;
    const auto file = folder.path() / "norvane.jsonl";
    PersistentLogStore writer(folder.path() / "other.jsonl");
    writer.write(entry(1, "elsewhere"));

    std::filesystem::create_symlink(folder.path() / "other.jsonl", file);
    try {
        (void)PersistentLogStore(file).entries(kDistantPast, kDistantFuture);
        ADD_FAILURE() << "expected the link to be refused";
    } catch (const DiagnosticsError& e) {
        EXPECT_EQ(e, DiagnosticsError::exportFailed(
                         "read log store: norvane.jsonl is not a regular file"));
    }
    std::filesystem::remove(file);

    // A file somewhat past the cap (lines appended past it) is still read.
    constexpr std::uintmax_t kCap = 1000;
    PersistentLogStore store(file, kCap);
    std::ofstream out(file, std::ios::binary);
    for (int i = 0; i < 30; ++i) {
        out << R"({"date":)" << i
            << R"(,"subsystem":"net.norvane","category":"engine","level":"info","process":"N","pid":1,"message":"line"})"
            << '\n';
    }
    out.close();
    ASSERT_GT(std::filesystem::file_size(file), kCap);
    const auto entries = store.entries(kDistantPast, kDistantFuture);
    ASSERT_EQ(entries.size(), 30U);
    EXPECT_EQ(entries.back().date, Date{29});
}

TEST(PersistentLogStore, RotatesToOnePreviousFileWithinTheCap) {
    TempFolder folder;
    const auto file = folder.path() / "norvane.jsonl";
    constexpr std::uintmax_t kCap = 1000;
    PersistentLogStore store(file, kCap);
    const std::string padding(120, 'p');
    for (int i = 0; i < 40; ++i) {
        store.write(entry(i, std::to_string(i) + " " + padding));
    }
    ASSERT_TRUE(std::filesystem::exists(store.previousFile()));
    EXPECT_LE(std::filesystem::file_size(file), kCap);
    EXPECT_LE(std::filesystem::file_size(store.previousFile()), kCap);

    // The newest lines survive, oldest first, with no gap between the files.
    const auto entries = store.entries(kDistantPast, kDistantFuture);
    ASSERT_GE(entries.size(), 6u);
    EXPECT_EQ(entries.back().date, Date{39});
    for (std::size_t i = 1; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].date.secondsSinceReferenceDate,
                  entries[i - 1].date.secondsSinceReferenceDate + 1);
    }
    EXPECT_GT(entries.front().date, Date{0}) << "the oldest lines were dropped";

    // A range that spans both files.
    const double oldestKept = entries.front().date.secondsSinceReferenceDate;
    EXPECT_EQ(store.entries(Date{oldestKept}, Date{39}).size(), entries.size());
}

TEST(PersistentLogStore, ShortensAMessageTooLongForTheCap) {
    TempFolder folder;
    const auto file = folder.path() / "norvane.jsonl";
    constexpr std::uintmax_t kCap = 300;
    PersistentLogStore store(file, kCap);
    std::string huge;
    for (int i = 0; i < 200; ++i) {
        huge += "\xC3\xA9";  // two-byte characters: the cut must not split one
    }
    store.write(entry(1, huge));
    EXPECT_LE(std::filesystem::file_size(file), kCap);
    const auto entries = store.entries(kDistantPast, kDistantFuture);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(entries[0].message.ends_with("\xC3\xA9\xE2\x80\xA6")) << entries[0].message;
    EXPECT_TRUE(huge.starts_with(entries[0].message.substr(0, entries[0].message.size() - 3)));
}

TEST(PersistentLogStore, ProcessesAndThreadsWritingTogetherKeepWholeLines) {
    TempFolder folder;
    const auto file = folder.path() / "norvane.jsonl";
    constexpr int kWriters = 2;
    constexpr int kThreads = 2;
    constexpr int kLines = 150;
    // Large enough that nothing rotates away: every line must come back.
    constexpr std::uintmax_t kCap = 16u << 20;
    const std::string padding(300, 'z');

    std::vector<pid_t> children;
    for (int w = 0; w < kWriters; ++w) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            PersistentLogStore store(file, kCap);
            {
                std::vector<std::jthread> threads;
                for (int t = 0; t < kThreads; ++t) {
                    threads.emplace_back([&, t] {
                        for (int i = 0; i < kLines; ++i) {
                            store.write(entry(i, std::to_string(w) + "/" + std::to_string(t) + "/" +
                                                     std::to_string(i) + padding));
                        }
                    });
                }
            }
            ::_exit(0);
        }
        children.push_back(child);
    }
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    const auto lines = readLines(file);
    EXPECT_EQ(lines.size(), static_cast<std::size_t>(kWriters * kThreads * kLines));
    for (const auto& line : lines) {
        EXPECT_TRUE(nlohmann::json::accept(line)) << line;
    }
    const auto entries = PersistentLogStore(file).entries(kDistantPast, kDistantFuture);
    ASSERT_EQ(entries.size(), lines.size());
    for (std::size_t i = 1; i < entries.size(); ++i) {
        EXPECT_LE(entries[i - 1].date, entries[i].date);
    }
}

TEST(PersistentLogStore, RotationUnderConcurrentWritersLeavesOnlyWholeLines) {
    TempFolder folder;
    const auto file = folder.path() / "norvane.jsonl";
    constexpr std::uintmax_t kCap = 4096;
    std::vector<pid_t> children;
    for (int w = 0; w < 2; ++w) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            PersistentLogStore store(file, kCap);
            for (int i = 0; i < 300; ++i) {
                store.write(entry(i, std::string(100, static_cast<char>('a' + w))));
            }
            ::_exit(0);
        }
        children.push_back(child);
    }
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
    }
    for (const auto& path : {file, PersistentLogStore(file).previousFile()}) {
        EXPECT_LE(std::filesystem::file_size(path), kCap);
        for (const auto& line : readLines(path)) {
            EXPECT_TRUE(nlohmann::json::accept(line)) << line;
        }
    }
}

TEST(PersistentLogStore, DefaultFileLivesInTheSupportFolderAndTakesLoggerLines) {
    TempFolder home;
    ScopedEnv env("HOME", home.path().string());
    const auto file = PersistentLogStore::defaultFile();
    EXPECT_EQ(file, home.path() / "Library/Application Support/Norvane/Logs/norvane.jsonl");

    auto store = std::make_shared<PersistentLogStore>(file);
    {
        ScopedLogSink installed(store);
        Log::persistence().error("saved %{public}s", "config.json");
    }
    const auto entries = store->entries(kDistantPast, kDistantFuture);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].category, "persistence");
    EXPECT_EQ(entries[0].level, LogLevel::error);
    EXPECT_EQ(entries[0].message, "saved config.json");
    EXPECT_EQ(entries[0].pid, ::getpid());
}
