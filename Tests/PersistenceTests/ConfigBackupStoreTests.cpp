#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <map>
#include <thread>
#include <utility>

#include "CoreTypes/Errors/PersistenceError.hpp"
#include "CoreTypes/Logging/CaptureSink.hpp"
#include "CoreTypesTests/OddFiles.hpp"
#include "FaultyFileOperations.hpp"
#include "Persistence/ConfigBackupStore.hpp"
#include "Persistence/WireConfig.hpp"
#include "PersistenceTestSupport.hpp"

using namespace norvane::CoreTypes;
using namespace norvane::Persistence;
using namespace norvane::Persistence::testing;
namespace fs = std::filesystem;

namespace {

/// 2026-12-13 08:34:56 UTC.
const Date kTaken = Date::fromUnixSeconds(1797150896);

/// A backup the app takes by itself, as a cloud merge does, and keeps: the
/// file it wrote, the one name new in the folder; nothing where it wrote
/// none, the newest backup holding these very bytes already.
std::optional<fs::path> takenAutomatically(const ConfigBackupStore& store, const Config& config) {
    const auto before = namesIn(store.directory());
    PendingConfigBackup pending(store);
    pending.take(config, /*onlyIfChanged=*/true);
    pending.keep();
    std::vector<fs::path> made;
    for (const auto& name : namesIn(store.directory())) {
        if (!before.contains(name)) {
            made.push_back(store.directory() / name);
        }
    }
    EXPECT_LE(made.size(), 1U);
    return made.empty() ? std::nullopt : std::optional<fs::path>(made.front());
}

class ConfigBackupStoreTest : public ::testing::Test {
protected:
    ConfigBackupStore store() const {
        return ConfigBackupStore(
            folder, [this] { return clock.now(); }, files);
    }
    std::optional<fs::path> takeAutomatically(const Config& config) const {
        return takenAutomatically(store(), config);
    }
    std::vector<std::string> listedNames() const {
        std::vector<std::string> names;
        for (const auto& backup : store().list()) {
            names.push_back(backup.url.filename().string());
        }
        return names;
    }

    /// How many files were read since the last time this was asked.
    std::size_t newReads() {
        const auto calls = files->calls();
        const auto reads = static_cast<std::size_t>(std::count_if(
            calls.begin(), calls.end(), [](const auto& call) { return call.op == FileOp::read; }));
        return reads - std::exchange(readsSeen_, reads);
    }

    TempFolder temp;
    fs::path folder = temp.path() / "Backups";
    ManualWallClock clock{kTaken.adding(0.9)};
    std::shared_ptr<FaultyFileOperations> files = std::make_shared<FaultyFileOperations>();

private:
    std::size_t readsSeen_ = 0;
};

}  // namespace

TEST_F(ConfigBackupStoreTest, TakesListsAndReadsABackup) {
    EXPECT_TRUE(store().list().empty());  // no folder yet
    const Config config = richConfig();
    const fs::path url = store().take(config);

    EXPECT_EQ(url, folder / "config-2026-12-13T083456Z.json");
    EXPECT_EQ(readText(url), WireConfig::encodeFile(config));
    EXPECT_EQ(store().list(), (std::vector<ConfigBackup>{{url, kTaken, 2}}));
    EXPECT_EQ(store().read(url), config);
    // Nothing hidden is left behind.
    EXPECT_EQ(namesIn(folder), (std::set<std::string>{"config-2026-12-13T083456Z.json"}));
}

TEST_F(ConfigBackupStoreTest, NeverOverwritesABackupOfTheSameSecond) {
    const fs::path first = store().take(taggedConfig(1));
    clock.advance(0.05);
    const fs::path second = store().take(taggedConfig(2, 2));
    const fs::path third = store().take(taggedConfig(3, 3));

    EXPECT_EQ(store().read(first), taggedConfig(1));
    EXPECT_EQ(second.filename(), "config-2026-12-13T083457Z.json");
    EXPECT_EQ(third.filename(), "config-2026-12-13T083458Z.json");
    // Newest first, in the order they were taken.
    std::vector<std::int64_t> counts;
    for (const auto& backup : store().list()) {
        counts.push_back(backup.groupCount);
    }
    EXPECT_EQ(counts, (std::vector<std::int64_t>{3, 2, 1}));
}

