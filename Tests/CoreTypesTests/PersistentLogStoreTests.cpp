/*
 * Exercises a log store that keeps one JSON object per line and reads entries back by date range,
 * with a temporary folder for each test. Entries go in through write(), and the checks look at the
 * raw lines and file sizes as well as at what entries() returns, so the format, the size cap and
 * the rotation to one previous file are all pinned. Tests of sharing fork real processes, because
 * the lock beside the log is an flock between processes. Where a test measures how long the store
 * waits for that lock, a manual clock stands in for real time.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "CoreTypes/Errors/DiagnosticsError.hpp"
#include "CoreTypes/Logging/Log.hpp"
#include "CoreTypes/Logging/PersistentLogStore.hpp"
#include "CoreTypes/Support/Clock.hpp"
#include "OddFiles.hpp"
#include "TempFolder.hpp"
#include "TestSupport/Locales.hpp"

using namespace norvane::CoreTypes;
using norvane::testing::OddFile;
using norvane::testing::oddFiles;
using norvane::testing::ScopedEnv;
using norvane::testing::TempFolder;

namespace {

// Fills every field with a fixed default, so a test names only what it checks and whole entries
// can still be compared with ==. The date is in seconds since the reference date.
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

// Returns lines without their newline. A file that can't be opened gives an empty vector, so
// callers check the count before they trust a loop over the lines.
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

// Wide enough, at about 31,700 years each way, to take in every date used here, so a read with
// these two bounds means the whole store.
constexpr Date kDistantPast{-1e12};
constexpr Date kDistantFuture{1e12};

/// Another process that holds the store's lock until released (or until
/// the holder goes): a writer of another app, or a reader stopped midway.
class LockHolder {
public:
    // Two pipes order the processes: the child reports on `ready` once it has tried the lock, then
    // blocks on `release`. The constructor returns only after that report, so when held() is true
    // the lock is already taken. If a pipe can't be made, held() stays false, which is why callers
    // assert it first.
    LockHolder(const std::filesystem::path& logFile, int operation) {
        const std::string lockFile = logFile.string() + ".lock";
        int ready[2];
        int release[2];
        if (::pipe(ready) != 0 || ::pipe(release) != 0) {
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            // Its own copy of the test's end would keep the release pipe open.
            ::close(release[1]);
            // flock ties a lock to the open file description, so the child opens the file for
            // itself; its lock then conflicts with the one the store asks for in the parent.
            const int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT, 0600);
            const char held = fd >= 0 && ::flock(fd, operation) == 0 ? 1 : 0;
            (void)!::write(ready[1], &held, 1);
            char byte = 0;
            (void)!::read(release[0], &byte, 1);  // until the test closes its end
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        release_ = release[1];
        char held = 0;
        // The pid is tested first: after a failed fork there is no child to report, and the read
        // is skipped.
        held_ = pid_ > 0 && ::read(ready[0], &held, 1) == 1 && held == 1;
        ::close(ready[0]);
    }
    ~LockHolder() { release(); }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    [[nodiscard]] bool held() const { return held_; }
    // Closing the pipe's last write end gives the child end-of-file; it exits and the kernel drops
    // its lock. Waiting for the child means the lock is free when this returns. Clearing the pid
    // makes a second call, or the destructor after a call, do nothing.
    void release() {
        if (pid_ > 0) {
            ::close(release_);
            (void)::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

private:
    pid_t pid_ = -1;
    int release_ = -1;
    bool held_ = false;
};

/// Runs `work` on a thread of its own and says whether it ended within a
/// generous deadline; if not, `unblock` lets it end before the join, so that
/// a wait that would not end fails the test instead of hanging it.
bool endsWhileHeld(const std::function<void()>& work, const std::function<void()>& unblock) {
    std::atomic<bool> done = false;
    std::thread thread([&] {
        work();
        done = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Taken before `unblock` runs: the work may finish once unblocked and set `done`, which would
    // turn a missed deadline into a pass.
    const bool ended = done;
    if (!ended) {
        unblock();
    }
    thread.join();
    return ended;
}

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

    // The second message holds a newline, yet three entries must give three lines: the newline is
    // escaped inside the JSON string. ordered_json keeps the key order, so the dump below pins
    // that too.
    const auto lines = readLines(file);
    ASSERT_EQ(lines.size(), 3u);
    const auto first = nlohmann::ordered_json::parse(lines[1]);
    EXPECT_EQ(first.dump(),
              R"({"date":20.5,"subsystem":"net.norvane","category":"display","level":"fault",)"
              R"("process":"Norvane","pid":7,"message":"second \"quoted\"\nline"})");

    EXPECT_EQ(store.entries(kDistantPast, kDistantFuture), written);
    // Both ends of the range count: 15 to 30 leaves out the entry at 10 and returns those at 20.5
    // and 30.
    EXPECT_EQ(store.entries(Date{15}, Date{30}), (std::vector<LogEntry>{written[1], written[2]}));
    EXPECT_TRUE(store.entries(Date{31}, Date{40}).empty());
}

// Dates are seconds with a fraction; the toolkit sets the C library's
// locale, through which the JSON library reads numbers, from the person's.
TEST(PersistentLogStore, ReadsFractionalDatesBackInEveryLocale) {
    TempFolder folder(norvane::testing::colonFree);
    norvane::testing::inEachNumberLocale(folder.path() / "locales", [&](const std::string& name) {
        const auto file = folder.path() / name / "norvane.jsonl";
        PersistentLogStore store(file);
        // Both fractions are exact in binary, so == on the dates is a fair check. In a locale with
        // a decimal comma, a reader that followed the locale could stop at the point and give 20
        // for 20.5.
        const std::vector<LogEntry> written = {entry(20.5, "first"),
                                               entry(797'000'000.125, "second")};
        for (const auto& e : written) {
            store.write(e);
        }
        EXPECT_TRUE(readLines(file).at(1).starts_with(R"({"date":797000000.125,)"))
            << readLines(file).at(1);
        EXPECT_EQ(store.entries(kDistantPast, kDistantFuture), written);
    });
}

TEST(PersistentLogStore, SkipsDamagedLinesAndKeepsBadText) {
    TempFolder folder;
    const auto file = folder.path() / "norvane.jsonl";
    PersistentLogStore store(file);
    store.write(entry(1, "before"));
    {
        // Three kinds of damage go in behind the store's back: JSON cut off in the middle, text
        // that is not JSON, and valid JSON with a level that doesn't exist. Each costs only its
        // own line. The inner block closes the stream, so these lines are on disk before the next
        // write.
        std::ofstream out(file, std::ios::app);
        out << "{\"date\": 2, \"message\": \"torn\n"
            << "not json\n"
            << R"({"date":3,"subsystem":"s","category":"c","level":"loud","process":"p","pid":1,"message":"m"})"
            << "\n";
    }
    // The byte 0xff can't occur in UTF-8, so it comes back as the replacement character U+FFFD,
    // which is EF BF BD in bytes; the rest of the message is kept.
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
    // Reading allows four times the cap before it refuses: with a cap of 1000 the reason names
    // 4000 bytes.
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
        // Nothing is asserted about the result; the test only needs the write to return without an
        // exception.
        store.write(entry(1, "dropped or rotated"));
    }
}

TEST(PersistentLogStore, RefusesALinkEvenToALogFileAndReadsLinesPastTheCap) {
    TempFolder folder;
    const auto file = folder.path() / "norvane.jsonl";
    PersistentLogStore writer(folder.path() / "other.jsonl");
    writer.write(entry(1, "elsewhere"));

    // The target is a valid log that reads well under its own name, so only the link itself can
    // cause the refusal.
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
    // Written around the store, since its own writes would rotate. The 30 lines come to about
    // 3,350 bytes: over the cap of 1000, but under the 4000 at which a read is refused.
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
    // Each line comes to roughly 240 bytes, so about four fit in a file of 1000 and about eight of
    // the 40 survive in the two files. The check for at least six leaves some room.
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
    // 200 two-byte characters make 400 bytes, more than the cap of 300. The shortened message must
    // end in a whole character followed by the three-byte ellipsis; with those three bytes taken
    // off, the rest must be a prefix of the original.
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
            // Made after the fork, so each process opens its own store as separate apps would. The
            // child leaves through _exit, so it doesn't go on to run the remaining tests or the
            // parent's exit handlers.
            PersistentLogStore store(file, kCap);
            {
                // The inner block joins the threads before _exit, which would otherwise end them
                // with lines still unwritten.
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
    // Four writers each use the dates 0 to 149, so the lines may land out of date order and
    // entries() has to return them sorted. Equal dates occur, hence "less or equal".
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
            // 600 lines of over 200 bytes against a cap of 4096 force many rotations while both
            // processes write. Most lines are rotated away, so the count is not checked, only that
            // what remains is whole.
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
        // file_size throws when the file is absent, so this also requires that a rotation took
        // place.
        EXPECT_LE(std::filesystem::file_size(path), kCap);
        for (const auto& line : readLines(path)) {
            EXPECT_TRUE(nlohmann::json::accept(line)) << line;
        }
    }
}

TEST(PersistentLogStore, DefaultFileLivesInTheSupportFolderAndTakesLoggerLines) {
    TempFolder home;
    // Set before defaultFile() is called, so the path is worked out from the temporary home and
    // the person's own log is not touched.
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

TEST(PersistentLogStore, ALockHeldByAnotherProcessIsWaitedForOnceAndItsLinesStillGoInWhole) {
    TempFolder folder;
    const auto file = folder.path() / "norvane.jsonl";
    // Its waits pass at once; how long they were is read back from it.
    const auto clock = std::make_shared<ManualClock>(true);
    PersistentLogStore store(file, PersistentLogStore::kDefaultMaxBytes,
                             PersistentLogStore::LockFile::kept, clock);
    store.write(entry(0, "before"));

    for (const int operation : {LOCK_EX, LOCK_SH}) {
        SCOPED_TRACE(operation == LOCK_EX ? "held by a writer" : "held by a reader");
        // The number of entries so far, used both for the expected total and for dates that go on
        // rising: 1 in the first round, 12 in the second.
        const auto held = store.entries(kDistantPast, kDistantFuture).size();
        std::optional<LockHolder> holder(std::in_place, file, operation);
        ASSERT_TRUE(holder->held());
        const auto start = clock->elapsed();
        std::vector<LogEntry> read;
        ASSERT_TRUE(endsWhileHeld(
            [&] {
                for (int i = 1; i <= 10; ++i) {
                    store.write(entry(static_cast<double>(held + i), "while held"));
                }
                // Read only under the exclusive lock. A shared lock keeps writers out but admits
                // other readers, so there would be no wait to measure.
                if (operation == LOCK_EX) {
                    read = store.entries(kDistantPast, kDistantFuture);
                }
            },
            [&] { holder.reset(); }))
            << "waited for the lock";
        // One bounded wait, not one per line: a lock held for good slows no
        // logger. A reader waits a while longer, then reads without it.
        EXPECT_EQ(
            clock->elapsed() - start,
            PersistentLogStore::kWriteLockWait +
                (operation == LOCK_EX ? PersistentLogStore::kReadLockWait : Duration::zero()));
        if (operation == LOCK_EX) {
            EXPECT_EQ(read.size(), held + 10);
        }

        // Once the lock is free a line takes it; held again, the next line
        // waits again.
        holder.reset();
        // The clock must not move for this write. It also sets up the next round, which expects a
        // full write wait again although the store gave up waiting in this one.
        const auto freed = clock->elapsed();
        store.write(entry(static_cast<double>(held + 11), "free again"));
        EXPECT_EQ(clock->elapsed(), freed);
    }
    const auto lines = readLines(file);
    // One line before the loop, then ten while held and one after release in each of two rounds: 1
    // + 2 * 11 = 23.
    EXPECT_EQ(lines.size(), 23U);
    for (const auto& line : lines) {
        EXPECT_TRUE(nlohmann::json::accept(line)) << line;
    }
    EXPECT_EQ(store.entries(kDistantPast, kDistantFuture).size(), lines.size());
}

TEST(PersistentLogStore, LinesPastTheCapWhileAnotherHoldsTheLockAreDroppedAndCountedLater) {
    TempFolder folder;
    const auto file = folder.path() / "norvane.jsonl";
    constexpr std::uintmax_t kCap = 2000;
    PersistentLogStore store(file, kCap, PersistentLogStore::LockFile::kept,
                             std::make_shared<ManualClock>(true));
    // A line takes about 280 bytes, so the first six use nearly 1,700 of the 2000 and leave room
    // for about one more. The ten lines written under the foreign lock therefore meet both
    // outcomes.
    const std::string padding(150, 'p');
    for (int i = 0; i < 6; ++i) {
        store.write(entry(i, "under the lock " + padding));
    }
    {
        std::optional<LockHolder> holder(std::in_place, file, LOCK_EX);
        ASSERT_TRUE(holder->held());
        ASSERT_TRUE(endsWhileHeld(
            [&] {
                for (int i = 6; i < 16; ++i) {
                    store.write(entry(i, "while held " + padding));
                }
            },
            [&] { holder.reset(); }))
            << "waited for the lock";
        // Never rotated without the lock, so never past the cap.
        EXPECT_FALSE(std::filesystem::exists(store.previousFile()));
        EXPECT_LE(std::filesystem::file_size(file), kCap);
    }
    // Read once the holder is gone but before the next write, so the count covers just the lines
    // that went in while the lock was held.
    const auto beforeRelease = messagesOf(store.entries(kDistantPast, kDistantFuture));
    const auto written = static_cast<std::size_t>(
        std::count(beforeRelease.begin(), beforeRelease.end(), "while held " + padding));
    ASSERT_GT(written, 0U) << "lines that fit go in";
    // Fewer than nine written means at least two dropped, which the plural wording of the note
    // below depends on.
    ASSERT_LT(written, 9U) << "lines past the cap are dropped";

    store.write(entry(16, "after"));
    const auto entries = store.entries(kDistantPast, kDistantFuture);
    ASSERT_GE(entries.size(), 2U);
    // The first write to get the lock again puts the note in ahead of its own line, so the note is
    // second to last. With one line written, it would report 10 - 1 = 9 dropped.
    const auto& note = entries[entries.size() - 2];
    EXPECT_EQ(note.message, std::to_string(10 - written) +
                                " log lines were dropped while another process held the log's "
                                "lock");
    EXPECT_EQ(note.category, "app");
    EXPECT_EQ(note.level, LogLevel::error);
    EXPECT_EQ(entries.back().message, "after");
    EXPECT_LE(std::filesystem::file_size(file), kCap);
}
