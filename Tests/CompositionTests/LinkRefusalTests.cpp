// The operations that save the configuration where the kernel or the file
// system refuses hard links (another file system, exFAT or FUSE, a file the
// kernel protects from this user): each one still saves, rotates a plain
// file into config.json.bak, gives its dated backup a whole file, leaves
// nothing hidden behind and keeps on saving.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>

#include "Composition/AppConfigContext.hpp"
#include "Composition/CloudSync/CloudSyncCoordinator.hpp"
#include "Composition/SettingsWindow/SettingsWindowModel.hpp"
#include "CompositionTestSupport.hpp"
#include "CoreTypesTests/TempFolder.hpp"
#include "Persistence/Cloud/ConfigMerge.hpp"
#include "Persistence/ConfigStore.hpp"
#include "Persistence/WireConfig.hpp"
#include "PersistenceTests/FaultyFileOperations.hpp"
#include "TestSupport/CloudTestSupport.hpp"

namespace norvane::Composition {
namespace {
namespace refusedlinks {

using namespace norvane::CoreTypes;
using Persistence::ConfigBackup;
using Persistence::ConfigBackupStore;
using Persistence::WireConfig;
using Persistence::testing::FaultyFileOperations;
using Persistence::testing::FileOp;
namespace fs = std::filesystem;

/// 2024-05-01 12:34:56 UTC.
const Date kStart = Date::fromUnixSeconds(1714566896);

// Reads in binary so that two states can be compared byte for byte. A file that cannot be opened
// gives an empty string, not an error.
std::string readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The stream is a temporary, so the bytes are flushed and the file closed before the function
// returns.
void writeBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

/// What the file holds as a configuration; none when it holds no whole one.
std::optional<Config> decoded(const fs::path& path) {
    std::error_code ec;
    // Follows links, so a link that leads nowhere counts as absent, as a missing file does.
    if (!fs::exists(path, ec)) {
        return std::nullopt;
    }
    try {
        // A decode that throws becomes an empty result, so a damaged file fails a comparison with
        // a readable message and does not end the test with an exception.
        return WireConfig::decodeFile(readBytes(path));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::string summary(const std::optional<Config>& config) {
    if (!config) {
        return "no configuration";
    }
    std::string text = "groups";
    for (const auto& group : config->groups) {
        text += " '" + group.name + "'";
    }
    return text;
}

// A missing configuration gives an empty list, the same as one without groups. The conditional
// makes a temporary copy of the groups, which the range-based loop keeps alive until it ends.
std::vector<std::string> groupNames(const std::optional<Config>& config) {
    std::vector<std::string> names;
    for (const auto& group : config ? config->groups : std::vector<DisplayGroup>{}) {
        names.push_back(group.name);
    }
    return names;
}

/// A plain file, not a symbolic link.
bool isPlainFile(const fs::path& path) {
    std::error_code ec;
    // symlink_status looks at the link itself. A check that followed links would accept a link to
    // a regular file as a plain one.
    return fs::is_regular_file(fs::symlink_status(path, ec));
}

// Lists hidden names too, so a temporary file left behind shows up in a comparison. A folder that
// cannot be opened gives an empty set, and an error on the way ends the loop without an exception.
std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        names.insert(it->path().filename().string());
    }
    return names;
}

// The number sets the identity of a group and the text its name, so "Desk" with number 1 is the
// same group in each library that holds it.
Config library(std::initializer_list<std::pair<std::uint8_t, const char*>> groups) {
    std::vector<DisplayGroup> list;
    for (const auto& [n, name] : groups) {
        list.push_back(testing::namedGroup(n, name));
    }
    return testing::configOf(std::move(list));
}

/// Held in config.json.bak before the first operation.
const Config kOlder = library({{1, "Desk"}});
/// Held in config.json before the first operation.
const Config kCurrent = library({{1, "Desk"}, {2, "Sofa"}});
/// The dated backups there before the first operation, which the restores
/// bring back one after the other.
const std::vector<Config> kRestorable = {library({{3, "Den"}}), library({{3, "Den"}, {4, "Loft"}})};

enum class Operation : std::uint8_t { save, capture, backUpNow, restore, cloudMerge };
enum class CurrentFile : std::uint8_t { regular, dotfilesLink };

const char* nameOf(Operation operation) {
    // There is no default label, so a compiler can warn when an enumerator is added without a name
    // here.
    switch (operation) {
        case Operation::save:
            return "a save";
        case Operation::capture:
            return "a capture's update";
        case Operation::backUpNow:
            return "Back Up Now";
        case Operation::restore:
            return "a restore";
        case Operation::cloudMerge:
            return "a cloud merge";
    }
    return "?";
}

/// How the file operations answer a hard link.
struct LinkAnswer {
    const char* name;
    int code;  // 0: the link is made
    /// Renames can neither refuse a taken name nor swap two.
    bool noRenameFlags = false;
};

/// What an operation answered and what it should have left behind.
struct Outcome {
    // The operation succeeded when these two are equal. Operations that throw or keep a failure
    // use an empty string for success; those of the settings window use the text shown to the
    // user.
    std::string answer;
    std::string success;
    /// What config.json holds afterwards.
    Config file;
    /// A restore dates again what it brings back: the library is compared by
    /// its groups' names.
    bool namesOnly = false;
    /// The state before the operation went to config.json.bak.
    bool rotates = true;
    /// What the one dated backup the operation takes holds.
    std::optional<Config> datedBackup;
};

/// A support folder whose config.json is a plain file or a dotfiles
/// manager's link, over file operations that answer links as `links` says,
/// with the store, the settings window's model and cloud sync over it.
struct RefusedLinksSetup {
    RefusedLinksSetup(CurrentFile current, const LinkAnswer& links) {
        fs::create_directories(support);
        // The backup slot starts with an older library than config.json, so a rotation that did
        // not happen can be told from one that did.
        writeBytes(support / "config.json.bak", WireConfig::encodeFile(kOlder));
        if (current == CurrentFile::regular) {
            writeBytes(primary(), WireConfig::encodeFile(kCurrent));
        } else {
            // The target of the link lies outside the support folder, so a stray file beside
            // either one is seen in its own listing.
            fs::create_directories(dotfile().parent_path());
            writeBytes(dotfile(), WireConfig::encodeFile(kCurrent));
            fs::create_symlink(dotfile(), primary());
        }
        for (const auto& config : kRestorable) {
            restorable.push_back(backups.take(config));
            // Moves the clock on after each backup, so the two are taken at different times.
            clock->advance(60);
        }

        // The faults are switched on only now because the backups above go through the same file
        // operations. Set earlier, they would already act on the setup. Code 0 leaves links
        // working and serves as the control case.
        if (links.code != 0) {
            files->fail(FileOp::link, links.code);
        }
        // With the flagged renames refused as well, the store can rely neither on a link nor on an
        // atomic check for a taken name.
        if (links.noRenameFlags) {
            files->fail(FileOp::renameNoReplace, EINVAL);
            files->fail(FileOp::exchange, EINVAL);
        }
        // The executor only queues its tasks, so nothing the model hands off runs before settle.
        // The model gets no sync object; cloud merges are started on the coordinator below, over
        // the same store and backups.
        model = SettingsWindowModel::make(
            {.settings =
                 std::make_shared<SettingsStore>(store, std::make_shared<SettingsSnapshot>()),
             .status = std::make_shared<AppStatus>(),
             .diagnostics = nullptr,
             .updates = nullptr,
             .version = std::nullopt,
             .backups = backups,
             .sync = nullptr,
             .configStore = store,
             .chooseDirectory = {}},
            {.mainQueue = mainQueue,
             .executor = [this](std::function<void()> task) { work.push_back(std::move(task)); },
             .wallClock = clock,
             .locale = TimeLocale::enUS(),
             .utcOffsetSeconds = 0});
        coordinator = std::make_shared<CloudSyncCoordinator>(CloudSyncCoordinator::Collaborators{
            .local = store,
            .cloud = std::make_shared<Persistence::CloudConfigStore>(cloud, center),
            .backups = backups,
            .isEnabled = [] { return true; },
            .didMerge = [] {},
            .mainQueue = mainQueue,
            .notifications = center,
            .wallClock = clock,
            .clock = ticks});
    }

