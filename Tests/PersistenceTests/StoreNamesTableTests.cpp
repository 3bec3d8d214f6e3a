#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <sstream>
#include <string>
#include <vector>

#include "CoreTypes/Errors/PersistenceError.hpp"
#include "CoreTypes/Logging/CaptureSink.hpp"
#include "CoreTypes/Support/RegularFile.hpp"
#include "FaultyFileOperations.hpp"
#include "Persistence/ConfigBackupStore.hpp"
#include "Persistence/ConfigStore.hpp"
#include "Persistence/WireConfig.hpp"
#include "PersistenceTestSupport.hpp"

// The store's names, by what each can be, walked row by row from the table
// in the architecture notes: each row has its case here, and each case its
// row, so that neither can change without the other.

using namespace norvane::CoreTypes;
using namespace norvane::Persistence;
using namespace norvane::Persistence::testing;
namespace fs = std::filesystem;

namespace {

/// 2026-12-13 08:34:56 UTC.
const Date kNamesNow = Date::fromUnixSeconds(1797150896);

/// What the regular file at `path` holds, read without blocking, so that a
/// fault that leaves a FIFO where a file belongs fails the case instead of
/// hanging it.
std::string contentsOf(const fs::path& path) {
    try {
        return readRegularFile(path, 1 << 20);
    } catch (const RegularFileError& e) {
        return "(" + e.description() + ")";
    }
}

/// The rows of the tables under "## The store's names", each as
/// "<name> / <what it is>", the name being its heading up to any " (".
std::vector<std::string> storeTableRows() {
    const fs::path notes =
        norvane::testing::fixturesDir().parent_path().parent_path() / "docs" / "ARCHITECTURE.md";
    std::istringstream text(readText(notes));
    std::vector<std::string> rows;
    std::string line;
    bool inSection = false;
    std::string name;
    while (std::getline(text, line)) {
        if (line.starts_with("## ")) {
            inSection = line == "## The store's names";
            continue;
        }
        if (!inSection) {
            continue;
        }
        if (line.starts_with("### ")) {
            name = line.substr(4, line.find(" (") == std::string::npos ? std::string::npos
                                                                         : line.find(" (") - 4);
            std::erase(name, '`');
            continue;
        }
        if (!line.starts_with("| ") || name.empty()) {
            continue;
        }
        const std::string first = line.substr(2, line.find(" |", 2) - 2);
        if (first == "What it is") {
            continue;
        }
        rows.push_back(name + " / " + first);
    }
    return rows;
}

/// One case's folder: the support folder with its store and backups over
/// file operations that can be made to fail, and a folder beside it that
/// links lead into.
class NamesScene {
public:
    NamesScene() { fs::create_directories(elsewhere); }

    fs::path primary() const { return folder / "config.json"; }
    fs::path backup() const { return folder / "config.json.bak"; }
    fs::path backups() const { return folder / "Backups"; }

    ConfigStore& store() {
        if (!store_) {
            store_.emplace(folder, SchemaMigrator::standard(), files);
        }
        return *store_;
    }
    /// Another launch's store over the same folder: it sweeps first.
    ConfigStore anotherStore() const {
        return ConfigStore(folder, SchemaMigrator::standard(), files);
    }
    ConfigBackupStore backupStore() {
        return ConfigBackupStore(backups(), [this] { return clock.now(); }, files);
    }

    void put(const fs::path& path, const Config& config) const {
        writeText(path, WireConfig::encodeFile(config));
    }
    Config decoded(const fs::path& path) const { return WireConfig::decodeFile(contentsOf(path)); }

    /// `path` a symbolic link to a new file of `bytes` beside the folder.
    fs::path linkToRegular(const fs::path& path, std::string_view bytes) const {
        const fs::path target = elsewhere / ("target-of-" + path.filename().string());
        writeText(target, bytes);
        fs::create_directories(path.parent_path());
        fs::create_symlink(target, path);
        return target;
    }
    /// `path` a symbolic link into a folder that is not there.
    fs::path linkAway(const fs::path& path) const {
        const fs::path target = temp.path() / "away" / path.filename();
        fs::create_directories(path.parent_path());
        fs::create_symlink(target, path);
        return target;
    }
    /// `path` a symbolic link to a FIFO, which no reader must wait on.
    fs::path linkToFifo(const fs::path& path) const {
        const fs::path target = elsewhere / ("fifo-for-" + path.filename().string());
        EXPECT_EQ(::mkfifo(target.c_str(), 0600), 0);
        fs::create_directories(path.parent_path());
        fs::create_symlink(target, path);
        return target;
    }
    /// `path` a file of `bytes` that the user cannot read: mode 0, and, since
    /// root reads it all the same, a read of it fails as it would.
    void unreadable(const fs::path& path, std::string_view bytes) const {
        writeText(path, bytes);
        fs::permissions(path, fs::perms::none);
        files->fail(FileOp::read, EACCES, path.filename().string());
        files->fail(FileOp::copy, EACCES, path.filename().string());
    }
    /// As on exFAT or a FUSE file system without hard links.
    void refuseLinks() const { files->fail(FileOp::link, EPERM); }

