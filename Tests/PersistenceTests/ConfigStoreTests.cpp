#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <set>
#include <stdexcept>
#include <thread>

#include "CoreTypes/Errors/PersistenceError.hpp"
#include "CoreTypes/Logging/CaptureSink.hpp"
#include "CoreTypesTests/OddFiles.hpp"
#include "FaultyFileOperations.hpp"
#include "Persistence/ConfigStore.hpp"
#include "Persistence/WireConfig.hpp"
#include "PersistenceTestSupport.hpp"

using namespace norvane::CoreTypes;
using namespace norvane::Persistence;
using namespace norvane::Persistence::testing;
namespace fs = std::filesystem;

namespace {

/// 2026-12-13 08:34:56 UTC.
constexpr time_t kStampTime = 1797150896;
const std::string kStamp = "2026-12-13T083456Z";

void setModified(const fs::path& path, time_t unixSeconds) {
    const struct timespec times[2] = {{0, UTIME_OMIT}, {unixSeconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

class ConfigStoreTest : public ::testing::Test {
protected:
    ConfigStore& store() {
        if (!store_) {
            store_.emplace(temp.path(), SchemaMigrator::standard(), files);
        }
        return *store_;
    }
    fs::path primary() const { return temp.path() / "config.json"; }
    fs::path backup() const { return temp.path() / "config.json.bak"; }
    void put(const fs::path& path, const Config& config) {
        writeText(path, WireConfig::encodeFile(config));
    }
    std::vector<std::string> persistenceLines() { return capture->messages("persistence"); }
    /// An empty folder, a store not yet made, no failures set and no lines
    /// captured: for each case of a table.
    void startAfresh() {
        fs::remove_all(temp.path());
        fs::create_directories(temp.path());
        files->clearFailures();
        store_.reset();
        capture->clear();
    }
    /// Another program's edit of config.json by read-modify-rename, which
    /// takes no lock: adds the group of `tag`. Returns what it wrote.
    Config outsideAdds(int tag) {
        Config config =
            fs::exists(primary()) ? WireConfig::decodeFile(readText(primary())) : Config::empty();
        config.groups.push_back(taggedConfig(tag).groups[0]);
        const fs::path edited = temp.path() / "edited";
        put(edited, config);
        fs::rename(edited, primary());
        return config;
    }
    /// Each operation's file calls form one unbroken run.
    void expectEachOperationUnbroken() {
        std::set<int> finished;
        int running = -1;
        for (const auto& call : files->calls()) {
            if (call.operation != running) {
                EXPECT_EQ(finished.count(call.operation), 0u) << "operation " << call.operation;
                finished.insert(running);
                running = call.operation;
            }
        }
    }

    PersistenceError loadError() { return norvane::Persistence::testing::loadFailure(store()); }
    std::string saveFailure(const Config& config) {
        return norvane::Persistence::testing::saveFailure(store(), config);
    }

    TempFolder temp;
    std::shared_ptr<FaultyFileOperations> files = std::make_shared<FaultyFileOperations>();
    ScopedLogCapture capture;
    std::optional<ConfigStore> store_;
};

/// Sets `path`'s mode as chmod does, again until its change time moves on:
/// the kernel stamps it by the tick of its clock, and the same stamp would
/// hide the change from whoever compares it.
void changeStatus(const fs::path& path, mode_t mode) {
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    struct stat after {};
    do {
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        ASSERT_EQ(::stat(path.c_str(), &after), 0);
    } while (after.st_ctim.tv_sec == before.st_ctim.tv_sec &&
             after.st_ctim.tv_nsec == before.st_ctim.tv_nsec &&
             std::chrono::steady_clock::now() < deadline);
    ASSERT_TRUE(after.st_ctim.tv_sec != before.st_ctim.tv_sec ||
                after.st_ctim.tv_nsec != before.st_ctim.tv_nsec);
}

enum class State { missing, usable, newer, unreadable, unusable };

/// The names in `folder` but those of the test's own making.
std::set<std::string> namesBut(const fs::path& folder, const std::set<std::string>& ours) {
    auto names = namesIn(folder);
    for (const auto& name : ours) {
        names.erase(name);
    }
    return names;
}

}  // namespace

TEST_F(ConfigStoreTest, EveryRowOfTheRecoveryTable) {
    const Config current = taggedConfig(1);
    const Config backupConfig = taggedConfig(2);
    const std::string missing = "The config file is missing.";
    const std::string unreadable = "The config file could not be read.";
    const std::string unusable = "The config file is unusable (not valid JSON).";
    const std::string fromBackup = " Recovered from the backup.";
    const std::string noBackup = " There is no backup; starting fresh.";
    const std::string badBackup =
        " The backup is unusable too (no schema version); starting fresh.";
    const auto backupUnreadable =
        PersistenceError::unreadable("config.json.bak: Permission denied");

    struct Row {
        State current;
        State backup;
        std::optional<Config> config;  // absent: load throws `error`
        std::string note;              // empty: no note
        std::optional<PersistenceError> error = std::nullopt;
        bool firstLaunch = false;
    };
    const std::vector<Row> rows = {
        {State::usable, State::missing, current, ""},
        {State::usable, State::unreadable, current, ""},
        {State::usable, State::newer, current, ""},
        {State::newer, State::usable, {}, "", PersistenceError::unsupportedSchemaVersion(5)},
        {State::newer, State::unreadable, {}, "", PersistenceError::unsupportedSchemaVersion(5)},
        {State::missing, State::missing, Config::empty(), "", std::nullopt, true},
        {State::missing, State::usable, backupConfig, missing + fromBackup},
        {State::missing, State::unusable, Config::empty(), missing + badBackup},
        {State::unreadable, State::missing, Config::empty(), unreadable + noBackup},
        {State::unreadable, State::usable, backupConfig, unreadable + fromBackup},
        {State::unreadable, State::unusable, Config::empty(), unreadable + badBackup},
        {State::unusable, State::missing, Config::empty(), unusable + noBackup},
        {State::unusable, State::usable, backupConfig, unusable + fromBackup},
        {State::unusable, State::unusable, Config::empty(), unusable + badBackup},
        {State::missing, State::unreadable, {}, "", backupUnreadable},
        {State::unreadable, State::unreadable, {}, "", backupUnreadable},
        {State::unusable, State::unreadable, {}, "", backupUnreadable},
        {State::missing, State::newer, {}, "", PersistenceError::unsupportedSchemaVersion(7)},
        {State::unreadable, State::newer, {}, "", PersistenceError::unsupportedSchemaVersion(7)},
        {State::unusable, State::newer, {}, "", PersistenceError::unsupportedSchemaVersion(7)},
    };

    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE("row " + std::to_string(i));
        startAfresh();

        const auto place = [&](State state, const fs::path& path, const Config& usable,
                               const char* unusableText, int newerVersion) {
            switch (state) {
                case State::missing:
                    break;
                case State::usable:
                    put(path, usable);
                    break;
                case State::newer:
                    writeText(path, R"({"schemaVersion":)" + std::to_string(newerVersion) +
                                        R"(,"future":true})");
                    break;
                case State::unreadable:
                    put(path, usable);
                    files->fail(FileOp::read, EACCES, path.filename().string());
                    break;
                case State::unusable:
                    writeText(path, unusableText);
                    break;
            }
        };
        place(row.current, primary(), current, "not json", 5);
        place(row.backup, backup(), backupConfig, "{}", 7);
        const auto before = snapshot(temp.path());

        if (row.config) {
            const ConfigLoadOutcome outcome = store().load();
            EXPECT_EQ(outcome.config, *row.config);
            EXPECT_EQ(outcome.isFirstLaunch, row.firstLaunch);
            if (row.note.empty()) {
                EXPECT_FALSE(outcome.recoveryNote);
                EXPECT_TRUE(persistenceLines().empty());
            } else {
                EXPECT_EQ(outcome.recoveryNote, row.note);
                EXPECT_EQ(capture->lines("persistence"),
                          (std::vector<CapturedLine>{
                              {"persistence", LogLevel::error, "Config recovery: " + row.note}}));
            }
        } else {
            EXPECT_EQ(loadError(), *row.error);
            EXPECT_TRUE(persistenceLines().empty());
        }
        // A usable current file is used without looking at the backup, and
        // a load never writes.
        if (row.current == State::usable || row.current == State::newer) {
            EXPECT_FALSE(files->called(FileOp::read, "config.json.bak"));
        }
        EXPECT_EQ(snapshot(temp.path()), before);
    }
}

TEST_F(ConfigStoreTest, ReasonsForAnUnusableFile) {
    struct Case {
        std::string text;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"not json", "not valid JSON"},
        {"", "not valid JSON"},
        {"{}", "no schema version"},
        {"[4]", "no schema version"},
        {R"({"schemaVersion":"4"})", "no schema version"},
        {R"({"schemaVersion":4.5})", "no schema version"},
        {R"({"schemaVersion":4,"settings":{}})",
         "not a schema 4 config: keyNotFound at groups: No value associated with key "
         "\"groups\"."},
        {R"({"schemaVersion":2,"groups":[{"id":"6A0B1C2D-3E4F-4A5B-8C6D-7E8F90A1B2C3"}],)"
         R"("settings":{}})",
         "not a schema 4 config: keyNotFound at groups[0].name: No value associated with key "
         "\"name\"."},
        {R"({"schemaVersion":0,"groups":[],"settings":{}})",
         "migration from schema 0 failed: migrationFailed(from: 0, to: 4, reason: \"no migration "
         "step registered\")"},
    };
    for (const auto& c : cases) {
        writeText(primary(), c.text);
        EXPECT_EQ(store().load().recoveryNote, "The config file is unusable (" + c.reason +
                                                   "). There is no backup; starting fresh.")
            << c.text;
    }
}

TEST_F(ConfigStoreTest, MigratesOlderFilesWithoutTouchingThem) {
    const Uuid groupID = uuid("6A0B1C2D-3E4F-4A5B-8C6D-7E8F90A1B2C3");
    const Date epoch = Date::fromUnixSeconds(0);
    struct Case {
        const char* fixture;
        std::function<void(const Config&)> check;
    };
    const std::vector<Case> cases = {
        {"config-v1.json",
         [&](const Config& c) {
             const DisplayGroup& g = c.groups.at(0);
             EXPECT_EQ(g.modifiedAt, epoch);
             EXPECT_EQ(g.displays.at(0).dynamicRange, DynamicRange::standard);
             EXPECT_EQ(g.extraDockSettings, ExtraDockSettings::defaults());
             EXPECT_TRUE(c.deletedGroups.empty());
             EXPECT_TRUE(g.activateOnLaunch);
             EXPECT_TRUE(c.settings.launchAtLogin);
         }},
        {"config-v2.json",
         [&](const Config& c) {
             const DisplayGroup& g = c.groups.at(0);
             EXPECT_EQ(g.modifiedAt, Date{786500000});
             EXPECT_EQ(g.displays.at(0).dynamicRange, DynamicRange::standard);
             EXPECT_EQ(g.displays.at(1).dynamicRange, DynamicRange::high);
             EXPECT_EQ(g.extraDockSettings, ExtraDockSettings::defaults());
             EXPECT_EQ(c.deletedGroups.size(), 1u);
         }},
        {"config-v3.json",
         [&](const Config& c) {
             const DisplayGroup& g = c.groups.at(0);
             EXPECT_EQ(g.extraDockSettings, ExtraDockSettings::defaults());
             EXPECT_EQ(g.hotkey, (KeyCombo{18, KeyCombo::commandKey}));
             EXPECT_EQ(c.activeGroupID, groupID);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        const std::string text = fixture(c.fixture);
        writeText(primary(), text);
        const ConfigLoadOutcome outcome = store().load();
        EXPECT_FALSE(outcome.recoveryNote);
        EXPECT_EQ(outcome.config.schemaVersion, 4);
        ASSERT_EQ(outcome.config.groups.size(), 1u);
        EXPECT_EQ(outcome.config.groups[0].id, groupID);
        c.check(outcome.config);
        EXPECT_EQ(readText(primary()), text);
    }
}

TEST_F(ConfigStoreTest, SavesRotateThePreviousFileIntoTheBackup) {
    const fs::path folder = temp.path() / "Library" / "Application Support" / "Norvane";
    ConfigStore nested(folder, SchemaMigrator::standard(), files);
    const Config a = taggedConfig(1), b = taggedConfig(2), c = taggedConfig(3, 3);

    nested.save(a);
    EXPECT_EQ(namesIn(folder), (std::set<std::string>{"config.json"}));
    nested.save(b);
    EXPECT_EQ(WireConfig::decodeFile(readText(folder / "config.json.bak")), a);
    nested.save(c);
    EXPECT_EQ(nested.load(), (ConfigLoadOutcome{c, std::nullopt, false}));
    EXPECT_EQ(WireConfig::decodeFile(readText(folder / "config.json.bak")), b);
    EXPECT_EQ(namesIn(folder), (std::set<std::string>{"config.json", "config.json.bak"}));

    const auto size = fs::file_size(folder / "config.json");
    EXPECT_EQ(capture->lines("persistence").back(),
              (CapturedLine{"persistence", LogLevel::debug,
                            "Wrote config: " + std::to_string(size) + " bytes, 3 groups."}));
}

TEST_F(ConfigStoreTest, FailedSavesReportWhyAndLogNothing) {
    put(primary(), taggedConfig(1));
    put(backup(), taggedConfig(0));
    const auto before = snapshot(temp.path());

    Config unencodable = taggedConfig(2);
    unencodable.groups[0].displays.push_back(
        VirtualDisplaySpec{.refreshRate = std::numeric_limits<double>::infinity()});
    EXPECT_TRUE(saveFailure(unencodable)
                    .starts_with("encoding failed: invalidValue at groups[0].displays[0]."
                                 "refreshRate: "))
        << saveFailure(unencodable);

    files->fail(FileOp::rename, EACCES, "config.json");
    EXPECT_EQ(saveFailure(taggedConfig(2)), "renaming to config.json: Permission denied");
    EXPECT_TRUE(persistenceLines().empty());
    files->clearFailures();
    // The rotation had already happened: both names hold the previous file.
    EXPECT_EQ(readText(primary()), before.at("config.json"));
    EXPECT_EQ(readText(backup()), before.at("config.json"));
}

TEST_F(ConfigStoreTest, NeverReplacesAFileOfANewerSchema) {
    const std::string newer = R"({"schemaVersion":5,"groups":"kept elsewhere"})";
    writeText(primary(), newer);
    put(backup(), taggedConfig(1));
    const auto before = snapshot(temp.path());

    EXPECT_EQ(loadError(), PersistenceError::unsupportedSchemaVersion(5));
    const std::string refusal =
        "config.json has schema version 5, newer than the 4 this version writes; it is left as "
        "it is";
    EXPECT_EQ(saveFailure(Config::empty()), refusal);
    EXPECT_EQ(saveFailure(taggedConfig(2)), refusal);
    EXPECT_EQ(snapshot(temp.path()), before);
}

TEST_F(ConfigStoreTest, ChecksAgainAFileReplacedBehindItsBack) {
    put(primary(), taggedConfig(1));
    (void)store().load();
    store().save(taggedConfig(2));
    // The file it wrote and the one it loaded are known: saving reads neither.
    EXPECT_FALSE(files->called(FileOp::read, "config.json.bak"));
    const auto reads = [&] {
        std::size_t n = 0;
        for (const auto& call : files->calls()) {
            n += call.op == FileOp::read ? 1 : 0;
        }
        return n;
    };
    const std::size_t readsBefore = reads();
    store().save(taggedConfig(3));
    EXPECT_EQ(reads(), readsBefore);

    // Another program puts a newer file in place: the next save looks again.
    writeText(primary(), R"({"schemaVersion":6})");
    EXPECT_TRUE(saveFailure(taggedConfig(4)).starts_with("config.json has schema version 6"));
}

TEST_F(ConfigStoreTest, KeepsFilesItCouldNotUseBeforeASaveDestroysThem) {
    struct Case {
        const char* what;
        std::optional<std::string> current;  // contents; absent: missing
        std::optional<std::string> backup;
        std::set<std::string> kept;  // names kept aside, holding what they held
    };
    const std::string good = WireConfig::encodeFile(taggedConfig(1));
    const std::string unusableCurrent = "{\"schemaVersion\":4,\"groups\":[";
    const std::string unusableBackup = "garbage";
    const std::string aside = ".unusable-" + kStamp;
    const std::vector<Case> cases = {
        {"an unusable current file", unusableCurrent, good, {"config.json" + aside}},
        {"an unusable backup", std::nullopt, unusableBackup, {"config.json.bak" + aside}},
        {"both unusable",
         unusableCurrent,
         unusableBackup,
         {"config.json" + aside, "config.json.bak" + aside}},
        {"a backup of a newer schema",
         good,
         R"({"schemaVersion":9})",
         {"config.json.bak.newer-" + kStamp}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        startAfresh();
        std::map<std::string, std::string> original;
        if (c.current) {
            writeText(primary(), *c.current);
            setModified(primary(), kStampTime);
            original["config.json"] = *c.current;
        }
        if (c.backup) {
            writeText(backup(), *c.backup);
            setModified(backup(), kStampTime);
            original["config.json.bak"] = *c.backup;
        }

        try {
            (void)store().load();
        } catch (const PersistenceError&) {
        }
        for (int i = 2; i <= 5; ++i) {
            store().save(taggedConfig(i));
        }
        std::set<std::string> expectedNames{"config.json", "config.json.bak"};
        for (const auto& name : c.kept) {
            expectedNames.insert(name);
            const std::string source = name.substr(0, name.find(".unusable-") != std::string::npos
                                                          ? name.find(".unusable-")
                                                          : name.find(".newer-"));
            EXPECT_EQ(readText(temp.path() / name), original.at(source)) << name;
            EXPECT_TRUE(capture->contains(
                "persistence", LogLevel::error,
                "Kept the " +
                    std::string(name.find(".newer-") == std::string::npos ? "unusable" : "newer") +
                    " config file " + source + " as " + name + "."));
        }
        // Kept once, however many saves follow.
        EXPECT_EQ(namesIn(temp.path()), expectedNames);
        EXPECT_EQ(WireConfig::decodeFile(readText(backup())), taggedConfig(4));
    }
}

// Anything can appear in the support folder: what is not a regular file of a
// sane size is an unreadable file, and never hangs or exhausts the store.
TEST_F(ConfigStoreTest, WhatIsNotAConfigFileTakesTheRecoveryPathAndIsKept) {
    using norvane::testing::OddFile;
    for (const auto& odd : norvane::testing::oddFiles(FileOperations::kConfigurationReadCap)) {
        SCOPED_TRACE(odd.name());
        const std::string reason = odd.kind == OddFile::Kind::tooLarge
                                       ? "larger than 67108864 bytes"
                                       : "not a regular file";
        startAfresh();

        // As the current file: recovered from the backup, then kept aside.
        put(backup(), taggedConfig(2));
        odd.make(primary());
        const ConfigLoadOutcome outcome = store().load();
        EXPECT_EQ(outcome.config, taggedConfig(2));
        EXPECT_EQ(outcome.recoveryNote,
                  "The config file could not be read. Recovered from the backup.");
        if (odd.kind == OddFile::Kind::folder) {
            // A folder can be neither replaced nor kept under another name.
            EXPECT_EQ(saveFailure(taggedConfig(3)),
                      "could not keep config.json aside: not a regular file");
            EXPECT_TRUE(fs::is_directory(primary()));
        } else if (odd.kind == OddFile::Kind::endlessDevice) {
            // A link: replacing it leaves the device where it is, and no
            // state goes to the backup slot, which keeps the one it holds.
            store().save(taggedConfig(3));
            EXPECT_EQ(WireConfig::decodeFile(readText(primary())), taggedConfig(3));
            EXPECT_EQ(namesIn(temp.path()),
                      (std::set<std::string>{"config.json", "config.json.bak"}));
            EXPECT_FALSE(fs::is_symlink(backup()));
            EXPECT_EQ(WireConfig::decodeFile(readText(backup())), taggedConfig(2));
        } else {
            store().save(taggedConfig(3));
            EXPECT_EQ(WireConfig::decodeFile(readText(primary())), taggedConfig(3));
            // What holds no state never pushes out the backup that does. A
            // FIFO pushed into the slot would block the read: looked at first.
            ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(backup())));
            EXPECT_EQ(WireConfig::decodeFile(readText(backup())), taggedConfig(2));
            const auto names = namesIn(temp.path());
            const auto aside = std::find_if(names.begin(), names.end(), [](const auto& name) {
                return name.starts_with("config.json.unusable-");
            });
            ASSERT_NE(aside, names.end());
            // The thing itself, untouched.
            const fs::path kept = temp.path() / *aside;
            switch (odd.kind) {
                case OddFile::Kind::fifo:
                    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(kept)));
                    break;
                default:
                    EXPECT_EQ(fs::file_size(kept), odd.size);
                    break;
            }
        }

        // As the backup the load needs: the load fails with the reason.
        fs::remove_all(temp.path());
        fs::create_directories(temp.path());
        writeText(primary(), "not json");
        odd.make(backup());
        EXPECT_EQ(loadError(), PersistenceError::unreadable("config.json.bak: " + reason));
    }
}