    fs::path primary() const { return support / "config.json"; }
    fs::path backupSlot() const { return support / "config.json.bak"; }
    fs::path dotfile() const { return temp.path() / "dots" / "config.json"; }

    /// Runs the model's handed-off work and the main queue until both are
    /// quiet.
    void settle() {
        // Tasks and the main queue can each give the other new work, so one pass over both is not
        // enough.
        while (!work.empty() || mainQueue->pending() > 0) {
            // The batch is moved out first, because a task may add to work while it runs, and
            // growing the vector would invalidate the loop over it.
            for (auto& task : std::exchange(work, {})) {
                task();
            }
            mainQueue->drain();
        }
    }
    std::string backupOutcome() const {
        const auto& outcome = model->backupOutcome.get();
        // The substitute text makes a silent operation fail the comparison with its success text
        // in a readable way.
        return outcome ? outcome->resolved() : "no outcome";
    }

    /// The `round`th operation of its kind, from `before`, what config.json
    /// holds now.
    Outcome run(Operation operation, int round, const Config& before) {
        const std::string tag = std::to_string(round);
        // Rounds count from 1 and the list from 0: round 1 restores Den, round 2 restores Den and
        // Loft. A third round would make at() throw.
        const auto index = static_cast<std::size_t>(round - 1);
        switch (operation) {
            case Operation::save: {
                Config next = before;
                // Numbers 11 and 12 for the two rounds stay clear of the groups 1 to 4 used in the
                // setup, so each save adds a new group.
                next.groups.push_back(
                    testing::namedGroup(static_cast<std::uint8_t>(10 + round), "Saved " + tag));
                return {.answer = answerOf([&] { store->save(next); }),
                        .success = "",
                        .file = next,
                        .namesOnly = false,
                        .rotates = true,
                        .datedBackup = std::nullopt};
            }
            case Operation::capture: {
                // A capture updates a group that exists: it keeps the identity of the first group
                // and changes its name.
                DisplayGroup captured = before.groups.front();
                captured.name = "Captured " + tag;
                Config next = before;
                next.groups.front() = captured;
                // The whole configuration is compared, so the expected modification time is worked
                // out as well. It uses the stored time and the same clock as the context below,
                // and the clock does not move in between.
                next.groups.front().modifiedAt =
                    DisplayGroup::stampAfter(before.groups.front().modifiedAt, clock->now());
                AppConfigContext capturing(store, std::nullopt, {}, {}, clock);
                return {.answer = answerOf([&] { capturing.save(captured); }),
                        .success = "",
                        .file = next,
                        .namesOnly = false,
                        .rotates = true,
                        .datedBackup = std::nullopt};
            }
            case Operation::backUpNow:
                // Leaves config.json and the slot beside it alone; the one trace is a dated backup
                // equal to the current state.
                model->backUpNow();
                settle();
                return {.answer = backupOutcome(),
                        .success = SettingsOutcomeText::backedUp().resolved(),
                        .file = before,
                        .namesOnly = false,
                        .rotates = false,
                        .datedBackup = before};
            case Operation::restore: {
                // Only the path carries a real value here; the date and the last field are
                // fillers.
                model->restore(ConfigBackup{restorable.at(index), Date{}, 0});
                settle();
                Config next = before;
                // Only the groups are replaced in the expected result. The state before the
                // restore must turn up twice: in the slot and in a new dated backup.
                next.groups = kRestorable.at(index).groups;
                return {.answer = backupOutcome(),
                        .success = SettingsOutcomeText::restored().resolved(),
                        .file = next,
                        .namesOnly = true,
                        .rotates = true,
                        .datedBackup = before};
            }
            case Operation::cloudMerge: {
                // The cloud copy is the local state plus one group, number 21 or 22, so there is
                // always something to merge and a save must follow.
                Config remote = before;
                remote.groups.push_back(
                    testing::namedGroup(static_cast<std::uint8_t>(20 + round), "Cloud " + tag));
                cloud->put(remote);
                coordinator->syncNow();
                // Read straight after syncNow, without settling, so the sync has to be finished by
                // then. No failure gives an empty string, which is the success value. The expected
                // file comes from the merge function itself, so this checks that the result is
                // stored, not the rules of merging.
                return {.answer = coordinator->failure().value_or(""),
                        .success = "",
                        .file = Persistence::ConfigMerge::merge(
                            before, Persistence::ConfigMerge::Shared(remote), clock->now()),
                        .namesOnly = false,
                        .rotates = true,
                        .datedBackup = before};
            }
        }
        // Each case returns, so only a value outside the enumeration gets here.
        throw std::logic_error("no such operation");
    }