    std::string saveFailure(const Config& config) {
        return norvane::Persistence::testing::saveFailure(store(), config);
    }
    PersistenceError loadFailure() { return norvane::Persistence::testing::loadFailure(store()); }
    /// The names in the folder that start with `prefix`.
    std::set<std::string> namesStartingWith(const fs::path& in, std::string_view prefix) const {
        std::set<std::string> names;
        for (const auto& name : namesIn(in)) {
            if (name.starts_with(prefix)) {
                names.insert(name);
            }
        }
        return names;
    }
    /// Whether `op` was called on a name that starts with `prefix`.
    bool calledOn(FileOp op, std::string_view prefix) const {
        const auto calls = files->calls();
        return std::any_of(calls.begin(), calls.end(), [&](const auto& call) {
            return call.op == op && call.path.filename().string().starts_with(prefix);
        });
    }
    /// No hidden file is left in the folder or among the backups.
    void expectNothingHidden() const {
        EXPECT_EQ(namesStartingWith(folder, "."), std::set<std::string>{});
        EXPECT_EQ(namesStartingWith(backups(), "."), std::set<std::string>{});
    }

    TempFolder temp;
    fs::path folder = temp.path() / "Norvane";
    fs::path elsewhere = temp.path() / "elsewhere";
    std::shared_ptr<FaultyFileOperations> files = std::make_shared<FaultyFileOperations>();
    ManualWallClock clock{kNamesNow.adding(0.5)};
    ScopedLogCapture capture;

private:
    std::optional<ConfigStore> store_;
};

bool isPlainFileAt(const fs::path& path) {
    return fs::is_regular_file(fs::symlink_status(path));
}

std::uint64_t inodeAt(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_ino;
}

const std::string kNotJson = "not json";

using RowCase = std::function<void(NamesScene&)>;

// MARK: config.json

void currentRegular(NamesScene& s) {
    // Load: used; unusable, recovered from the backup.
    s.put(s.primary(), taggedConfig(1));
    EXPECT_EQ(s.store().load().config, taggedConfig(1));
    // Rotate: hard-linked into the backup slot; replace: renamed over.
    const auto inode = inodeAt(s.primary());
    s.store().save(taggedConfig(2));
    EXPECT_EQ(inodeAt(s.backup()), inode);
    EXPECT_EQ(s.decoded(s.primary()), taggedConfig(2));

    // Unusable: recovered from, kept aside, and not rotated.
    writeText(s.primary(), kNotJson);
    const auto outcome = s.store().load();
    EXPECT_EQ(outcome.config, taggedConfig(1));
    EXPECT_EQ(outcome.recoveryNote,
              "The config file is unusable (not valid JSON). Recovered from the backup.");
    const auto unusable = inodeAt(s.primary());
    s.store().save(taggedConfig(3));
    EXPECT_EQ(s.decoded(s.backup()), taggedConfig(1));
    const auto aside = s.namesStartingWith(s.folder, "config.json.unusable-");
    ASSERT_EQ(aside.size(), 1U);
    EXPECT_EQ(inodeAt(s.folder / *aside.begin()), unusable);
    EXPECT_EQ(contentsOf(s.folder / *aside.begin()), kNotJson);

    // Of a newer schema: never replaced.
    writeText(s.primary(), R"({"schemaVersion":9})");
    EXPECT_EQ(s.saveFailure(taggedConfig(4)),
              "config.json has schema version 9, newer than the 4 this version writes; it is "
              "left as it is");
    EXPECT_EQ(contentsOf(s.primary()), R"({"schemaVersion":9})");
}

void currentLinked(NamesScene& s) {
    for (const bool linksRefused : {false, true}) {
        SCOPED_TRACE(linksRefused ? "links refused" : "links made");
        NamesScene fresh;
        const std::string held = WireConfig::encodeFile(taggedConfig(1));
        const fs::path target = fresh.linkToRegular(fresh.primary(), held);
        if (linksRefused) {
            fresh.refuseLinks();
        }
        EXPECT_EQ(fresh.store().load().config, taggedConfig(1));
        fresh.store().save(taggedConfig(2));
        ASSERT_TRUE(isPlainFileAt(fresh.backup()));
        EXPECT_EQ(contentsOf(fresh.backup()), held);
        EXPECT_EQ(inodeAt(fresh.backup()) == inodeAt(target), !linksRefused);
        EXPECT_TRUE(isPlainFileAt(fresh.primary()));
        EXPECT_EQ(fresh.decoded(fresh.primary()), taggedConfig(2));
        EXPECT_EQ(contentsOf(target), held) << "the link's file is left as it was";
        fresh.expectNothingHidden();
    }

    // An unusable target: nothing kept aside, nothing rotated.
    const fs::path target = s.linkToRegular(s.primary(), kNotJson);
    s.put(s.backup(), taggedConfig(5));
    s.store().save(taggedConfig(6));
    EXPECT_EQ(contentsOf(target), kNotJson);
    EXPECT_EQ(s.decoded(s.backup()), taggedConfig(5));
    EXPECT_EQ(namesIn(s.folder), (std::set<std::string>{"config.json", "config.json.bak"}));
}

void currentLinkAway(NamesScene& s) {
    s.put(s.backup(), taggedConfig(2));
    const fs::path target = s.linkAway(s.primary());
    const auto outcome = s.store().load();
    EXPECT_EQ(outcome.config, taggedConfig(2));
    EXPECT_EQ(outcome.recoveryNote,
              "The config file could not be read. Recovered from the backup.");
    const auto before = snapshot(s.folder);
    const std::string reason = "config.json could not be read: No such file or directory (a "
                               "link to " +
                               target.string() + ")";
    EXPECT_EQ(s.saveFailure(taggedConfig(3)), reason);
    try {
        (void)s.store().update([](Config& config) { config.groups.clear(); });
        ADD_FAILURE() << "updated";
    } catch (const PersistenceError& e) {
        EXPECT_EQ(e, PersistenceError::writeFailed(reason));
    }
    EXPECT_EQ(snapshot(s.folder), before);
    EXPECT_EQ(fs::read_symlink(s.primary()), target);
}

void currentLinkToNoRegularFile(NamesScene& s) {
    s.put(s.backup(), taggedConfig(2));
    const fs::path fifo = s.linkToFifo(s.primary());
    const auto outcome = s.store().load();
    EXPECT_EQ(outcome.config, taggedConfig(2));
    EXPECT_EQ(outcome.recoveryNote,
              "The config file could not be read. Recovered from the backup.");
    s.store().save(taggedConfig(3));
    EXPECT_TRUE(isPlainFileAt(s.primary()));
    EXPECT_EQ(s.decoded(s.primary()), taggedConfig(3));
    EXPECT_EQ(s.decoded(s.backup()), taggedConfig(2)) << "the backup keeps its state";
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_EQ(namesIn(s.folder), (std::set<std::string>{"config.json", "config.json.bak"}));
}

void currentUnreadable(NamesScene& s) {
    s.put(s.backup(), taggedConfig(2));
    s.unreadable(s.primary(), WireConfig::encodeFile(taggedConfig(1)));
    const auto outcome = s.store().load();
    EXPECT_EQ(outcome.config, taggedConfig(2));
    EXPECT_EQ(outcome.recoveryNote,
              "The config file could not be read. Recovered from the backup.");
    EXPECT_EQ(s.saveFailure(taggedConfig(3)), "config.json could not be read: Permission denied");
    EXPECT_EQ(namesIn(s.folder), (std::set<std::string>{"config.json", "config.json.bak"}));
    EXPECT_EQ(s.decoded(s.backup()), taggedConfig(2));
    // Readable again: saves go on.
    fs::permissions(s.primary(), fs::perms::owner_read | fs::perms::owner_write);
    s.files->clearFailures();
    s.store().save(taggedConfig(3));
    EXPECT_EQ(s.decoded(s.backup()), taggedConfig(1));
}

void currentWithoutLinks(NamesScene& s) {
    s.refuseLinks();
    s.put(s.primary(), taggedConfig(1));
    EXPECT_EQ(s.store().load().config, taggedConfig(1));
    // The staged copy is held until it has its name: another launch's sweep
    // at that moment leaves it.
    s.files->before(FileOp::rename, "config.json.bak", [&] {
        EXPECT_EQ(s.namesStartingWith(s.folder, ".config.json.bak.tmp-").size(), 1U);
        (void)s.anotherStore().load();
        EXPECT_EQ(s.namesStartingWith(s.folder, ".config.json.bak.tmp-").size(), 1U);
    });
    s.store().save(taggedConfig(2));
    EXPECT_TRUE(s.calledOn(FileOp::copy, ".config.json.bak.tmp-"));
    EXPECT_EQ(s.decoded(s.primary()), taggedConfig(2));
    EXPECT_EQ(s.decoded(s.backup()), taggedConfig(1));
    s.expectNothingHidden();

    // Kept aside as a copy.
    writeText(s.primary(), kNotJson);
    s.store().save(taggedConfig(3));
    const auto aside = s.namesStartingWith(s.folder, "config.json.unusable-");
    ASSERT_EQ(aside.size(), 1U);
    EXPECT_EQ(contentsOf(s.folder / *aside.begin()), kNotJson);
    EXPECT_EQ(s.decoded(s.backup()), taggedConfig(1));
    EXPECT_EQ(s.decoded(s.primary()), taggedConfig(3));
    s.expectNothingHidden();
}

// MARK: config.json.bak

void backupRegular(NamesScene& s) {
    // Read only where the current file cannot be used.
    s.put(s.primary(), taggedConfig(1));
    s.put(s.backup(), taggedConfig(2));
    EXPECT_EQ(s.store().load().config, taggedConfig(1));
    EXPECT_FALSE(s.files->called(FileOp::read, "config.json.bak"));
    fs::remove(s.primary());
    EXPECT_EQ(s.store().load().config, taggedConfig(2));

    // Replaced by the rotation of a current file that holds a state.
    s.put(s.primary(), taggedConfig(1));
    s.store().save(taggedConfig(3));
    EXPECT_EQ(s.decoded(s.backup()), taggedConfig(1));

    // Unusable or newer: kept aside before it is replaced.
    int saved = 3;
    for (const std::string& kept : {std::string("garbage"), std::string(R"({"schemaVersion":9})")}) {
        SCOPED_TRACE(kept);
        writeText(s.backup(), kept);
        s.store().save(taggedConfig(saved + 1));
        const auto aside = s.namesStartingWith(
            s.folder, kept == "garbage" ? "config.json.bak.unusable-" : "config.json.bak.newer-");
        ASSERT_EQ(aside.size(), 1U);
        EXPECT_EQ(contentsOf(s.folder / *aside.begin()), kept);
        EXPECT_EQ(s.decoded(s.backup()), taggedConfig(saved));
        ++saved;
    }
}

void backupLinked(NamesScene& s) {
    const std::string held = WireConfig::encodeFile(taggedConfig(2));
    const fs::path target = s.linkToRegular(s.backup(), held);
    const auto outcome = s.store().load();
    EXPECT_EQ(outcome.config, taggedConfig(2));
    EXPECT_EQ(outcome.recoveryNote, "The config file is missing. Recovered from the backup.");

    s.put(s.primary(), taggedConfig(1));
    const auto readsBefore = s.files->calls().size();
    s.store().save(taggedConfig(3));
    const auto calls = s.files->calls();
    EXPECT_TRUE(std::none_of(calls.begin() + static_cast<std::ptrdiff_t>(readsBefore), calls.end(),
                             [](const auto& call) {
                                 return call.op == FileOp::read &&
                                        call.path.filename() == "config.json.bak";
                             }))
        << "a link in the backup slot is not read";
    EXPECT_TRUE(isPlainFileAt(s.backup()));
    EXPECT_EQ(s.decoded(s.backup()), taggedConfig(1));
    EXPECT_EQ(contentsOf(target), held);
    EXPECT_EQ(namesIn(s.folder), (std::set<std::string>{"config.json", "config.json.bak"}));
}

/// A backup slot the load cannot use where it needs it, which a rotation
/// replaces all the same.
void backupReplacedThoughUnloadable(NamesScene& s, const std::string& why) {
    EXPECT_EQ(s.loadFailure(), PersistenceError::unreadable("config.json.bak: " + why));
    s.put(s.primary(), taggedConfig(1));
    s.store().save(taggedConfig(3));
    EXPECT_TRUE(isPlainFileAt(s.backup()));
    EXPECT_EQ(s.decoded(s.backup()), taggedConfig(1));
    EXPECT_EQ(namesIn(s.folder), (std::set<std::string>{"config.json", "config.json.bak"}));
}

void backupLinkAway(NamesScene& s) {
    const fs::path target = s.linkAway(s.backup());
    backupReplacedThoughUnloadable(s, "No such file or directory (a link to " + target.string() +
                                          ")");
}

void backupLinkToNoRegularFile(NamesScene& s) {
    const fs::path fifo = s.linkToFifo(s.backup());
    backupReplacedThoughUnloadable(s, "not a regular file");
    EXPECT_TRUE(fs::is_fifo(fifo));
}

void backupUnreadable(NamesScene& s) {
    s.unreadable(s.backup(), WireConfig::encodeFile(taggedConfig(2)));
    EXPECT_EQ(s.loadFailure(), PersistenceError::unreadable("config.json.bak: Permission denied"));
    s.put(s.primary(), taggedConfig(1));
    const std::string current = contentsOf(s.primary());
    EXPECT_EQ(s.saveFailure(taggedConfig(3)),
              "config.json.bak could not be read: Permission denied");
    EXPECT_EQ(contentsOf(s.primary()), current);
    EXPECT_EQ(namesIn(s.folder), (std::set<std::string>{"config.json", "config.json.bak"}));
}

void backupWithoutLinks(NamesScene& s) {
    s.refuseLinks();
    s.put(s.primary(), taggedConfig(1));
    writeText(s.backup(), "garbage");
    s.store().save(taggedConfig(2));
    EXPECT_EQ(s.decoded(s.backup()), taggedConfig(1));
    const auto aside = s.namesStartingWith(s.folder, "config.json.bak.unusable-");
    ASSERT_EQ(aside.size(), 1U);
    EXPECT_EQ(contentsOf(s.folder / *aside.begin()), "garbage");
    s.store().save(taggedConfig(3));
    EXPECT_EQ(s.decoded(s.backup()), taggedConfig(2));
    s.expectNothingHidden();
}

// MARK: A file kept aside

/// What is kept aside where its first name is taken by what `occupy` puts
/// there: the next name, and what was there left as it was.
void keptBeside(NamesScene& s, const std::function<void(const fs::path&)>& occupy) {
    const fs::path first = s.folder / "config.json.unusable-2026-12-13T083456Z";
    writeText(s.primary(), kNotJson);
    const struct timespec times[2] = {{0, UTIME_OMIT}, {1797150896, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, s.primary().c_str(), times, 0), 0);
    occupy(first);
    const auto status = fs::symlink_status(first);
    const auto kept = s.folder / (first.filename().string() + "-2");

    s.store().save(taggedConfig(1));
    EXPECT_TRUE(isPlainFileAt(kept));
    EXPECT_EQ(contentsOf(kept), kNotJson);
    EXPECT_EQ(fs::symlink_status(first).type(), status.type());
    EXPECT_EQ(fs::symlink_status(first).permissions(), status.permissions());
    EXPECT_EQ(s.decoded(s.primary()), taggedConfig(1));
}

void asideRegular(NamesScene& s) {
    keptBeside(s, [](const fs::path& first) { writeText(first, "kept before"); });
    EXPECT_EQ(contentsOf(s.folder / "config.json.unusable-2026-12-13T083456Z"), "kept before");
    EXPECT_TRUE(s.calledOn(FileOp::link, "config.json.unusable-"));
    EXPECT_FALSE(s.calledOn(FileOp::copy, "config.json.unusable-"));
}

void asideLinked(NamesScene& s) {
    fs::path target;
    keptBeside(s, [&](const fs::path& first) { target = s.linkToRegular(first, "theirs"); });
    EXPECT_EQ(contentsOf(target), "theirs");
}

void asideLinkAway(NamesScene& s) {
    keptBeside(s, [&](const fs::path& first) { (void)s.linkAway(first); });
}

void asideLinkToNoRegularFile(NamesScene& s) {
    keptBeside(s, [&](const fs::path& first) { (void)s.linkToFifo(first); });
}

void asideUnreadable(NamesScene& s) {
    keptBeside(s, [&](const fs::path& first) { s.unreadable(first, "kept before"); });
}

void asideWithoutLinks(NamesScene& s) {
    s.refuseLinks();
    writeText(s.primary(), kNotJson);
    const auto unusable = inodeAt(s.primary());
    s.store().save(taggedConfig(1));
    const auto aside = s.namesStartingWith(s.folder, "config.json.unusable-");
    ASSERT_EQ(aside.size(), 1U);
    EXPECT_TRUE(isPlainFileAt(s.folder / *aside.begin()));
    EXPECT_NE(inodeAt(s.folder / *aside.begin()), unusable) << "a copy";
    EXPECT_EQ(contentsOf(s.folder / *aside.begin()), kNotJson);
    s.expectNothingHidden();

    // Made under a hidden name, never at its own: a copy cut short there is
    // a leftover that the next launch's sweep removes.
    const auto calls = s.files->calls();
    const auto copy = std::find_if(calls.begin(), calls.end(),
                                   [](const auto& call) { return call.op == FileOp::copy; });
    ASSERT_NE(copy, calls.end());
    EXPECT_TRUE(copy->path.filename().string().starts_with(".config.json.bak.tmp-"))
        << copy->path;
    EXPECT_FALSE(s.calledOn(FileOp::copy, "config.json.unusable-"));
    writeText(copy->path, "half");
    (void)s.anotherStore().load();
    EXPECT_FALSE(fs::exists(copy->path));
}

// MARK: A dated backup

const std::string kTakenThisSecond = "config-2026-12-13T083456Z.json";
const std::string kTakenNextSecond = "config-2026-12-13T083457Z.json";

/// Twenty backups dated after now, so that the next take prunes the one
/// that `name` gives the oldest date.
void twentyNewer(NamesScene& s) {
    for (int i = 0; i < 20; ++i) {
        s.put(s.backups() / ConfigBackupStore::fileName(kNamesNow.adding(3600.0 * (i + 1))),
              taggedConfig(20 + i));
    }
}

/// A take while `kTakenThisSecond` is what `occupy` makes of it: the next
/// second, with the name left as it was; then whether a prune that would
/// take the oldest listed takes it.
void takenBeside(NamesScene& s, const std::function<void(const fs::path&)>& occupy, bool pruned) {
    const fs::path first = s.backups() / kTakenThisSecond;
    fs::create_directories(s.backups());
    occupy(first);
    const auto status = fs::symlink_status(first);
    const fs::path taken = s.backupStore().take(taggedConfig(1));
    EXPECT_EQ(taken.filename(), kTakenNextSecond);
    EXPECT_EQ(s.backupStore().read(taken), taggedConfig(1));
    EXPECT_EQ(fs::symlink_status(first).type(), status.type());

    twentyNewer(s);
    s.clock.set(kNamesNow.adding(-3600));
    (void)s.backupStore().take(taggedConfig(2));
    EXPECT_EQ(fs::exists(fs::symlink_status(first)), !pruned);
    s.expectNothingHidden();
}

std::vector<std::string> listedBackupNames(NamesScene& s) {
    std::vector<std::string> names;
    for (const auto& backup : s.backupStore().list()) {
        names.push_back(backup.url.filename().string());
    }
    return names;
}

void datedRegular(NamesScene& s) {
    takenBeside(
        s, [&](const fs::path& first) { s.put(first, taggedConfig(9, 3)); }, /*pruned=*/true);
    EXPECT_FALSE(s.calledOn(FileOp::renameNoReplace, "config-"));

    NamesScene fresh;
    const fs::path url = fresh.backupStore().take(taggedConfig(1, 2));
    EXPECT_EQ(fresh.backupStore().list(),
              (std::vector<ConfigBackup>{{url, kNamesNow, 2}}));
    EXPECT_EQ(fresh.backupStore().read(url), taggedConfig(1, 2));
    // Flushed before it is named.
    std::vector<FileOp> order;
    for (const auto& call : fresh.files->calls()) {
        if (call.op == FileOp::flush || call.op == FileOp::link) {
            order.push_back(call.op);
        }
    }
    EXPECT_EQ(order, (std::vector<FileOp>{FileOp::flush, FileOp::link}));
}

void datedLinked(NamesScene& s) {
    fs::path target;
    takenBeside(
        s,
        [&](const fs::path& first) {
            target = s.linkToRegular(first, WireConfig::encodeFile(taggedConfig(7)));
            // Listed and restored from through the link.
            EXPECT_EQ(listedBackupNames(s), std::vector<std::string>{kTakenThisSecond});
            EXPECT_EQ(s.backupStore().read(first), taggedConfig(7));
        },
        /*pruned=*/true);
    EXPECT_EQ(WireConfig::decodeFile(contentsOf(target)), taggedConfig(7));
}

/// A name the list leaves out, and a restore refuses with `why`.
void leftOut(NamesScene& s, const std::function<void(const fs::path&)>& occupy, const std::string& why) {
    takenBeside(
        s,
        [&](const fs::path& first) {
            occupy(first);
            EXPECT_EQ(listedBackupNames(s), std::vector<std::string>{});
            if (!why.empty()) {
                try {
                    (void)s.backupStore().read(first);
                    ADD_FAILURE() << "restored";
                } catch (const PersistenceError& e) {
                    EXPECT_EQ(e, PersistenceError::unreadable(kTakenThisSecond + ": " + why));
                }
            }
        },
        /*pruned=*/false);
}

void datedLinkAway(NamesScene& s) {
    leftOut(s, [&](const fs::path& first) { (void)s.linkAway(first); }, "");
}

void datedLinkToNoRegularFile(NamesScene& s) {
    leftOut(s, [&](const fs::path& first) { (void)s.linkToFifo(first); }, "not a regular file");
}

void datedUnreadable(NamesScene& s) {
    leftOut(
        s,
        [&](const fs::path& first) {
            s.unreadable(first, WireConfig::encodeFile(taggedConfig(7)));
        },
        "Permission denied");
}

void datedWithoutLinks(NamesScene& s) {
    struct Way {
        const char* what;
        bool renameRefusesNoReplace;
    };
    for (const Way way : {Way{"a rename that refuses a taken name", false},
                          Way{"a plain rename after a look", true}}) {
        SCOPED_TRACE(way.what);
        NamesScene fresh;
        fresh.refuseLinks();
        if (way.renameRefusesNoReplace) {
            fresh.files->fail(FileOp::renameNoReplace, EINVAL);
        }
        const fs::path first = fresh.backupStore().take(taggedConfig(1));
        const fs::path second = fresh.backupStore().take(taggedConfig(2, 2));
        EXPECT_EQ(first.filename(), kTakenThisSecond);
        EXPECT_EQ(second.filename(), kTakenNextSecond);
        EXPECT_EQ(fresh.backupStore().read(first), taggedConfig(1));
        EXPECT_EQ(fresh.backupStore().read(second), taggedConfig(2, 2));
        EXPECT_EQ(fresh.calledOn(FileOp::rename, "config-"), way.renameRefusesNoReplace);
        EXPECT_FALSE(fresh.calledOn(FileOp::create, "config-")) << "nothing made at the name";
        fresh.expectNothingHidden();
        // Listed and pruned as ever.
        twentyNewer(fresh);
        (void)fresh.backupStore().take(taggedConfig(3));
        EXPECT_EQ(fresh.backupStore().list().size(), ConfigBackupStore::generations);
        EXPECT_FALSE(fs::exists(first));
    }
    (void)s;
}

// MARK: A temporary file

/// A leftover of a write cut short, named as the store names them.
fs::path leftoverName(std::string_view prefix, const fs::path& in) {
    return in / (std::string(prefix) + Uuid::random().string());
}

void temporaryRegular(NamesScene& s) {
    // Each write makes a new name, held while it is open: another launch's
    // sweep at that moment leaves it.
    s.put(s.primary(), taggedConfig(1));
    s.files->before(FileOp::rename, "config.json", [&] {
        EXPECT_EQ(s.namesStartingWith(s.folder, ".config.json.tmp-").size(), 1U);
        (void)s.anotherStore().load();
        EXPECT_EQ(s.namesStartingWith(s.folder, ".config.json.tmp-").size(), 1U);
    });
    s.store().save(taggedConfig(2));
    s.store().save(taggedConfig(3));
    std::set<std::string> made;
    for (const auto& call : s.files->calls()) {
        if (call.op == FileOp::create && call.path.filename().string().starts_with(".config")) {
            EXPECT_TRUE(made.insert(call.path.filename().string()).second);
        }
    }
    EXPECT_EQ(made.size(), 2U);

    // Swept: the leftovers, but a staged backup name that is still the live
    // config.json, which a save may be about to rename.
    NamesScene swept;
    swept.put(swept.primary(), taggedConfig(1));
    const fs::path cutShort = leftoverName(".config.json.tmp-", swept.folder);
    const fs::path staleStage = leftoverName(".config.json.bak.tmp-", swept.folder);
    const fs::path liveStage = leftoverName(".config.json.bak.tmp-", swept.folder);
    const fs::path backupTake =
        leftoverName(ConfigBackupStore::temporaryPrefix, swept.backups());
    writeText(cutShort, "half");
    writeText(staleStage, "an older file");
    fs::create_hard_link(swept.primary(), liveStage);
    writeText(backupTake, "half");
    (void)swept.store().load();
    swept.backupStore().sweepLeftovers();
    EXPECT_FALSE(fs::exists(cutShort));
    EXPECT_FALSE(fs::exists(staleStage));
    EXPECT_TRUE(fs::exists(liveStage));
    EXPECT_FALSE(fs::exists(backupTake));
}

/// A leftover's name that `occupy` makes a link: removed unopened, its
/// target left as it was, in the folder and among the backups.
void sweptAsAName(NamesScene& s, const std::function<fs::path(const fs::path&)>& occupy) {
    const fs::path inFolder = leftoverName(".config.json.tmp-", s.folder);
    const fs::path inBackups =
        leftoverName(ConfigBackupStore::temporaryPrefix, s.backups());
    const fs::path target = occupy(inFolder);
    (void)occupy(inBackups);
    const auto targetStatus = fs::symlink_status(target);
    (void)s.store().load();
    s.backupStore().sweepLeftovers();
    EXPECT_FALSE(fs::exists(fs::symlink_status(inFolder)));
    EXPECT_FALSE(fs::exists(fs::symlink_status(inBackups)));
    EXPECT_EQ(fs::symlink_status(target).type(), targetStatus.type());
    // Never followed by a write either.
    s.store().save(taggedConfig(1));
    EXPECT_EQ(fs::symlink_status(target).type(), targetStatus.type());
}

void temporaryLinked(NamesScene& s) {
    sweptAsAName(s, [&](const fs::path& name) { return s.linkToRegular(name, "theirs"); });
    EXPECT_EQ(s.namesStartingWith(s.elsewhere, "target-of-").size(), 2U);
}

void temporaryLinkAway(NamesScene& s) {
    sweptAsAName(s, [&](const fs::path& name) { return s.linkAway(name); });
}

void temporaryLinkToNoRegularFile(NamesScene& s) {
    sweptAsAName(s, [&](const fs::path& name) { return s.linkToFifo(name); });
}

void temporaryUnreadable(NamesScene& s) {
    const fs::path cutShort = leftoverName(".config.json.tmp-", s.folder);
    writeText(cutShort, "half");
    fs::permissions(cutShort, fs::perms::none);
    // Where root could open it all the same, the look fails as it would.
    s.files->fail(FileOp::remove, EACCES, cutShort.filename().string());
    (void)s.store().load();
    EXPECT_TRUE(fs::exists(cutShort));
    EXPECT_TRUE(s.capture->contains("persistence", LogLevel::error,
                                    "Could not remove the leftover " +
                                        cutShort.filename().string() + ": Permission denied"));
    // The next launch's sweep, once it can look.
    fs::permissions(cutShort, fs::perms::owner_read | fs::perms::owner_write);
    s.files->clearFailures();
    (void)s.anotherStore().load();
    EXPECT_FALSE(fs::exists(cutShort));
}

void temporaryWithoutLinks(NamesScene& s) {
    // The staged copy is held until it has its name (see the config.json
    // row), and none is left once it has.
    currentWithoutLinks(s);
    EXPECT_TRUE(s.calledOn(FileOp::copy, ".config.json.bak.tmp-"));
}

const std::map<std::string, RowCase>& rowCases() {
    static const std::map<std::string, RowCase> table = {
        {"config.json / a regular file", currentRegular},
        {"config.json / a link to a regular file", currentLinked},
        {"config.json / a link whose target is away", currentLinkAway},
        {"config.json / a link to what is no regular file", currentLinkToNoRegularFile},
        {"config.json / a file the user cannot read", currentUnreadable},
        {"config.json / on a file system that refuses links", currentWithoutLinks},
        {"config.json.bak / a regular file", backupRegular},
        {"config.json.bak / a link to a regular file", backupLinked},
        {"config.json.bak / a link whose target is away", backupLinkAway},
        {"config.json.bak / a link to what is no regular file", backupLinkToNoRegularFile},
        {"config.json.bak / a file the user cannot read", backupUnreadable},
        {"config.json.bak / on a file system that refuses links", backupWithoutLinks},
        {"A file kept aside / a regular file", asideRegular},
        {"A file kept aside / a link to a regular file", asideLinked},
        {"A file kept aside / a link whose target is away", asideLinkAway},
        {"A file kept aside / a link to what is no regular file", asideLinkToNoRegularFile},
        {"A file kept aside / a file the user cannot read", asideUnreadable},
        {"A file kept aside / on a file system that refuses links", asideWithoutLinks},
        {"A dated backup / a regular file", datedRegular},
        {"A dated backup / a link to a regular file", datedLinked},
        {"A dated backup / a link whose target is away", datedLinkAway},
        {"A dated backup / a link to what is no regular file", datedLinkToNoRegularFile},
        {"A dated backup / a file the user cannot read", datedUnreadable},
        {"A dated backup / on a file system that refuses links", datedWithoutLinks},
        {"A temporary file / a regular file", temporaryRegular},
        {"A temporary file / a link to a regular file", temporaryLinked},
        {"A temporary file / a link whose target is away", temporaryLinkAway},
        {"A temporary file / a link to what is no regular file", temporaryLinkToNoRegularFile},
        {"A temporary file / a file the user cannot read", temporaryUnreadable},
        {"A temporary file / on a file system that refuses links", temporaryWithoutLinks},
    };
    return table;
}

}  // namespace

TEST(TheStoresNames, EachRowOfTheTableHoldsAndHasItsCase) {
    const auto rows = storeTableRows();
    ASSERT_FALSE(rows.empty()) << "no table under \"## The store's names\"";
    std::set<std::string> seen;
    for (const auto& row : rows) {
        SCOPED_TRACE(row);
        seen.insert(row);
        const auto found = rowCases().find(row);
        if (found == rowCases().end()) {
            ADD_FAILURE() << "no case for the row \"" << row << "\"";
            continue;
        }
        try {
            NamesScene scene;
            found->second(scene);
        } catch (const std::exception& e) {
            ADD_FAILURE() << "threw: " << e.what();
        }
    }
    for (const auto& [row, run] : rowCases()) {
        EXPECT_TRUE(seen.contains(row)) << "no row for the case \"" << row << "\"";
    }
}