// A current file that cannot be read (its permissions changed by a copy made
// with sudo, say) may hold the latest changes: a change made to the backup in
// its place would lose them two saves later. Saves fail, naming it, until it
// can be read; loads still recover from the backup.
TEST_F(ConfigStoreTest, ACurrentFileThatCannotBeReadIsNeverReplacedNorBuiltOnTheBackup) {
    const auto rename = [](int tag) {
        return [tag](Config& config) { config.groups[0].name = "Saved" + std::to_string(tag); };
    };
    for (const int code : {EACCES, EIO}) {
        SCOPED_TRACE(code);
        startAfresh();
        store().save(taggedConfig(1, 3));
        // Known to the store, as the file it wrote last.
        const Config latest = store().update(rename(1));
        files->fail(FileOp::read, code, "config.json");

        const auto before = snapshot(temp.path());
        const std::string reason =
            "config.json could not be read: " + std::generic_category().message(code);
        bool changeRan = false;
        try {
            (void)store().update([&](Config& config) {
                changeRan = true;
                rename(2)(config);
            });
            ADD_FAILURE() << "the update succeeded";
        } catch (const PersistenceError& e) {
            EXPECT_EQ(e, PersistenceError::writeFailed(reason));
        }
        // Nothing was made of the backup's state: no backup of it, no copy.
        EXPECT_FALSE(changeRan);
        EXPECT_EQ(saveFailure(taggedConfig(3)), reason);
        EXPECT_EQ(snapshot(temp.path()), before);

        // A launch recovers from the backup and says so.
        const ConfigLoadOutcome outcome = store().load();
        EXPECT_EQ(outcome.config, taggedConfig(1, 3));
        EXPECT_EQ(outcome.recoveryNote,
                  "The config file could not be read. Recovered from the backup.");

        // Readable again: changes go on from what it held.
        files->clearFailures();
        const Config next = store().update(rename(2));
        EXPECT_EQ(WireConfig::decodeFile(readText(primary())), next);
        EXPECT_EQ(WireConfig::decodeFile(readText(backup())), latest);
        EXPECT_EQ(next.groups[0].name, "Saved2");
        EXPECT_EQ(next.groups[1], latest.groups[1]);
    }
}