    // Turns a PersistenceError into text for the comparison. Any other exception passes through
    // and fails the test as unexpected.
    static std::string answerOf(const std::function<void()>& operation) {
        try {
            operation();
            return "";
        } catch (const PersistenceError& error) {
            return error.description();
        }
    }

    // The order of these members matters: support is built from temp, the store from support and
    // files, and the backups from support, clock and files. Being first, the temporary folder is
    // also destroyed last.
    norvane::testing::TempFolder temp;
    fs::path support = temp.path() / "Norvane";
    std::shared_ptr<FaultyFileOperations> files = std::make_shared<FaultyFileOperations>();
    std::shared_ptr<ManualWallClock> clock = std::make_shared<ManualWallClock>(kStart);
    std::shared_ptr<Persistence::ConfigStore> store = std::make_shared<Persistence::ConfigStore>(
        support, Persistence::SchemaMigrator::standard(), files);
    // The lambda holds its own share of the clock, so the copies of this object given to the model
    // and the coordinator do not depend on the setup for it.
    ConfigBackupStore backups{support / ConfigBackupStore::folderName,
                              [c = clock] { return c->now(); }, files};
    std::vector<fs::path> restorable;
    std::shared_ptr<ManualMainQueue> mainQueue = std::make_shared<ManualMainQueue>();
    std::vector<std::function<void()>> work;
    std::shared_ptr<SettingsWindowModel> model;
    std::shared_ptr<testing::MemoryUbiquitousStore> cloud =
        std::make_shared<testing::MemoryUbiquitousStore>();
    std::shared_ptr<Platform::NotificationCenter> center =
        std::make_shared<Platform::NotificationCenter>();
    std::shared_ptr<ManualClock> ticks = std::make_shared<ManualClock>();
    std::shared_ptr<CloudSyncCoordinator> coordinator;
};

struct Row {
    Operation operation;
    LinkAnswer links;
    CurrentFile current;
};

/// Two operations of the row's kind, one after the other, each checked.
void checkTwoOperations(const Row& row) {
    // Both rounds use the same setup, so the second operation starts from the files the first one
    // left. That shows whether saving goes on working.
    RefusedLinksSetup s(row.current, row.links);
    const fs::path backupFolder = s.backups.directory();

    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round == 1 ? "first" : "second");
        const std::optional<Config> before = decoded(s.primary());
        // Must stop here when there is no configuration, because the value is read through the
        // optional below.
        ASSERT_TRUE(before);
        const std::string slotBefore = readBytes(s.backupSlot());
        const std::set<std::string> datedBefore = namesIn(backupFolder);
        // Gives each round a later time than the setup and the round before, so its backup and its
        // modification times are new ones.
        s.clock->advance(60);