// The app's own backups leave out what the newest backup holds already; one
// the person asks for is taken all the same.
TEST_F(ConfigBackupStoreTest, AnAutomaticBackupOfWhatTheNewestHoldsIsNotTakenAgain) {
    const auto first = takeAutomatically(taggedConfig(1));
    ASSERT_TRUE(first);
    clock.advance(60);
    EXPECT_EQ(takeAutomatically(taggedConfig(1)), std::nullopt);
    EXPECT_EQ(listedNames(), std::vector<std::string>{first->filename().string()});

    // Only the newest counts.
    EXPECT_TRUE(takeAutomatically(taggedConfig(2)));
    clock.advance(60);
    const auto third = takeAutomatically(taggedConfig(1));
    ASSERT_TRUE(third);
    EXPECT_EQ(listedNames().size(), 3U);

    // A later name that holds no backup is not the newest backup.
    writeText(folder / ConfigBackupStore::fileName(kTaken.adding(3600)), "not a backup");
    EXPECT_EQ(takeAutomatically(taggedConfig(1)), std::nullopt);
    EXPECT_EQ(listedNames().front(), third->filename().string());

    clock.advance(60);
    EXPECT_NE(store().take(taggedConfig(1)), *third);
    EXPECT_EQ(listedNames().size(), 4U);
}

TEST_F(ConfigBackupStoreTest, KeepsTheTwentyNewestAndOnlyPrunesBackups) {
    const std::vector<std::string> strangers = {
        "config-notes.json",
        "config-2000-01-01T000000Z.json",  // not a configuration
        "config-2001-02-30T000000Z.json",  // no such day
        "Config-2001-01-01T000000Z.json",
        "config-2001-01-01T000000Z.JSON",
        "config-2001-01-01t000000Z.json",
        "backup.json",
    };
    for (const auto& name : strangers) {
        writeText(folder / name, "not a configuration");
    }
    writeText(folder / "config-2001-02-30T000000Z.json", WireConfig::encodeFile(Config::empty()));

    std::vector<std::string> taken;
    for (int i = 0; i < 25; ++i) {
        taken.push_back(store().take(taggedConfig(i)).filename().string());
        clock.advance(60);
        if (i == 20) {
            // The take that made 21 removed the oldest.
            EXPECT_FALSE(fs::exists(folder / taken[0]));
            EXPECT_TRUE(fs::exists(folder / taken[1]));
        }
    }
    const std::vector<std::string> newest(taken.rbegin(), taken.rbegin() + 20);
    EXPECT_EQ(listedNames(), newest);
    for (const auto& name : strangers) {
        EXPECT_TRUE(fs::exists(folder / name)) << name;
    }
    EXPECT_EQ(namesIn(folder).size(), 20 + strangers.size());
}