// A chmod leaves inode, size and modification time as they were, so a file
// the store wrote last must not be taken, by those alone, for the file that
// is there now: a plain save looks again, as an update does.
TEST_F(ConfigStoreTest, AFileMadeUnreadableAfterTheStoreWroteItIsReadBeforeItIsReplaced) {
    for (const bool update : {false, true}) {
        SCOPED_TRACE(update ? "update" : "save");
        startAfresh();
        store().save(taggedConfig(1));
        store().save(taggedConfig(2));
        // Taken while it can be read: once its mode is 000 only root can.
        const auto before = snapshot(temp.path());
        struct stat written {};
        ASSERT_EQ(::stat(primary().c_str(), &written), 0);
        changeStatus(primary(), 0);
        // What a user who is not root then gets.
        files->fail(FileOp::read, EACCES, "config.json");

        const std::string reason = "config.json could not be read: Permission denied";
        if (update) {
            try {
                (void)store().update([](Config& config) { config.groups[0].name = "Changed"; });
                ADD_FAILURE() << "the update succeeded";
            } catch (const PersistenceError& e) {
                EXPECT_EQ(e, PersistenceError::writeFailed(reason));
            }
        } else {
            EXPECT_EQ(saveFailure(taggedConfig(3)), reason);
        }
        // The same file, still unreadable: neither replaced nor made readable.
        struct stat now {};
        ASSERT_EQ(::stat(primary().c_str(), &now), 0);
        EXPECT_EQ(now.st_ino, written.st_ino);
        EXPECT_EQ(now.st_mode & 07777, 0u);
        // Readable again for the test, whoever runs it: nothing changed, nothing else written.
        fs::permissions(primary(), static_cast<fs::perms>(written.st_mode & 07777));
        EXPECT_EQ(snapshot(temp.path()), before);
        EXPECT_EQ(WireConfig::decodeFile(readText(primary())), taggedConfig(2));
    }
}