        const Outcome outcome = s.run(row.operation, round, *before);

        EXPECT_EQ(outcome.answer, outcome.success);
        const std::optional<Config> file = decoded(s.primary());
        if (outcome.namesOnly) {
            EXPECT_EQ(groupNames(file), groupNames(outcome.file));
        } else {
            EXPECT_TRUE(file == outcome.file)
                << "config.json holds " << summary(file) << ", not " << summary(outcome.file);
        }

        EXPECT_TRUE(isPlainFile(s.backupSlot()));
        if (outcome.rotates) {
            const std::optional<Config> slot = decoded(s.backupSlot());
            // Both sides are decoded, so the slot is compared by content and not by how it was
            // encoded.
            EXPECT_TRUE(slot == before)
                << "config.json.bak holds " << summary(slot) << ", not " << summary(before);
        } else {
            // Without a rotation the slot must not be touched at all, so the raw bytes are
            // compared.
            EXPECT_EQ(readBytes(s.backupSlot()), slotBefore);
        }

        std::vector<std::string> taken;
        // Goes through all dated backups, not just the new one, so damage to an earlier backup is
        // noticed as well.
        for (const auto& name : namesIn(backupFolder)) {
            SCOPED_TRACE(name);
            const fs::path path = backupFolder / name;
            EXPECT_TRUE(name.starts_with("config-") && name.ends_with(".json"));
            EXPECT_TRUE(isPlainFile(path));
            EXPECT_TRUE(decoded(path)) << "no whole configuration";
            if (!datedBefore.contains(name)) {
                taken.push_back(name);
            }
        }
        if (outcome.datedBackup) {
            // Stops the check on a wrong count, as front() on an empty list is undefined.
            ASSERT_EQ(taken.size(), 1U) << "one dated backup taken";
            const std::optional<Config> dated = decoded(backupFolder / taken.front());
            EXPECT_TRUE(dated == outcome.datedBackup)
                << taken.front() << " holds " << summary(dated) << ", not "
                << summary(outcome.datedBackup);
        } else {
            EXPECT_EQ(taken, std::vector<std::string>{});
        }