// With the others dated after the clock (a clock that once ran ahead, or a
// machine back at 1970 after its battery died), each take is the oldest by
// name, yet it is the one that stays: the others make room for it.
TEST_F(ConfigBackupStoreTest, ATakeIsNeverPrunedByItsOwnPrune) {
    struct Case {
        const char* what;
        Date others;  // the first of 20 backups a minute apart
        Date now;
    };
    const std::vector<Case> cases = {
        {"backups dated 2038", Date::fromUnixSeconds(2145916800), kTaken},
        {"a clock at 1970-01-02", kTaken, Date::fromUnixSeconds(86400)},
    };
    using Take = std::function<fs::path(const ConfigBackupStore&, const Config&)>;
    const std::vector<std::pair<const char*, Take>> takes = {
        {"take", [](const ConfigBackupStore& s, const Config& c) { return s.take(c); }},
        {"automatically",
         [](const ConfigBackupStore& s, const Config& c) {
             return takenAutomatically(s, c).value_or(fs::path());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(folder);
        std::vector<std::string> others;
        for (int i = 0; i < 20; ++i) {
            const Date date = c.others.adding(60.0 * i);
            others.push_back(ConfigBackupStore::fileName(date));
            writeText(folder / others.back(), WireConfig::encodeFile(taggedConfig(i)));
        }
        clock.set(c.now);
        // The oldest of the others goes: first the oldest backup, then the
        // earlier take, now the oldest by name.
        std::string oldest = others.front();
        for (std::size_t t = 0; t < takes.size(); ++t) {
            SCOPED_TRACE(takes[t].first);
            const Config config = taggedConfig(100 + static_cast<int>(t));
            const fs::path url = takes[t].second(store(), config);
            ASSERT_TRUE(fs::exists(url));
            EXPECT_EQ(store().read(url), config);
            const auto listed = listedNames();
            EXPECT_EQ(listed.size(), 20U);
            EXPECT_EQ(listed.back(), url.filename().string());
            EXPECT_FALSE(fs::exists(folder / oldest)) << oldest;
            EXPECT_TRUE(fs::exists(folder / others[1]));
            oldest = url.filename().string();
            clock.advance(60);
        }
    }
}

TEST_F(ConfigBackupStoreTest, OrdersByTheTimeInTheNameNotTheFileDate) {
    const fs::path old = store().take(taggedConfig(1));
    clock.advance(3600);
    const fs::path recent = store().take(taggedConfig(2));
    const fs::path renamed = folder / "config-2030-01-01T000000Z.json";
    fs::rename(old, renamed);
    EXPECT_EQ(listedNames(),
              (std::vector<std::string>{renamed.filename().string(), recent.filename().string()}));
}

TEST_F(ConfigBackupStoreTest, ReadFailures) {
    const auto reason = [&](const fs::path& url) -> std::string {
        try {
            (void)store().read(url);
        } catch (const PersistenceError& e) {
            if (const auto* unreadable = e.as<PersistenceError::Unreadable>()) {
                return unreadable->reason;
            }
            return "other: " + e.description();
        }
        return "read";
    };
    EXPECT_EQ(reason(folder / "config-2026-12-13T083456Z.json"),
              "config-2026-12-13T083456Z.json: No such file or directory");
    writeText(folder / "x.json", R"({"schemaVersion":4,"settings":{}})");
    EXPECT_EQ(reason(folder / "x.json"),
              "keyNotFound at groups: No value associated with key \"groups\".");
    // An older file is read as far as the file form's defaults carry it,
    // without migration.
    writeText(folder / "v3.json", fixture("config-v3.json"));
    const Config v3 = store().read(folder / "v3.json");
    EXPECT_EQ(v3.schemaVersion, 3);
    EXPECT_EQ(v3.groups.at(0).extraDockSettings, ExtraDockSettings::defaults());
    writeText(folder / "v1.json", fixture("config-v1.json"));
    EXPECT_EQ(reason(folder / "v1.json"),
              "keyNotFound at groups[0].displays[0].dynamicRange: No value associated with key "
              "\"dynamicRange\".");
}

// A folder that is there but cannot be read, or read but not searched, or a
// link to one that is away, holds backups nobody can see: that is no empty
// folder, and once it can be read the backups are listed again.
TEST_F(ConfigBackupStoreTest, AFolderThatCannotBeReadIsNoEmptyOne) {
    const fs::path kept = store().take(taggedConfig(1));
    struct Case {
        const char* what;
        FileOp op;
        std::string name;
    };
    const std::vector<Case> cases = {
        {"not readable", FileOp::list, "Backups"},
        {"not searchable", FileOp::exists, "."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        files->fail(c.op, EACCES, c.name);
        try {
            (void)store().list();
            ADD_FAILURE() << "listed";
        } catch (const PersistenceError& e) {
            EXPECT_EQ(e, PersistenceError::unreadable("could not look in " + folder.string() +
                                                      ": Permission denied"));
        }
        // A take goes ahead where it can, and prunes nothing it cannot see.
        const auto taken = takeAutomatically(taggedConfig(2));
        ASSERT_TRUE(taken);
        EXPECT_TRUE(fs::exists(*taken));
        clock.advance(60);
        EXPECT_TRUE(fs::exists(kept));

        files->clearFailures();
        EXPECT_EQ(listedNames().back(), kept.filename().string());
    }
    EXPECT_EQ(listedNames().size(), 3U);

    // A link to a folder on a volume that is not mounted yet.
    const fs::path volume = temp.path() / "Volume";
    fs::create_directories(volume);
    fs::rename(folder, volume / "Backups");
    fs::create_symlink(volume / "Backups", folder);
    fs::rename(volume, temp.path() / "Unmounted");
    try {
        (void)store().list();
        ADD_FAILURE() << "listed";
    } catch (const PersistenceError& e) {
        EXPECT_EQ(e, PersistenceError::unreadable("could not look in " + folder.string() +
                                                  ": No such file or directory (a link to " +
                                                  (volume / "Backups").string() + ")"));
    }
    fs::rename(temp.path() / "Unmounted", volume);
    EXPECT_EQ(listedNames().size(), 3U);
}

// The support folder, or a folder above it, a link whose target is away (a
// moved home, a dotfiles manager): the backups behind it are out of reach,
// not "none taken yet". Behind a link whose target is there, a folder not
// made yet is still an empty one.
TEST_F(ConfigBackupStoreTest, AFolderBehindALinkThatIsAwayIsNoEmptyOne) {
    const fs::path dots = temp.path() / "dots";
    struct Case {
        const char* what;
        fs::path link;    // the link on the way
        fs::path target;  // where it leads, moved away below
        fs::path backups;
    };
    const std::vector<Case> cases = {
        {"the support folder", temp.path() / "Norvane", dots / "Norvane",
         temp.path() / "Norvane" / "Backups"},
        {"a folder above it", temp.path() / "Library", dots / "Library",
         temp.path() / "Library" / "Norvane" / "Backups"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dots);
        fs::create_directories(c.target);
        fs::create_symlink(c.target, c.link);
        const ConfigBackupStore backups(c.backups, [this] { return clock.now(); }, files);
        EXPECT_TRUE(backups.list().empty()) << "none taken yet";
        const fs::path kept = backups.take(taggedConfig(1));

        fs::rename(dots, temp.path() / "dots.away");
        try {
            (void)backups.list();
            ADD_FAILURE() << "listed";
        } catch (const PersistenceError& e) {
            EXPECT_EQ(e, PersistenceError::unreadable(
                             "could not look in " + c.backups.string() +
                             ": No such file or directory (" + c.link.string() +
                             " is a link to " + c.target.string() + ")"));
        }
        // Nor is a folder made in its place: the take names the link.
        try {
            (void)backups.take(taggedConfig(2));
            ADD_FAILURE() << "taken";
        } catch (const PersistenceError& e) {
            EXPECT_EQ(e, PersistenceError::writeFailed(
                             "could not create " + c.backups.string() +
                             ": No such file or directory (" + c.link.string() +
                             " is a link to " + c.target.string() + ")"));
        }
        fs::rename(temp.path() / "dots.away", dots);
        EXPECT_EQ(backups.list().size(), 1U);
        EXPECT_TRUE(fs::exists(kept));
        fs::remove(c.link);
    }
}

TEST_F(ConfigBackupStoreTest, WhatIsNotABackupFileIsLeftOutAndRefused) {
    const fs::path kept = store().take(taggedConfig(1));
    for (const auto& odd : norvane::testing::oddFiles(FileOperations::kConfigurationReadCap)) {
        SCOPED_TRACE(odd.name());
        const fs::path url = folder / "config-2020-01-01T000000Z.json";
        odd.make(url);
        EXPECT_EQ(listedNames(), std::vector<std::string>{kept.filename().string()});
        try {
            (void)store().read(url);
            ADD_FAILURE() << "read";
        } catch (const PersistenceError& e) {
            EXPECT_EQ(e, PersistenceError::unreadable(
                             "config-2020-01-01T000000Z.json: " +
                             std::string(odd.kind == norvane::testing::OddFile::Kind::tooLarge
                                             ? "larger than 67108864 bytes"
                                             : "not a regular file")));
        }
        fs::remove(url);
    }
}

TEST_F(ConfigBackupStoreTest, FailedTakesLeaveNothingBehind) {
    const auto failure = [&]() -> std::string {
        try {
            (void)store().take(taggedConfig(1));
        } catch (const PersistenceError& e) {
            if (const auto* failed = e.as<PersistenceError::WriteFailed>()) {
                return failed->reason;
            }
            return "other: " + e.description();
        }
        return "taken";
    };

    // A regular file where the folder should be.
    writeText(folder, "in the way");
    EXPECT_EQ(failure(), "could not create " + folder.string() + ": Not a directory");
    EXPECT_EQ(readText(folder), "in the way");
    fs::remove(folder);

    // Twenty-one backups, so a successful take would prune one.
    for (int i = 0; i < 21; ++i) {
        writeText(folder / ConfigBackupStore::fileName(Date{100.0 * i}),
                  WireConfig::encodeFile(taggedConfig(i)));
    }
    const auto before = snapshot(folder);
    files->writeHalfBeforeFailing();
    files->fail(FileOp::write, ENOSPC, ".config-*");
    EXPECT_TRUE(failure().ends_with(": No space left on device")) << failure();
    files->clearFailures();
    files->fail(FileOp::link, EIO, "config-2026-*");
    files->fail(FileOp::renameNoReplace, EIO, "config-2026-*");
    EXPECT_EQ(failure(), "could not create config-2026-12-13T083456Z.json: Input/output error");
    EXPECT_EQ(snapshot(folder), before);
}

TEST_F(ConfigBackupStoreTest, RemoveAllDeletesTheFolder) {
    (void)store().take(taggedConfig(1));
    writeText(folder / "notes.txt", "mine");
    store().removeAll();
    EXPECT_FALSE(fs::exists(folder));
    store().removeAll();  // nothing there: no error
}

TEST_F(ConfigBackupStoreTest, FileNamesReadBackOnlyInTheirExactForm) {
    EXPECT_EQ(ConfigBackupStore::dateInFileName("config-2026-12-13T083456Z.json"), kTaken);
    EXPECT_EQ(ConfigBackupStore::dateInFileName("config-2024-02-29T235959Z.json"),
              Date::fromUnixSeconds(1709251199));
    for (const char* name : {"config-2026-13-01T000000Z.json", "config-2026-12-13T243456Z.json",
                             "config-2026-12-13T083460Z.json", "config-2026-12-13T83456Z.json",
                             "config-2026-12-13 083456Z.json", "config-+026-12-13T083456Z.json",
                             "config-2026-12-13T083456Z.json.tmp"}) {
        EXPECT_FALSE(ConfigBackupStore::dateInFileName(name)) << name;
    }
}

TEST_F(ConfigBackupStoreTest, AListingReadsAgainOnlyWhatChanged) {
    const auto put = [&](double at, const std::string& text) {
        const fs::path url = folder / ConfigBackupStore::fileName(Date{at});
        writeText(url, text);
        return url;
    };
    const fs::path one = put(100, WireConfig::encodeFile(taggedConfig(1)));
    const fs::path two = put(200, WireConfig::encodeFile(taggedConfig(2, 2)));
    (void)put(300, "not a configuration");
    const auto counts = [](const std::vector<ConfigBackup>& backups) {
        std::vector<std::int64_t> counts;
        for (const auto& backup : backups) {
            counts.push_back(backup.groupCount);
        }
        return counts;
    };
    const ConfigBackupStore backups = store();

    EXPECT_EQ(counts(backups.list()), (std::vector<std::int64_t>{2, 1}));
    EXPECT_EQ(newReads(), 3U);
    EXPECT_EQ(counts(backups.list()), (std::vector<std::int64_t>{2, 1}));
    EXPECT_EQ(newReads(), 0U) << "nothing changed, the refused file included";
    const ConfigBackupStore copy = backups;  // NOLINT(performance-unnecessary-copy-initialization)
    EXPECT_EQ(counts(copy.list()), (std::vector<std::int64_t>{2, 1}));
    EXPECT_EQ(newReads(), 0U) << "a copy knows what the store read";

    // Another size; then the same size with another modification time.
    writeText(two, WireConfig::encodeFile(taggedConfig(2, 3)));
    EXPECT_EQ(counts(backups.list()), (std::vector<std::int64_t>{3, 1}));
    EXPECT_EQ(newReads(), 1U);
    fs::last_write_time(one, fs::last_write_time(one) + std::chrono::seconds(5));
    EXPECT_EQ(backups.list().back().groupCount, 1);
    EXPECT_EQ(newReads(), 1U);

    // What a take wrote is known without reading it.
    (void)backups.take(taggedConfig(4, 4));
    EXPECT_EQ(counts(backups.list()), (std::vector<std::int64_t>{4, 3, 1}));
    EXPECT_EQ(newReads(), 0U);

    // A file that could not be read is left out and tried again.
    const fs::path late = put(50, WireConfig::encodeFile(taggedConfig(5, 5)));
    files->fail(FileOp::read, EIO, late.filename().string(), 1);
    EXPECT_EQ(counts(backups.list()), (std::vector<std::int64_t>{4, 3, 1}));
    EXPECT_EQ(counts(backups.list()), (std::vector<std::int64_t>{4, 3, 1, 5}));
    EXPECT_EQ(newReads(), 2U);
}

// However the file system lets a backup be named (a hard link; a rename that
// refuses a taken name; a plain rename after a look), takes on several
// threads in one second never replace each other's backup.
TEST_F(ConfigBackupStoreTest, CopiesTakeAndListOnSeveralThreadsAtOnce) {
    struct Way {
        const char* what;
        bool linksRefused;
        bool renameFlagsRefused;
    };
    for (const Way way : {Way{"linked", false, false}, Way{"renamed", true, false},
                          Way{"renamed after a look", true, true}}) {
        SCOPED_TRACE(way.what);
        fs::remove_all(folder);
        files->clearFailures();
        if (way.linksRefused) {
            files->fail(FileOp::link, EPERM);
        }
        if (way.renameFlagsRefused) {
            files->fail(FileOp::renameNoReplace, EINVAL);
        }
        const ConfigBackupStore backups = store();
        std::vector<std::thread> threads;
        for (int t = 0; t < 3; ++t) {
            threads.emplace_back([backups, t] {
                for (int i = 0; i < 5; ++i) {
                    (void)backups.take(taggedConfig(10 * t + i, t + 1));
                    (void)backups.list();
                }
            });
        }
        for (auto& thread : threads) {
            thread.join();
        }
        // Each take found a second of its own, and nothing hidden is left.
        std::map<std::int64_t, int> byCount;
        for (const auto& backup : store().list()) {
            ++byCount[backup.groupCount];
        }
        EXPECT_EQ(byCount, (std::map<std::int64_t, int>{{1, 5}, {2, 5}, {3, 5}}));
        EXPECT_EQ(namesIn(folder).size(), 15U);
    }
}

TEST_F(ConfigBackupStoreTest, RemovesWhatTakesCutShortLeftOnceBeforeItsFirstUse) {
    const std::string uuid = "0F2B7C1E-3A4D-4E5F-8A9B-0C1D2E3F4A5B";
    const std::string leftover = std::string(ConfigBackupStore::temporaryPrefix) + uuid;
    const std::vector<std::string> strangers = {".config-backup.tmp-notes",
                                                ".config.json.tmp-" + uuid,
                                                "config-backup.tmp-" + uuid, "notes.txt"};
    const fs::path finished = folder / ConfigBackupStore::fileName(Date{100});
    const std::vector<std::pair<const char*, std::function<void(const ConfigBackupStore&)>>>
        firstUses = {
            {"list", [](const ConfigBackupStore& s) { (void)s.list(); }},
            {"take", [](const ConfigBackupStore& s) { (void)s.take(taggedConfig(2)); }},
            {"read", [&](const ConfigBackupStore& s) { (void)s.read(finished); }},
        };
    for (const auto& [use, firstUse] : firstUses) {
        SCOPED_TRACE(use);
        fs::remove_all(folder);
        writeText(folder / leftover, "{\"groups\":[");
        for (const auto& name : strangers) {
            writeText(folder / name, "mine");
        }
        writeText(finished, WireConfig::encodeFile(taggedConfig(1)));
        const auto kept = snapshot(folder);
        ScopedLogCapture capture;

        const ConfigBackupStore backups = store();
        firstUse(backups);

        EXPECT_FALSE(fs::exists(folder / leftover));
        for (const auto& [name, bytes] : kept) {
            if (name != leftover) {
                EXPECT_EQ(readText(folder / name), bytes) << name;
            }
        }
        EXPECT_EQ(capture->messages("persistence"),
                  std::vector<std::string>{"Removed the leftover " + leftover + "."});

        // Once: later, a take of this store or of a copy may be writing one.
        writeText(folder / leftover, "{");
        (void)backups.list();
        (void)ConfigBackupStore(backups).list();
        EXPECT_TRUE(fs::exists(folder / leftover));
    }
    // The next launch's store sweeps again, past a take in flight in
    // another process, whose hidden file its writer still holds.
    auto& files = *FileOperations::posix();
    const fs::path writing =
        folder / (std::string(ConfigBackupStore::temporaryPrefix) + Uuid::random().string());
    const auto held = files.create(writing);
    (void)store().list();
    EXPECT_FALSE(fs::exists(folder / leftover));
    EXPECT_TRUE(fs::exists(writing));
    files.close(held);
}