// config.json as a link into a dotfiles folder that is away for a moment (a
// volume not mounted yet) is there, out of reach: neither replaced nor kept
// aside, and so is the backup's. A file removed between the look and the
// open is gone, and a change is saved in its place as ever.
TEST_F(ConfigStoreTest, ALinkWhoseTargetIsAwayIsOutOfReachUnlikeAFileGoneMeanwhile) {
    const auto rename = [](std::string name) {
        return [name](Config& config) { config.groups[0].name = name; };
    };
    const fs::path dots = temp.path() / "dots";
    const fs::path away = temp.path() / "dots.away";
    {
        startAfresh();
        store().save(taggedConfig(1, 2));
        const Config latest = store().update(rename("Latest"));
        // Moved into the dotfiles folder and linked back, as a dotfiles
        // manager does: config.json's link leads to the latest configuration.
        fs::create_directories(dots);
        fs::rename(primary(), dots / "config.json");
        fs::create_symlink(dots / "config.json", primary());

        fs::rename(dots, away);
        const auto before = namesIn(temp.path());
        const std::string reason =
            "config.json could not be read: No such file or directory (a link to " +
            (dots / "config.json").string() + ")";
        bool changeRan = false;
        try {
            (void)store().update([&](Config& config) {
                changeRan = true;
                rename("Lost")(config);
            });
            ADD_FAILURE() << "the update succeeded";
        } catch (const PersistenceError& e) {
            EXPECT_EQ(e, PersistenceError::writeFailed(reason));
        }
        EXPECT_EQ(saveFailure(taggedConfig(3)), reason);
        EXPECT_FALSE(changeRan);
        // A load still recovers from the backup, and says so.
        const auto outcome = store().load();
        EXPECT_EQ(outcome.recoveryNote,
                  "The config file could not be read. Recovered from the backup.");
        EXPECT_EQ(namesIn(temp.path()), before) << "nothing kept aside, nothing made";
        EXPECT_EQ(fs::read_symlink(primary()), dots / "config.json");

        // Back again: saves go on from what the link's file holds.
        fs::rename(away, dots);
        const Config next = store().update(rename("Next"));
        EXPECT_EQ(next.groups[1], latest.groups[1]);
        EXPECT_EQ(WireConfig::decodeFile(readText(primary())), next);
    }

    // Gone between the look and the open: nothing to keep, and the change is
    // made to the backup's configuration and saved.
    startAfresh();
    store().save(taggedConfig(1, 2));
    store().save(taggedConfig(2, 2));
    files->before(FileOp::read, "config.json", [this] { fs::remove(primary()); });
    const Config saved = store().update(rename("Saved"));
    EXPECT_EQ(saved.groups[1], taggedConfig(1, 2).groups[1]);
    EXPECT_EQ(WireConfig::decodeFile(readText(primary())), saved);
    EXPECT_EQ(namesIn(temp.path()), (std::set<std::string>{"config.json", "config.json.bak"}));
}