        // Nothing hidden, nothing kept aside: the state was usable.
        EXPECT_EQ(namesIn(s.support),
                  (std::set<std::string>{"Backups", "config.json", "config.json.bak"}));
        if (row.current == CurrentFile::dotfilesLink) {
            // The store replaces the link, never the file it leads to.
            EXPECT_EQ(namesIn(s.dotfile().parent_path()), std::set<std::string>{"config.json"});
            // Still the content from the setup, even after the second round: neither save was
            // written through the link.
            EXPECT_TRUE(decoded(s.dotfile()) == kCurrent);
        }
    }
}

TEST(RefusedLinks, EveryOperationThatSavesStillSavesAndKeepsOnSaving) {
    // The first answer is the control, in which links work. The next four refuse a link with
    // different error codes, and the last one also takes away the flagged renames.
    const std::vector<LinkAnswer> answers = {
        {"links made", 0, false},  {"EXDEV", EXDEV, false},
        {"EPERM", EPERM, false},   {"ENOTSUP", ENOTSUP, false},
        {"EMLINK", EMLINK, false}, {"EPERM, renames without flags (EINVAL)", EPERM, true},
    };
    std::vector<Row> rows;
    for (const Operation operation : {Operation::save, Operation::capture, Operation::backUpNow,
                                      Operation::restore, Operation::cloudMerge}) {
        // Has to agree with the datedBackup that run gives for each operation.
        const bool takesDatedBackups =
            operation != Operation::save && operation != Operation::capture;
        for (const auto& links : answers) {
            // The case without flagged renames is tried only for operations that take a dated
            // backup. A save and a capture thus get 5 answers for 2 kinds of file, 10 rows each,
            // and the other three operations 12 rows each: 56 rows in all.
            if (links.noRenameFlags && !takesDatedBackups) {
                continue;
            }
            for (const CurrentFile current : {CurrentFile::regular, CurrentFile::dotfilesLink}) {
                rows.push_back({operation, links, current});
            }
        }
    }
    for (const auto& row : rows) {
        // All rows run inside one test, so this trace is what tells which combination failed.
        SCOPED_TRACE(std::string(nameOf(row.operation)) + ", " + row.links.name + ", config.json " +
                     (row.current == CurrentFile::regular ? "a plain file" : "a dotfiles link"));
        checkTwoOperations(row);
    }
}

}  // namespace refusedlinks
}  // namespace
}  // namespace norvane::Composition