// A config.json linked into a dotfiles folder: the first save replaces the
// link, and the backup slot gets the state the link led to, as a file of its
// own, never the link. Once the dotfiles folder is away for good, saves go on
// and a recovery from the backup still finds that state. A link an older
// build left in the backup slot is replaced, whatever became of its target.
TEST_F(ConfigStoreTest, ALinkedConfigFileLeavesAStateInTheBackupSlotNeverALink) {
    const fs::path dots = temp.path() / "dots";
    const fs::path linked = dots / "config.json";
    struct Case {
        const char* what;
        bool acrossFileSystems;
        std::function<void()> takeAway;
    };
    const std::vector<Case> cases = {
        {"moved away", false, [&] { fs::rename(dots, temp.path() / "dots.away"); }},
        {"deleted", false, [&] { fs::remove_all(dots); }},
        {"on another file system, deleted", true, [&] { fs::remove_all(dots); }},
    };
    const auto isPlainFile = [](const fs::path& path) {
        return fs::is_regular_file(fs::symlink_status(path));
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        startAfresh();
        if (c.acrossFileSystems) {
            files->fail(FileOp::link, EXDEV, ".config.json.bak.tmp-*", 1);
        }
        fs::create_directories(dots);
        put(linked, taggedConfig(1));
        fs::create_symlink(linked, primary());
        const std::string heldByTheLink = readText(linked);

        store().save(taggedConfig(2));
        EXPECT_TRUE(isPlainFile(primary()));
        ASSERT_TRUE(isPlainFile(backup()));
        EXPECT_EQ(readText(backup()), heldByTheLink);
        EXPECT_EQ(fs::equivalent(backup(), linked), !c.acrossFileSystems)
            << "linked on one file system, else copied";
        EXPECT_EQ(readText(linked), heldByTheLink) << "the link's file is not touched";

        c.takeAway();
        // The backup's state outlives the folder.
        EXPECT_EQ(WireConfig::decodeFile(readText(backup())), taggedConfig(1));
        store().save(taggedConfig(3));
        EXPECT_EQ(WireConfig::decodeFile(readText(primary())), taggedConfig(3));
        EXPECT_EQ(WireConfig::decodeFile(readText(backup())), taggedConfig(2));
        EXPECT_TRUE(isPlainFile(backup()));
        EXPECT_EQ(namesBut(temp.path(), {"dots", "dots.away"}),
                  (std::set<std::string>{"config.json", "config.json.bak"}));
    }

    // A link in the backup slot, whose target is there, moved away or
    // deleted: replaced at the next save and the next update, never read
    // nor kept aside.
    for (const bool targetThere : {true, false}) {
        SCOPED_TRACE(targetThere ? "a linked backup" : "a backup linked to nothing");
        startAfresh();
        store().save(taggedConfig(1));
        fs::create_directories(dots);
        put(dots / "config.json.bak", taggedConfig(9));
        fs::create_symlink(dots / "config.json.bak", backup());
        if (!targetThere) {
            fs::remove_all(dots);
        }
        (void)store().update([](Config& config) { config.groups[0].name = "Updated"; });
        EXPECT_TRUE(isPlainFile(backup()));
        EXPECT_EQ(WireConfig::decodeFile(readText(backup())), taggedConfig(1));
        if (targetThere) {
            EXPECT_EQ(WireConfig::decodeFile(readText(dots / "config.json.bak")), taggedConfig(9));
        }
        EXPECT_EQ(namesBut(temp.path(), {"dots"}),
                  (std::set<std::string>{"config.json", "config.json.bak"}));
        EXPECT_EQ(store().load().config.groups[0].name, "Updated");
    }

    // A link to an unusable file: replaced, and the file stays where the
    // link leads, so nothing is kept aside, and, holding no state, it leaves
    // the backup slot as it was.
    for (const bool withBackup : {false, true}) {
        SCOPED_TRACE(withBackup ? "beside a backup" : "alone");
        startAfresh();
        fs::create_directories(dots);
        writeText(linked, "not json");
        fs::create_symlink(linked, primary());
        if (withBackup) {
            put(backup(), taggedConfig(5));
        }
        store().save(taggedConfig(4));
        EXPECT_EQ(readText(linked), "not json");
        EXPECT_TRUE(isPlainFile(primary()));
        std::set<std::string> names{"config.json", "dots"};
        if (withBackup) {
            EXPECT_EQ(WireConfig::decodeFile(readText(backup())), taggedConfig(5));
            names.insert("config.json.bak");
        }
        EXPECT_EQ(namesIn(temp.path()), names);
    }
}

// A configuration manager that links config.json to a file in a store owned
// by another user (root), read-only: the kernel refuses this user a hard link
// to it (fs.protected_hardlinks), and the rotation copies it instead. Needs
// such a file on the test folder's file system: the one named by
// NORVANE_TEST_OTHERS_CONFIG (CI's run as a user who is not root puts one of
// root's in its TMPDIR), else the committed fixture, where the checkout
// belongs to another user.
TEST_F(ConfigStoreTest, AConfigFileLinkedToAFileTheKernelWillNotLetThisUserLinkIsCopied) {
    const char* named = std::getenv("NORVANE_TEST_OTHERS_CONFIG");
    const fs::path theirs = named != nullptr && *named != '\0'
                                ? fs::path(named)
                                : norvane::testing::fixturesDir() / "Persistence" / "config-v3.json";
    struct stat file {};
    struct stat folder {};
    ASSERT_EQ(::stat(theirs.c_str(), &file), 0);
    ASSERT_EQ(::stat(temp.path().c_str(), &folder), 0);
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root may link any file";
    }
    if (file.st_uid == ::geteuid() || ::access(theirs.c_str(), W_OK) == 0) {
        GTEST_SKIP() << theirs << " is this user's own or writable: the kernel lets it be linked";
    }
    if (file.st_dev != folder.st_dev) {
        GTEST_SKIP() << theirs << " is on another file system than " << temp.path();
    }
    const fs::path probe = temp.path() / "probe";
    if (::link(theirs.c_str(), probe.c_str()) == 0 || errno != EPERM) {
        GTEST_SKIP() << "the kernel does not protect hard links here (fs.protected_hardlinks)";
    }

    const std::string held = readText(theirs);
    fs::create_symlink(theirs, primary());
    EXPECT_FALSE(store().load().recoveryNote);
    const auto captured = [&](const std::string& name) {
        return store().update([&](Config& config) { config.groups[0].name = name; });
    };
    const Config work = captured("Work");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(primary())));
    EXPECT_EQ(WireConfig::decodeFile(readText(primary())), work);
    ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(backup())));
    EXPECT_EQ(readText(backup()), held) << "the state it led to, as a file of its own";

    const Config home = captured("Home");
    EXPECT_EQ(WireConfig::decodeFile(readText(primary())), home);
    EXPECT_EQ(WireConfig::decodeFile(readText(backup())), work);
    EXPECT_EQ(readText(theirs), held) << "their file is left as it was";
    EXPECT_EQ(namesIn(temp.path()), (std::set<std::string>{"config.json", "config.json.bak"}));
}

// A support folder that cannot be searched (mode 0600, or a parent without
// search permission), or a link to one that is away, hides what it holds: no
// first launch, and no save that goes ahead as if nothing were there.
TEST_F(ConfigStoreTest, AFolderThatCannotBeLookedInIsNoEmptyOne) {
    struct Case {
        const char* what;
        std::function<fs::path()> folder;  // sets up what stands in the way
        std::string why;
    };
    const std::vector<Case> cases = {
        {"no search permission",
         [this] {
             store().save(taggedConfig(1));
             files->fail(FileOp::exists, EACCES, "config.json*");
             return temp.path();
         },
         "Permission denied"},
        {"a file on the way",
         [this] {
             writeText(temp.path() / "Library", "not a folder");
             return temp.path() / "Library" / "Norvane";
         },
         "Not a directory"},
        {"a link to a folder that is away",
         [this] {
             fs::create_symlink(temp.path() / "dots" / "Norvane", temp.path() / "Norvane");
             return temp.path() / "Norvane";
         },
         "No such file or directory (a link to " + (temp.path() / "dots" / "Norvane").string() +
             ")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        startAfresh();
        const fs::path folder = c.folder();
        const auto before = snapshot(temp.path());
        ConfigStore store(folder, SchemaMigrator::standard(), files);
        const std::string reason = "could not look in " + folder.string() + ": " + c.why;
        try {
            (void)store.load();
            ADD_FAILURE() << "loaded";
        } catch (const PersistenceError& e) {
            EXPECT_EQ(e, PersistenceError::unreadable(reason));
        }
        for (const auto& write : std::vector<std::function<void()>>{
                 [&] { store.save(taggedConfig(2)); },
                 [&] { (void)store.update([](Config& config) { config.groups.clear(); }); }}) {
            try {
                write();
                ADD_FAILURE() << "written";
            } catch (const PersistenceError& e) {
                EXPECT_EQ(e, PersistenceError::writeFailed(reason));
            }
        }
        EXPECT_EQ(snapshot(temp.path()), before);
    }
}

TEST_F(ConfigStoreTest, KeepingAsideNeverOverwritesAnEarlierCopy) {
    writeText(primary(), "first damage");
    setModified(primary(), kStampTime);
    writeText(temp.path() / ("config.json.unusable-" + kStamp), "kept before");
    store().save(taggedConfig(1));
    EXPECT_EQ(readText(temp.path() / ("config.json.unusable-" + kStamp)), "kept before");
    EXPECT_EQ(readText(temp.path() / ("config.json.unusable-" + kStamp + "-2")), "first damage");

    // When the copy cannot be made, or cannot be named, the save does not go
    // ahead, and nothing hidden is left.
    writeText(primary(), "second damage");
    struct Failure {
        const char* what;
        std::function<void()> arrange;
        std::string reason;
    };
    const std::vector<Failure> failures = {
        {"the copy",
         [&] {
             files->fail(FileOp::link, EPERM, ".config.json.bak.tmp-*");
             files->fail(FileOp::copy, ENOSPC, ".config.json.bak.tmp-*");
         },
         "could not keep config.json aside: No space left on device"},
        {"its name",
         [&] {
             files->fail(FileOp::link, EIO, "config.json.unusable-*");
             files->fail(FileOp::renameNoReplace, EIO, "config.json.unusable-*");
         },
         "could not keep config.json aside: Input/output error"},
    };
    for (const auto& failure : failures) {
        SCOPED_TRACE(failure.what);
        files->clearFailures();
        failure.arrange();
        const auto before = snapshot(temp.path());
        EXPECT_EQ(saveFailure(taggedConfig(2)), failure.reason);
        EXPECT_EQ(snapshot(temp.path()), before);
    }
}

// A copy kept aside is made whole under a hidden name before it is named: a
// kill while any file of the save is being made leaves nothing partial under
// a name that says it is kept, and the next launch's sweep takes what is
// hidden.
TEST_F(ConfigStoreTest, AKillWhileACopyIsKeptLeavesNoPartialFileUnderAKeptName) {
    const TempFolder kills;
    std::vector<fs::path> killed;
    // Each file a save makes is locked as soon as it exists, before a byte
    // of it is written: the folder then is what a kill at that moment leaves.
    files = std::make_shared<FaultyFileOperations>(FileOperations::posix([&](int fd, int operation) {
        killed.push_back(kills.path() / std::to_string(killed.size()));
        fs::copy(temp.path(), killed.back());
        return ::flock(fd, operation);
    }));
    files->fail(FileOp::link, EPERM);  // kept as a copy
    writeText(primary(), "damaged");
    setModified(primary(), kStampTime);
    store().save(taggedConfig(1));
    const std::string kept = "config.json.unusable-" + kStamp;
    EXPECT_EQ(readText(temp.path() / kept), "damaged");

    ASSERT_FALSE(killed.empty());
    for (const auto& folder : killed) {
        SCOPED_TRACE(folder.filename().string());
        if (fs::exists(folder / kept)) {
            EXPECT_EQ(readText(folder / kept), "damaged") << "partial under the kept name";
        }
        (void)ConfigStore(folder).load();
        for (const auto& name : namesIn(folder)) {
            EXPECT_NE(name.front(), '.') << name << " outlived the next launch";
        }
    }
}

TEST_F(ConfigStoreTest, LoadsAndSavesNeverOverlap) {
    put(primary(), taggedConfig(0));
    ConfigStore& shared = store();
    std::atomic<int> operations{0};
    std::atomic<int> badLoads{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 8; ++i) {
                FaultyFileOperations::setOperation(++operations);
                if ((i + t) % 2 == 0) {
                    shared.save(taggedConfig(t * 100 + i));
                } else {
                    const auto outcome = shared.load();
                    if (outcome.recoveryNote || outcome.config.groups.size() != 1) {
                        ++badLoads;
                    }
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(badLoads, 0);
    expectEachOperationUnbroken();
}

TEST_F(ConfigStoreTest, AnUpdateWritesOnlyWhatItsChangeMade) {
    put(primary(), taggedConfig(1, 2));
    put(backup(), taggedConfig(0));
    const auto before = snapshot(temp.path());

    // Nothing to do, or a change that refuses: not a byte moves.
    EXPECT_EQ(store().update([](Config&) {}), taggedConfig(1, 2));
    EXPECT_EQ(store().update([](Config& c) { c.groups[0].name = c.groups[0].name; }),
              taggedConfig(1, 2));
    EXPECT_THROW(store().update([](Config& c) {
        c.groups.clear();
        throw PersistenceError::writeFailed("the group no longer exists");
    }),
                 PersistenceError);
    EXPECT_THROW(store().update([](Config& c) {
        c.groups.clear();
        throw std::runtime_error("not ours");
    }),
                 std::runtime_error);
    EXPECT_EQ(snapshot(temp.path()), before);

    // A change is written and handed back; the previous file is the backup.
    Config expected = taggedConfig(1, 2);
    expected.groups[1].name = "renamed";
    EXPECT_EQ(store().update([](Config& c) { c.groups[1].name = "renamed"; }), expected);
    EXPECT_EQ(store().load().config, expected);
    EXPECT_EQ(readText(backup()), before.at("config.json"));

    // Failures of the write itself keep their texts.
    files->fail(FileOp::exchange, EACCES, "config.json");
    try {
        store().update([](Config& c) { c.groups.pop_back(); });
        ADD_FAILURE() << "written";
    } catch (const PersistenceError& e) {
        EXPECT_EQ(e, PersistenceError::writeFailed("renaming to config.json: Permission denied"));
    }
}

TEST_F(ConfigStoreTest, AnUpdateAskedToWriteAlwaysCreatesTheFile) {
    EXPECT_EQ(store().update([](Config&) {}), Config::empty());
    EXPECT_FALSE(fs::exists(primary()));
    EXPECT_EQ(store().update([](Config&) {}, ConfigWrite::always), Config::empty());
    EXPECT_EQ(store().load(), (ConfigLoadOutcome{Config::empty(), std::nullopt, false}));
}

// Two writers, each changing only its own group, must never put back the
// other's previous value.
TEST_F(ConfigStoreTest, UpdatesOnTwoThreadsLoseNothing) {
    put(primary(), taggedConfig(0, 2));
    ConfigStore& shared = store();
    constexpr int kWrites = 30;
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < 2; ++t) {
        threads.emplace_back([&shared, t] {
            for (int i = 1; i <= kWrites; ++i) {
                FaultyFileOperations::setOperation(static_cast<int>(t) * kWrites + i);
                shared.update(
                    [&](Config& c) { c.groups[t].modifiedAt = c.groups[t].modifiedAt.adding(1); });
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    const auto stored = store().load().config;
    EXPECT_EQ(stored.groups[0].modifiedAt, Date{kWrites});
    EXPECT_EQ(stored.groups[1].modifiedAt, Date{kWrites});
    // Each update's load and save are one operation.
    expectEachOperationUnbroken();
}

// Another program's edit lands between an update's load and its save: the
// file ends with both, and the backup holds the file the update replaced.
TEST_F(ConfigStoreTest, AnUpdateMakesItsChangeAgainToAFileEditedMeanwhile) {
    const auto change = [](Config& c) { c.activeGroupID = taggedConfig(9).groups[0].id; };
    struct Case {
        const char* what;
        bool startsEmpty;
        std::function<void(Config& outside)> arrange;
    };
    const std::vector<Case> cases = {
        {"while the new file is written", false,
         [&](Config& outside) {
             files->before(FileOp::create, ".config.json.tmp-*", [&] { outside = outsideAdds(2); });
         }},
        {"in place, to the same size", false,
         [&](Config& outside) {
             // Dated well before, so that the rewrite's date tells it apart.
             setModified(primary(), kStampTime);
             files->before(FileOp::create, ".config.json.tmp-*", [&] {
                 outside = taggedConfig(1);
                 outside.groups[0].name.back() = 'X';
                 // Over the same file, as an editor saving in place does.
                 writeText(primary(), WireConfig::encodeFile(outside));
             });
         }},
        {"as the backup is linked", false,
         [&](Config& outside) {
             // A link to a name replaced in that instant finds no file.
             files->before(FileOp::link, ".config.json.bak.tmp-*",
                           [&] { outside = outsideAdds(2); });
             files->fail(FileOp::link, ENOENT, ".config.json.bak.tmp-*", 1);
         }},
        {"at the moment of the replacement", false,
         [&](Config& outside) {
             files->before(FileOp::exchange, "config.json", [&] { outside = outsideAdds(2); });
         }},
        {"made where there was none", true,
         [&](Config& outside) {
             files->before(FileOp::renameNoReplace, "config.json",
                           [&] { outside = outsideAdds(2); });
         }},
        {"on a file system that cannot swap files", false,
         [&](Config& outside) {
             files->fail(FileOp::exchange, EINVAL, "config.json");
             files->before(FileOp::exchange, "config.json", [&] { outside = outsideAdds(2); });
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        startAfresh();
        if (!c.startsEmpty) {
            put(primary(), taggedConfig(1));
        }
        Config outside;
        c.arrange(outside);

        const Config written = store().update(change);
        Config expected = outside;
        change(expected);
        EXPECT_EQ(written, expected);
        EXPECT_EQ(store().load().config, expected);
        EXPECT_EQ(WireConfig::decodeFile(readText(backup())), outside);
        EXPECT_EQ(namesIn(temp.path()), (std::set<std::string>{"config.json", "config.json.bak"}));
    }
}

// What another program left that is no configuration is handled as by any
// save: kept aside, or, of a newer schema, not replaced.
TEST_F(ConfigStoreTest, AnUpdateMakesNoChangeToAFileItCannotUse) {
    put(primary(), taggedConfig(1));
    files->before(FileOp::create, ".config.json.tmp-*", [&] { writeText(primary(), "{"); });
    EXPECT_EQ(store().update([](Config& c) { c.groups.clear(); }), Config::empty());
    EXPECT_EQ(store().load().config, Config::empty());
    const auto names = namesIn(temp.path());
    const auto kept = std::find_if(names.begin(), names.end(), [](const std::string& name) {
        return name.starts_with("config.json.unusable-");
    });
    ASSERT_NE(kept, names.end());
    EXPECT_EQ(readText(temp.path() / *kept), "{");

    const std::string newer = R"({"schemaVersion":9})";
    files->before(FileOp::create, ".config.json.tmp-*", [&] { writeText(primary(), newer); });
    try {
        store().update([](Config& c) { c.groups = taggedConfig(2).groups; });
        ADD_FAILURE() << "written";
    } catch (const PersistenceError& e) {
        EXPECT_TRUE(e.description().find("has schema version 9") != std::string::npos)
            << e.description();
    }
    EXPECT_EQ(readText(primary()), newer);
}

TEST_F(ConfigStoreTest, AnUpdateKeepsEveryOtherWritersFile) {
    const auto change = [](Config& c) { c.activeGroupID = taggedConfig(9).groups[0].id; };
    put(primary(), taggedConfig(1));

    // A second edit lands in the instant while the first is being put back:
    // the newer is the one in place, the earlier is kept by name.
    Config first;
    Config second;
    files->before(FileOp::exchange, "config.json", [&] { first = outsideAdds(2); });
    files->before(FileOp::exchange, "config.json", [&] { second = outsideAdds(3); });
    const Config written = store().update(change);
    Config expected = second;
    change(expected);
    EXPECT_EQ(written, expected);
    EXPECT_EQ(store().load().config, expected);
    const auto names = namesIn(temp.path());
    const auto kept = std::find_if(names.begin(), names.end(), [](const std::string& name) {
        return name.starts_with("config.json.replaced-");
    });
    ASSERT_NE(kept, names.end());
    EXPECT_EQ(WireConfig::decodeFile(readText(temp.path() / *kept)), first);
    EXPECT_TRUE(capture->contains("persistence", LogLevel::error,
                                  "Kept the replaced config file config.json as " + *kept + "."));
    EXPECT_EQ(names.size(), 3u);

    // An edit before every try: the update gives up, and the last edit stays.
    fs::remove(temp.path() / *kept);
    Config last;
    for (int tag = 10; tag < 20; ++tag) {
        files->before(FileOp::create, ".config.json.tmp-*", [&, tag] { last = outsideAdds(tag); });
    }
    try {
        store().update([](Config& c) { c.settings.launchAtLogin = true; });
        ADD_FAILURE() << "written";
    } catch (const PersistenceError& e) {
        EXPECT_TRUE(e.description().find("changed by another program each time") !=
                    std::string::npos)
            << e.description();
    }
    files->clearFailures();
    EXPECT_EQ(store().load().config, last);
    EXPECT_EQ(namesIn(temp.path()), (std::set<std::string>{"config.json", "config.json.bak"}));
}

TEST_F(ConfigStoreTest, RemovesTheTemporariesACrashedSaveLeftOnceAtStart) {
    const std::string uuid = "0F2B7C1E-3A4D-4E5F-8A9B-0C1D2E3F4A5B";
    const std::vector<std::string> leftovers = {".config.json.tmp-" + uuid,
                                                ".config.json.bak.tmp-" + uuid};
    const std::vector<std::string> strangers = {".config.json.tmp-notes", ".other.tmp-" + uuid,
                                                "config.json.tmp-" + uuid};
    // Saves in flight, perhaps another process's: a temporary its writer
    // still holds, and the live file staged under a backup name.
    const std::string writing = ".config.json.tmp-1C2D3E4F-5A6B-4C7D-8E9F-0A1B2C3D4E5F";
    const std::string staged = ".config.json.bak.tmp-1C2D3E4F-5A6B-4C7D-8E9F-0A1B2C3D4E5F";
    for (const auto& name : leftovers) {
        writeText(temp.path() / name, "{");
    }
    for (const auto& name : strangers) {
        writeText(temp.path() / name, "{");
    }
    auto& files = *FileOperations::posix();
    const auto held = files.create(temp.path() / writing);
    files.write(held, "{");
    put(primary(), taggedConfig(1));
    fs::create_hard_link(primary(), temp.path() / staged);
    EXPECT_EQ(store().load().config, taggedConfig(1));
    for (const auto& name : leftovers) {
        EXPECT_FALSE(fs::exists(temp.path() / name)) << name;
    }
    for (const auto& name : strangers) {
        EXPECT_TRUE(fs::exists(temp.path() / name)) << "not ours: " << name;
    }
    EXPECT_TRUE(fs::exists(temp.path() / writing));
    EXPECT_TRUE(fs::exists(temp.path() / staged));
    auto lines = persistenceLines();
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"Removed the leftover " + leftovers[1] + ".",
                                               "Removed the leftover " + leftovers[0] + "."}));

    // Only at start: a later save's temporary may be in flight.
    writeText(temp.path() / leftovers[0], "{");
    (void)store().load();
    EXPECT_TRUE(fs::exists(temp.path() / leftovers[0]));

    // Once its writer is gone, the held one is a leftover like any other.
    files.close(held);
    (void)ConfigStore(temp.path()).load();
    EXPECT_FALSE(fs::exists(temp.path() / writing));
    EXPECT_TRUE(fs::exists(temp.path() / staged));
}

TEST_F(ConfigStoreTest, ARecoveryIsLoggedOnceForTheManyLoadsOfALaunch) {
    writeText(primary(), "{");
    for (int i = 0; i < 9; ++i) {
        EXPECT_TRUE(store().load().recoveryNote.has_value()) << "every load still says so";
    }
    const std::string line =
        "Config recovery: The config file is unusable (not valid JSON). There is no backup; "
        "starting fresh.";
    EXPECT_EQ(persistenceLines(), std::vector<std::string>{line});

    // Once mended, a new breakage is news again.
    store().save(taggedConfig(1));
    writeText(primary(), "{");
    writeText(backup(), "{");
    (void)store().load();
    const auto lines = persistenceLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 1);
    EXPECT_EQ(lines.back(),
              "Config recovery: The config file is unusable (not valid JSON). The backup is "
              "unusable too (not valid JSON); starting fresh.");
}
