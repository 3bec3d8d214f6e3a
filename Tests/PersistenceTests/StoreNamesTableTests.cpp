/*
 * Parses the rows of the tables in the architecture notes, then runs for each row the function
 * registered under its name. The function gets a fresh scene, claims the row's cells as text and
 * shows them with real files, reading back names, contents, inodes and the recorded file
 * operations. The test at the end compares claims and cells in both directions, and also the
 * registered cases with the rows it met. A scene keeps one store, made on first use, together with
 * its injected failures, clock, log capture and claims, so the order of steps within a case
 * matters: each step starts from the files the last one left.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "CoreTypes/Errors/PersistenceError.hpp"
#include "CoreTypes/Logging/CaptureSink.hpp"
#include "CoreTypes/Support/RegularFile.hpp"
#include "FaultyFileOperations.hpp"
#include "Persistence/ConfigBackupStore.hpp"
#include "Persistence/ConfigStore.hpp"
#include "Persistence/WireConfig.hpp"
#include "PersistenceTestSupport.hpp"

// The store's names, by what each can be, walked cell by cell from the
// tables in the architecture notes: each row has its case here, and each
// case its row, and a case claims each cell of its row word for word beside
// the checks that show it. A cell changed, added or dropped in the notes
// fails its row until its case changes with it, and a case whose checks no
// longer hold fails too.

using namespace norvane::CoreTypes;
using namespace norvane::Persistence;
using namespace norvane::Persistence::testing;
namespace fs = std::filesystem;

namespace {

/// 2026-12-13 08:34:56 UTC.
constexpr time_t kNamesNowUnix = 1797150896;
const Date kNamesNow = Date::fromUnixSeconds(static_cast<double>(kNamesNowUnix));

/// What the regular file at `path` holds, read without blocking, so that a
/// fault that leaves a FIFO where a file belongs fails the case instead of
/// hanging it.
std::string contentsOf(const fs::path& path) {
    // At most one mebibyte is read. A failure comes back as text in parentheses, so that a
    // comparison of contents fails with the reason in its message.
    try {
        return readRegularFile(path, 1 << 20);
    } catch (const RegularFileError& e) {
        return "(" + e.description() + ")";
    }
}

/// A row of the tables under "## The store's names": "<name> / <what it
/// is>", the name being its heading up to any " (", and its cells by the
/// column they stand in.
struct TableRow {
    std::string name;
    std::map<std::string, std::string> cells;
};

/// The cells of a table line "| a | b |".
std::vector<std::string> cellsOf(const std::string& line) {
    // Cuts the two characters at each end, so the line must start with "| " and end with " |", as
    // the caller checks. "| a | b |" leaves "a | b", which splits into "a" and "b". A bar with
    // spaces around it splits wherever it stands, so no cell text may contain one.
    const std::string inner = line.substr(2, line.size() - 4);
    std::vector<std::string> cells;
    for (std::size_t from = 0;;) {
        const auto bar = inner.find(" | ", from);
        cells.push_back(inner.substr(from, bar == std::string::npos ? bar : bar - from));
        if (bar == std::string::npos) {
            return cells;
        }
        from = bar + 3;
    }
}

std::vector<TableRow> storeTableRows() {
    // Found by its place relative to the fixtures folder, two levels up. Notes that cannot be read
    // give empty text and so no rows, which the test refuses at its start.
    const fs::path notes =
        norvane::testing::fixturesDir().parent_path().parent_path() / "docs" / "ARCHITECTURE.md";
    std::istringstream text(readText(notes));
    std::vector<TableRow> rows;
    std::string line;
    bool inSection = false;
    std::string name;
    std::vector<std::string> columns;
    while (std::getline(text, line)) {
        // A heading of the third level has a third hash where this looks for a space, so it does
        // not end the section. Any other second-level heading does.
        if (line.starts_with("## ")) {
            inSection = line == "## The store's names";
            continue;
        }
        if (!inSection) {
            continue;
        }
        if (line.starts_with("### ")) {
            // The name runs from the fourth character up to the first " (". For "### `config.json`
            // (x)" that mark is at 17, so 13 characters are taken, and the backticks are then
            // erased to leave config.json.
            name = line.substr(4, line.find(" (") == std::string::npos ? std::string::npos
                                                                         : line.find(" (") - 4);
            std::erase(name, '`');
            // A new table must bring its own header. Without this, rows under a heading with no
            // header line would borrow the column names of the table before.
            columns.clear();
            continue;
        }
        // A separator written as "|---|---|" has no space after its first bar and is passed over
        // here. Written with spaces it would count as a row, for which no case exists.
        if (!line.starts_with("| ") || !line.ends_with(" |") || name.empty()) {
            continue;
        }
        const auto cells = cellsOf(line);
        if (cells.front() == "What it is") {
            columns = cells;
            continue;
        }
        TableRow row{name + " / " + cells.front(), {}};
        for (std::size_t i = 1; i < cells.size(); ++i) {
            // A cell beyond the header's columns gets a made-up name such as "column 4" instead of
            // being dropped. No case claims such a column, so a malformed table shows up as a
            // failure.
            row.cells[i < columns.size() ? columns[i] : "column " + std::to_string(i)] = cells[i];
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

/// One case's folder: the support folder with its store and backups over
/// file operations that can be made to fail, and a folder beside it that
/// links lead into.
class NamesScene {
public:
    // Only the folder beside the store's own is made here. The store's folder appears when a case
    // or the store first writes there, so a case can start with nothing in it.
    NamesScene() { fs::create_directories(elsewhere); }

    fs::path primary() const { return folder / "config.json"; }
    fs::path backup() const { return folder / "config.json.bak"; }
    fs::path backups() const { return folder / "Backups"; }

    ConfigStore& store() {
        // Made on first use, so that a case can lay out its files, or put other file operations in
        // `files`, before the store takes them. Replacing `files` after this point would not reach
        // a store already made.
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
        // A new store for each call, whose clock function reads this scene's clock at the time of
        // a take. It holds a pointer to the scene, so neither it nor a copy may be used after the
        // scene is gone.
        return ConfigBackupStore(backups(), [this] { return clock.now(); }, files);
    }

    void put(const fs::path& path, const Config& config) const {
        writeText(path, WireConfig::encodeFile(config));
    }
    Config decoded(const fs::path& path) const { return WireConfig::decodeFile(contentsOf(path)); }

    /// `path` a symbolic link to a new file of `bytes` beside the folder.
    fs::path linkToRegular(const fs::path& path, std::string_view bytes) const {
        // The target is named after the link, so two links with the same file name would share one
        // target within a scene.
        const fs::path target = elsewhere / ("target-of-" + path.filename().string());
        writeText(target, bytes);
        fs::create_directories(path.parent_path());
        fs::create_symlink(target, path);
        return target;
    }
    /// `path` a symbolic link into a folder that is not there.
    fs::path linkAway(const fs::path& path) const {
        // Nothing makes the "away" folder here. A case brings the target back by writing to the
        // returned path, which creates the folder too.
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
        // The injected failures match by file name and outlast a change of mode. A case that makes
        // the file readable again has to restore the mode and clear the failures as well.
        files->fail(FileOp::read, EACCES, path.filename().string());
        files->fail(FileOp::copy, EACCES, path.filename().string());
    }
    /// As on exFAT or a FUSE file system without hard links.
    void refuseLinks() const { files->fail(FileOp::link, EPERM); }

    std::string saveFailure(const Config& config) {
        // Qualified in full because the method hides the free function of the same name and would
        // otherwise be the one found.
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
    /// Claims that the case shows its row's cell in `column` to say `text`,
    /// word for word as the notes have it: the checks that follow show it.
    void cell(const std::string& column, const std::string& text) {
        // A column can be claimed once. A second claim is a failure and the first text stays.
        EXPECT_TRUE(claimed.emplace(column, text).second) << "the cell " << column << " twice";
    }
    /// No hidden file is left in the folder or among the backups.
    void expectNothingHidden() const {
        EXPECT_EQ(namesStartingWith(folder, "."), std::set<std::string>{});
        EXPECT_EQ(namesStartingWith(backups(), "."), std::set<std::string>{});
    }

    // Has to stay the first member: the two folder paths below are built from it, and as the first
    // it is also destroyed last, after the store and the log capture.
    TempFolder temp;
    fs::path folder = temp.path() / "Norvane";
    fs::path elsewhere = temp.path() / "elsewhere";
    std::shared_ptr<FaultyFileOperations> files = std::make_shared<FaultyFileOperations>();
    // Half a second past the whole second. Backup names and listed dates carry whole seconds, so a
    // take at this time is named 083456Z and listed at exactly `kNamesNow`.
    ManualWallClock clock{kNamesNow.adding(0.5)};
    ScopedLogCapture capture;
    /// The cells the case claimed, by column.
    std::map<std::string, std::string> claimed;

private:
    // Declared last so that it goes first, while the file operations and the folder it works on
    // still exist.
    std::optional<ConfigStore> store_;
};

// Looks at the name itself: a link to a regular file does not count as one.
bool isPlainFileAt(const fs::path& path) {
    return fs::is_regular_file(fs::symlink_status(path));
}

// Follows links, so for a link this is the inode of its target. The cases use it to tell a hard
// link from a copy: two names with one inode are the same file, while a copy has an inode of its
// own.
std::uint64_t inodeAt(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_ino;
}

const std::string kNotJson = "not json";

/// Dates the file's last change at `kNamesNow`, the date a name kept aside
/// then says.
void dateAtNamesNow(const fs::path& path) {
    // Leaves the access time alone and sets only the last change. A failed assertion ends this
    // function but not the case that called it.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {kNamesNowUnix, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

using RowCase = std::function<void(NamesScene&)>;

// MARK: config.json

void currentRegular(NamesScene& s) {
    s.cell("load",
           "read and used, an older schema migrated in memory; unusable: recovered from "
           "`config.json.bak`, with a note");
    s.put(s.primary(), taggedConfig(1));
    EXPECT_EQ(s.store().load().config, taggedConfig(1));
    {
        // A scene of its own, so that the old-schema file does not disturb the state that the rest
        // of this case builds on.
        NamesScene older;
        const std::string v3 = fixture("config-v3.json");
        writeText(older.primary(), v3);
        const auto migrated = older.store().load();
        EXPECT_EQ(migrated.config.schemaVersion, SchemaMigrator::standard().headVersion);
        EXPECT_FALSE(migrated.recoveryNote);
        EXPECT_EQ(contentsOf(older.primary()), v3) << "migrated in memory only";
    }

    s.cell("rotate",
           "when it holds a state: hard-linked into the backup slot; unusable: not rotated, the "
           "backup keeps its state");
    s.cell("replace", "the new file is renamed over it");
    // Taken before the save, because afterwards this file should be found under the backup name.
    // The same inode there shows a hard link, and another one at config.json shows that the new
    // file was renamed over the name and not written into it.
    const auto inode = inodeAt(s.primary());
    s.store().save(taggedConfig(2));
    EXPECT_EQ(inodeAt(s.backup()), inode);
    EXPECT_NE(inodeAt(s.primary()), inode) << "a new file, not the old one rewritten";
    EXPECT_TRUE(s.files->called(FileOp::rename, "config.json"));
    EXPECT_EQ(s.decoded(s.primary()), taggedConfig(2));

    // Unusable: recovered from, kept aside, and not rotated.
    s.cell("keep aside",
           "unusable: linked as `config.json.unusable-<its date>`; of a newer schema: never "
           "replaced, the save fails");
    writeText(s.primary(), kNotJson);
    // Makes the name of the file kept aside predictable: it carries this date, not the time of the
    // save.
    dateAtNamesNow(s.primary());
    const auto outcome = s.store().load();
    EXPECT_EQ(outcome.config, taggedConfig(1));
    EXPECT_EQ(outcome.recoveryNote,
              "The config file is unusable (not valid JSON). Recovered from the backup.");
    // The state now is an unusable config.json and a backup with tag 1. The save of tag 3 must
    // keep the damaged file under a new name with the same inode and leave tag 1 in the backup,
    // since rotating the damage would push out the last good state.
    const auto unusable = inodeAt(s.primary());
    s.store().save(taggedConfig(3));
    EXPECT_EQ(s.decoded(s.backup()), taggedConfig(1));
    EXPECT_EQ(s.namesStartingWith(s.folder, "config.json.unusable-"),
              std::set<std::string>{"config.json.unusable-2026-12-13T083456Z"});
    const fs::path aside = s.folder / "config.json.unusable-2026-12-13T083456Z";
    EXPECT_EQ(inodeAt(aside), unusable);
    EXPECT_EQ(contentsOf(aside), kNotJson);

    // Of a newer schema: never replaced.
    writeText(s.primary(), R"({"schemaVersion":9})");
    // The unusable file from before is already gone from this name, so the text checked after the
    // failed save is the newer-schema one just written.
    EXPECT_EQ(s.saveFailure(taggedConfig(4)),
              "config.json has schema version 9, newer than the 4 this version writes; it is "
              "left as it is");
    EXPECT_EQ(contentsOf(s.primary()), R"({"schemaVersion":9})");
}

void currentLinked(NamesScene& s) {
    s.cell("load", "read through the link");
    s.cell("rotate",
           "the file it leads to goes to the backup slot, never the link: hard-linked, or copied "
           "where the link is refused");
    s.cell("replace", "the link is replaced by the app's own file; its target is left as it was");
    for (const bool linksRefused : {false, true}) {
        SCOPED_TRACE(linksRefused ? "links refused" : "links made");
        // Each pass needs a store folder without earlier files, and the refusal of links must not
        // carry over into the second half of this case.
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
        // Covers both passes in one line: where links can be made, the backup must share the
        // target's inode, and where they are refused it must not. Comparing with the link's
        // target, not with the link, is what shows that the file itself was rotated.
        EXPECT_EQ(inodeAt(fresh.backup()) == inodeAt(target), !linksRefused);
        EXPECT_TRUE(isPlainFileAt(fresh.primary()));
        EXPECT_EQ(fresh.decoded(fresh.primary()), taggedConfig(2));
        EXPECT_EQ(contentsOf(target), held) << "the link's file is left as it was";
        fresh.expectNothingHidden();
    }

    s.cell("keep aside",
           "an unusable target stays where the link leads: nothing kept aside, nothing rotated");
    // The outer scene is still untouched here, as the loop worked on scenes of its own. With
    // damage behind the link, tag 5 has to stay in the backup, and the exact set of names shows
    // that no file was kept aside.
    const fs::path target = s.linkToRegular(s.primary(), kNotJson);
    s.put(s.backup(), taggedConfig(5));
    s.store().save(taggedConfig(6));
    EXPECT_EQ(contentsOf(target), kNotJson);
    EXPECT_EQ(s.decoded(s.backup()), taggedConfig(5));
    EXPECT_EQ(namesIn(s.folder), (std::set<std::string>{"config.json", "config.json.bak"}));
}

void currentLinkAway(NamesScene& s) {
    s.cell("load", "out of reach: recovered from `config.json.bak`, with a note");
    s.put(s.backup(), taggedConfig(2));
    const fs::path target = s.linkAway(s.primary());
    const auto outcome = s.store().load();
    EXPECT_EQ(outcome.config, taggedConfig(2));
    EXPECT_EQ(outcome.recoveryNote,
              "The config file could not be read. Recovered from the backup.");

    s.cell("rotate", "none");
    s.cell("replace",
           "none: every save fails, naming the link and its missing target, until it is back");
    s.cell("keep aside", "none");
    // Taken before two refused writes, a save and an update, and compared after both. Neither may
    // leave a temporary file, a rotated backup or a changed link behind.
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
    // Back: saves go on.
    s.put(target, taggedConfig(1));
    // With the target written again the link leads to a readable state, so this save goes through
    // in the same store, without a new launch.
    s.store().save(taggedConfig(3));
    EXPECT_EQ(s.decoded(s.primary()), taggedConfig(3));
}

void currentLinkToNoRegularFile(NamesScene& s) {
    s.cell("load", "refused without blocking: recovered from `config.json.bak`");
    s.cell("rotate", "none: it holds no state, and the backup keeps its own");
    s.cell("replace", "the link is replaced");
    s.cell("keep aside", "none: the thing stays where the link leads");
    s.put(s.backup(), taggedConfig(2));
    // The FIFO has no writer, so a plain open for reading would wait forever. That the load and
    // the save return at all shows they do not open it that way.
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
    s.cell("load", "recovered from `config.json.bak`, with a note");
    s.cell("rotate", "none");
    s.cell("replace", "none: every save fails, naming it and why, until it can be read");
    s.cell("keep aside", "none");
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
    // What was rotated is tag 1, the text that could not be read before, which shows that the
    // refused save neither lost nor replaced it.
    EXPECT_EQ(s.decoded(s.backup()), taggedConfig(1));
}

void currentWithoutLinks(NamesScene& s) {
    s.cell("load", "as a regular file");
    s.cell("rotate", "a copy, flushed and held until it is renamed onto the backup slot");
    s.cell("replace", "as a regular file");
    s.refuseLinks();
    s.put(s.primary(), taggedConfig(1));
    EXPECT_EQ(s.store().load().config, taggedConfig(1));
    const auto current = inodeAt(s.primary());
    // The staged copy is held until it has its name: another launch's sweep
    // at that moment leaves it.
    s.files->before(FileOp::rename, "config.json.bak", [&] {
        // Checked before the other store's load as well as after: without the first count, a
        // staged copy that never existed would look the same as one that was swept.
        EXPECT_EQ(s.namesStartingWith(s.folder, ".config.json.bak.tmp-").size(), 1U);
        (void)s.anotherStore().load();
        EXPECT_EQ(s.namesStartingWith(s.folder, ".config.json.bak.tmp-").size(), 1U);
    });
    s.store().save(taggedConfig(2));
    EXPECT_TRUE(s.calledOn(FileOp::copy, ".config.json.bak.tmp-"));
    EXPECT_EQ(s.decoded(s.primary()), taggedConfig(2));
    EXPECT_EQ(s.decoded(s.backup()), taggedConfig(1));
    EXPECT_NE(inodeAt(s.backup()), current) << "a copy";
    s.expectNothingHidden();

    s.cell("keep aside", "a copy");
    writeText(s.primary(), kNotJson);
    // The text was written into the existing file, so this is the inode of the damaged
    // config.json. It has to be noted before the save puts a new file at that name.
    const auto unusable = inodeAt(s.primary());
    s.store().save(taggedConfig(3));
    const auto aside = s.namesStartingWith(s.folder, "config.json.unusable-");
    ASSERT_EQ(aside.size(), 1U);
    EXPECT_EQ(contentsOf(s.folder / *aside.begin()), kNotJson);
    EXPECT_NE(inodeAt(s.folder / *aside.begin()), unusable) << "a copy";
    // Before this save config.json held the damage in place of tag 2 and the backup held tag 1.
    // The damage goes aside, tag 1 stays and tag 3 becomes current.
    EXPECT_EQ(s.decoded(s.backup()), taggedConfig(1));
    EXPECT_EQ(s.decoded(s.primary()), taggedConfig(3));
    s.expectNothingHidden();
}

// MARK: config.json.bak

void backupRegular(NamesScene& s) {
    s.cell("load", "read only where `config.json` is missing or unusable, and recovered from");
    s.put(s.primary(), taggedConfig(1));
    s.put(s.backup(), taggedConfig(2));
    EXPECT_EQ(s.store().load().config, taggedConfig(1));
    // Has to be asked before the loads below, which do read the backup, since the record covers
    // all calls so far.
    EXPECT_FALSE(s.files->called(FileOp::read, "config.json.bak"));
    fs::remove(s.primary());
    EXPECT_EQ(s.store().load().config, taggedConfig(2));
    writeText(s.primary(), kNotJson);
    EXPECT_EQ(s.store().load().config, taggedConfig(2));

    s.cell("rotate",
           "replaced by the staged rotation, and only by a current file that holds a state");
    // Runs with an unusable config.json and tag 2 in the backup, so tag 2 stays. The next save
    // finds tag 3 in config.json, a usable state, and that is what replaces it.
    s.store().save(taggedConfig(3));
    EXPECT_EQ(s.decoded(s.backup()), taggedConfig(2)) << "not by an unusable current file";
    s.store().save(taggedConfig(4));
    EXPECT_EQ(s.decoded(s.backup()), taggedConfig(3));
    EXPECT_TRUE(s.files->called(FileOp::rename, "config.json.bak"));

    s.cell("keep aside",
           "unusable or of a newer schema: linked as `config.json.bak.unusable-…` or `.newer-…` "
           "before it is replaced");
    // The tag now in config.json. Each pass damages the backup and saves the next tag, so the
    // backup must end with this one: the first pass saves 5 and expects 4, the second saves 6 and
    // expects 5.
    int saved = 4;
    for (const std::string& kept : {std::string("garbage"), std::string(R"({"schemaVersion":9})")}) {
        SCOPED_TRACE(kept);
        writeText(s.backup(), kept);
        const auto inode = inodeAt(s.backup());
        s.store().save(taggedConfig(saved + 1));
        // Which name is expected depends on the text: one that is no JSON is kept as unusable,
        // while a schema version of 9 is kept as newer.
        const auto aside = s.namesStartingWith(
            s.folder, kept == "garbage" ? "config.json.bak.unusable-" : "config.json.bak.newer-");
        ASSERT_EQ(aside.size(), 1U);
        EXPECT_EQ(contentsOf(s.folder / *aside.begin()), kept);
        EXPECT_EQ(inodeAt(s.folder / *aside.begin()), inode) << "linked";
        EXPECT_EQ(s.decoded(s.backup()), taggedConfig(saved));
        ++saved;
    }
}

void backupLinked(NamesScene& s) {
    s.cell("load", "read through the link where it is needed");
    const std::string held = WireConfig::encodeFile(taggedConfig(2));
    const fs::path target = s.linkToRegular(s.backup(), held);
    const auto outcome = s.store().load();
    EXPECT_EQ(outcome.config, taggedConfig(2));
    EXPECT_EQ(outcome.recoveryNote, "The config file is missing. Recovered from the backup.");

    s.cell("rotate", "the link is replaced, never read; its target is left as it was");
    s.cell("keep aside", "none");
    s.put(s.primary(), taggedConfig(1));
    // The load above did read the backup through its link. Only the calls recorded after this
    // count belong to the save, and among them no read of the backup may appear.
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
/// replaces all the same, keeping nothing aside.
void backupReplacedThoughUnloadable(NamesScene& s, const std::string& why) {
    // There is no config.json yet, so the load has to turn to the backup and its failure is the
    // one reported. Writing config.json next gives the save something to rotate over the unusable
    // name.
    EXPECT_EQ(s.loadFailure(), PersistenceError::unreadable("config.json.bak: " + why));
    s.put(s.primary(), taggedConfig(1));
    s.store().save(taggedConfig(3));
    EXPECT_TRUE(isPlainFileAt(s.backup()));
    EXPECT_EQ(s.decoded(s.backup()), taggedConfig(1));
    EXPECT_EQ(namesIn(s.folder), (std::set<std::string>{"config.json", "config.json.bak"}));
}

void backupLinkAway(NamesScene& s) {
    s.cell("load", "where it is needed, the load fails, naming the link and its missing target");
    s.cell("rotate", "the link is replaced");
    s.cell("keep aside", "none");
    const fs::path target = s.linkAway(s.backup());
    // The message names the link's target as the scene made it, so the expected text has to be
    // built from the path returned here.
    backupReplacedThoughUnloadable(s, "No such file or directory (a link to " + target.string() +
                                          ")");
}

void backupLinkToNoRegularFile(NamesScene& s) {
    s.cell("load", "where it is needed, the load fails: not a regular file");
    s.cell("rotate", "the link is replaced");
    s.cell("keep aside", "none");
    const fs::path fifo = s.linkToFifo(s.backup());
    backupReplacedThoughUnloadable(s, "not a regular file");
    EXPECT_TRUE(fs::is_fifo(fifo));
}

void backupUnreadable(NamesScene& s) {
    s.cell("load", "where it is needed, the load fails, naming it and why");
    s.unreadable(s.backup(), WireConfig::encodeFile(taggedConfig(2)));
    EXPECT_EQ(s.loadFailure(), PersistenceError::unreadable("config.json.bak: Permission denied"));

    s.cell("rotate", "none: a save that would push it out fails, naming it, until it can be read");
    s.cell("keep aside", "none");
    s.put(s.primary(), taggedConfig(1));
    // The save must fail before it touches config.json. Its text is compared afterwards, and the
    // set of names shows that no hidden file or kept copy was left either.
    const std::string current = contentsOf(s.primary());
    EXPECT_EQ(s.saveFailure(taggedConfig(3)),
              "config.json.bak could not be read: Permission denied");
    EXPECT_EQ(contentsOf(s.primary()), current);
    EXPECT_EQ(namesIn(s.folder), (std::set<std::string>{"config.json", "config.json.bak"}));
    // Readable again: saves go on.
    fs::permissions(s.backup(), fs::perms::owner_read | fs::perms::owner_write);
    s.files->clearFailures();
    s.store().save(taggedConfig(3));
    EXPECT_EQ(s.decoded(s.backup()), taggedConfig(1));
}

void backupWithoutLinks(NamesScene& s) {
    s.cell("load", "as a regular file");
    s.refuseLinks();
    s.put(s.backup(), taggedConfig(1));
    EXPECT_EQ(s.store().load().config, taggedConfig(1)) << "config.json being missing";

    s.cell("rotate", "replaced by a staged copy");
    s.cell("keep aside", "a copy");
    s.put(s.primary(), taggedConfig(1));
    writeText(s.backup(), "garbage");
    // Both inodes are noted before the save, as afterwards neither file is at its name. The new
    // backup has to differ from the first and the file kept aside from the second, which shows two
    // separate copies.
    const auto current = inodeAt(s.primary());
    const auto garbage = inodeAt(s.backup());
    s.store().save(taggedConfig(2));
    EXPECT_EQ(s.decoded(s.backup()), taggedConfig(1));
    EXPECT_NE(inodeAt(s.backup()), current) << "a copy";
    EXPECT_TRUE(s.files->called(FileOp::rename, "config.json.bak"));
    const auto aside = s.namesStartingWith(s.folder, "config.json.bak.unusable-");
    ASSERT_EQ(aside.size(), 1U);
    EXPECT_EQ(contentsOf(s.folder / *aside.begin()), "garbage");
    EXPECT_NE(inodeAt(s.folder / *aside.begin()), garbage) << "a copy";
    // A second save with usable files on both sides: tag 2 moves into the backup, so the copy made
    // before has not disturbed later rotations.
    s.store().save(taggedConfig(3));
    EXPECT_EQ(s.decoded(s.backup()), taggedConfig(2));
    s.expectNothingHidden();
}

// MARK: A file kept aside

const std::string kKeptFirst = "config.json.unusable-2026-12-13T083456Z";

/// What is kept aside where its first name is taken by what `occupy` puts
/// there: a hard link under the next name, and what was there left as it
/// was.
void keptBeside(NamesScene& s, const std::function<void(const fs::path&)>& occupy) {
    const fs::path first = s.folder / kKeptFirst;
    writeText(s.primary(), kNotJson);
    dateAtNamesNow(s.primary());
    occupy(first);
    // Taken of the name itself, without following a link, and compared after the save. Type and
    // permissions together show that a file, a link or a FIFO link at the taken name was neither
    // replaced nor changed.
    const auto status = fs::symlink_status(first);
    const auto kept = s.folder / (kKeptFirst + "-2");
    // Noted before the save, which puts a new file at config.json. The same inode under the second
    // name then shows a hard link and not a copy.
    const auto unusable = inodeAt(s.primary());

    s.store().save(taggedConfig(1));
    EXPECT_TRUE(isPlainFileAt(kept));
    EXPECT_EQ(contentsOf(kept), kNotJson);
    EXPECT_EQ(inodeAt(kept), unusable);
    EXPECT_EQ(fs::symlink_status(first).type(), status.type());
    EXPECT_EQ(fs::symlink_status(first).permissions(), status.permissions());
    EXPECT_EQ(s.decoded(s.primary()), taggedConfig(1));
}

void asideRegular(NamesScene& s) {
    s.cell("keep aside",
           "made by a hard link to what is kept, under a hidden name first, then named by a link "
           "that refuses a taken name; where the name is taken, the next one (`-2`, `-3`, …)");
    keptBeside(s, [](const fs::path& first) { writeText(first, "kept before"); });
    EXPECT_EQ(contentsOf(s.folder / kKeptFirst), "kept before");
    std::vector<std::string> linked;
    for (const auto& call : s.files->calls()) {
        if (call.op == FileOp::link) {
            linked.push_back(call.path.filename().string());
        }
    }
    // The damaged config.json is not rotated, so every link recorded belongs to keeping it aside:
    // the hidden name, the taken name that refused it and the next one that was free.
    ASSERT_EQ(linked.size(), 3U);
    EXPECT_TRUE(linked[0].starts_with(".config.json.bak.tmp-")) << linked[0];
    EXPECT_EQ(linked[1], kKeptFirst);
    EXPECT_EQ(linked[2], kKeptFirst + "-2");
    EXPECT_FALSE(s.calledOn(FileOp::copy, "config.json.unusable-"));
    s.expectNothingHidden();

    // The name after that one.
    writeText(s.primary(), "more damage");
    dateAtNamesNow(s.primary());
    // By now the first name and "-2" are both taken and the new damage has the same date, so the
    // search has to go on to "-3".
    s.store().save(taggedConfig(2));
    EXPECT_EQ(contentsOf(s.folder / (kKeptFirst + "-3")), "more damage");
}

void asideLinked(NamesScene& s) {
    s.cell("keep aside",
           "a name taken: left as it is, the next name is used; what is kept is never made a "
           "link");
    fs::path target;
    // Kept through a reference because the target's path is known only once the callback has run,
    // and its contents are checked after the save.
    keptBeside(s, [&](const fs::path& first) { target = s.linkToRegular(first, "theirs"); });
    EXPECT_EQ(contentsOf(target), "theirs");
}

void asideLinkAway(NamesScene& s) {
    s.cell("keep aside", "a name taken: left as it is, the next name is used");
    keptBeside(s, [&](const fs::path& first) { (void)s.linkAway(first); });
}

void asideLinkToNoRegularFile(NamesScene& s) {
    s.cell("keep aside", "a name taken: left as it is, the next name is used");
    keptBeside(s, [&](const fs::path& first) { (void)s.linkToFifo(first); });
}

void asideUnreadable(NamesScene& s) {
    s.cell("keep aside", "a name taken: left as it is, the next name is used");
    keptBeside(s, [&](const fs::path& first) { s.unreadable(first, "kept before"); });
}

void asideWithoutLinks(NamesScene& s) {
    s.cell("keep aside",
           "made as a copy under a hidden name, flushed and held, then named as a dated backup "
           "is: a copy cut short leaves only its hidden file, which the sweep removes");
    s.refuseLinks();
    // The file keeps the date of this write, so the name it is kept under is not known in advance
    // and is looked up by its prefix below.
    writeText(s.primary(), kNotJson);
    const auto unusable = inodeAt(s.primary());
    // Held until it has its name: another launch's sweep at that moment
    // leaves it.
    s.files->before(FileOp::renameNoReplace, "config.json.unusable-*", [&] {
        // The hidden copy must exist at this moment and still exist after another store's load has
        // swept the folder. An unheld copy would be removed there, and the rename that follows
        // would have nothing to name.
        EXPECT_EQ(s.namesStartingWith(s.folder, ".config.json.bak.tmp-").size(), 1U);
        (void)s.anotherStore().load();
        EXPECT_EQ(s.namesStartingWith(s.folder, ".config.json.bak.tmp-").size(), 1U);
    });
    s.store().save(taggedConfig(1));
    const auto aside = s.namesStartingWith(s.folder, "config.json.unusable-");
    ASSERT_EQ(aside.size(), 1U);
    EXPECT_TRUE(isPlainFileAt(s.folder / *aside.begin()));
    EXPECT_NE(inodeAt(s.folder / *aside.begin()), unusable) << "a copy";
    EXPECT_EQ(contentsOf(s.folder / *aside.begin()), kNotJson);
    EXPECT_TRUE(s.files->called(FileOp::renameNoReplace, *aside.begin()));
    s.expectNothingHidden();

    // Made under a hidden name, never at its own: a copy cut short there is
    // a leftover that the next launch's sweep removes.
    const auto calls = s.files->calls();
    // The record of the save gives the hidden name that was really used, so the leftover made from
    // it below has a form the sweep must know.
    const auto copy = std::find_if(calls.begin(), calls.end(),
                                   [](const auto& call) { return call.op == FileOp::copy; });
    ASSERT_NE(copy, calls.end());
    EXPECT_TRUE(copy->path.filename().string().starts_with(".config.json.bak.tmp-"))
        << copy->path;
    EXPECT_FALSE(s.calledOn(FileOp::copy, "config.json.unusable-"));
    // Puts an incomplete file back at that hidden name, with no writer holding it, as a process
    // that died during the copy would leave it. A fresh store is needed because the sweep comes
    // with a store's first load.
    writeText(copy->path, "half");
    (void)s.anotherStore().load();
    EXPECT_FALSE(fs::exists(copy->path));
}

// MARK: A dated backup

const std::string kTakenThisSecond = "config-2026-12-13T083456Z.json";
// One second after the time of the scene's clock: the name a take moves on to when its own second
// is taken.
const std::string kTakenNextSecond = "config-2026-12-13T083457Z.json";

/// Twenty backups dated after now, so that the next take prunes the one
/// that `name` gives the oldest date.
void twentyNewer(NamesScene& s) {
    // Their dates run from one to twenty hours after `kNamesNow`. These alone fill the 20 places
    // that a prune keeps, so a listed backup dated at `kNamesNow` falls out.
    for (int i = 0; i < 20; ++i) {
        s.put(s.backups() / ConfigBackupStore::fileName(kNamesNow.adding(3600.0 * (i + 1))),
              taggedConfig(20 + i));
    }
}

/// A take while `kTakenThisSecond` is what `occupy` makes of it: the next
/// second, with the name left as it was; then whether a prune that would
/// take the oldest listed takes it, and never the take itself, older still.
void takenBeside(NamesScene& s, const std::function<void(const fs::path&)>& occupy, bool pruned) {
    const fs::path first = s.backups() / kTakenThisSecond;
    fs::create_directories(s.backups());
    occupy(first);
    // Looks at the name without following it, so the comparison after the take shows that a link
    // is still a link.
    const auto status = fs::symlink_status(first);
    const fs::path taken = s.backupStore().take(taggedConfig(1));
    EXPECT_EQ(taken.filename(), kTakenNextSecond);
    EXPECT_EQ(s.backupStore().read(taken), taggedConfig(1));
    EXPECT_EQ(fs::symlink_status(first).type(), status.type());

    twentyNewer(s);
    // An hour earlier makes the next take, dated 07:34:56, older than every other backup. A prune
    // by date alone would remove the very file it was called for, which the check on `oldest`
    // rules out.
    s.clock.set(kNamesNow.adding(-3600));
    const fs::path oldest = s.backupStore().take(taggedConfig(2));
    // The status of the name itself is asked, so a link with a missing target still counts as
    // being there.
    EXPECT_EQ(fs::exists(fs::symlink_status(first)), !pruned);
    EXPECT_TRUE(fs::exists(oldest)) << "the take itself stays";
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
    s.cell("take",
           "written under a hidden name, flushed, then named by a hard link that refuses a taken "
           "name: a name taken moves the backup to the next second");
    s.cell("prune",
           "past the 20 newest by the date in their names: removed, never the one just taken");
    takenBeside(
        s, [&](const fs::path& first) { s.put(first, taggedConfig(9, 3)); }, /*pruned=*/true);
    // Asked after two takes and before the second scene: with hard links available, neither take
    // may fall back to the rename.
    EXPECT_FALSE(s.calledOn(FileOp::renameNoReplace, "config-"));

    s.cell("load", "listed with its group count; a restore reads it");
    NamesScene fresh;
    const fs::path url = fresh.backupStore().take(taggedConfig(1, 2));
    // The date is read from the name and so has lost the half second of the clock: it equals
    // `kNamesNow` and not the exact time of the take.
    EXPECT_EQ(fresh.backupStore().list(),
              (std::vector<ConfigBackup>{{url, kNamesNow, 2}}));
    EXPECT_EQ(fresh.backupStore().read(url), taggedConfig(1, 2));
    // Made under a hidden name and flushed before it is named.
    std::vector<std::pair<FileOp, std::string>> order;
    // Keeps only the three kinds of call whose order matters. Naming the file before its flush
    // could leave a listed backup with incomplete contents after a crash, so the flush of the same
    // hidden name has to stand between its creation and the link.
    for (const auto& call : fresh.files->calls()) {
        if (call.op == FileOp::create || call.op == FileOp::flush || call.op == FileOp::link) {
            order.emplace_back(call.op, call.path.filename().string());
        }
    }
    ASSERT_EQ(order.size(), 3U);
    EXPECT_EQ(order[0].first, FileOp::create);
    EXPECT_TRUE(order[0].second.starts_with(ConfigBackupStore::temporaryPrefix)) << order[0].second;
    EXPECT_EQ(order[1], std::make_pair(FileOp::flush, order[0].second));
    EXPECT_EQ(order[2], std::make_pair(FileOp::link, url.filename().string()));
}

void datedLinked(NamesScene& s) {
    s.cell("take", "a name taken: never followed nor replaced");
    s.cell("load", "read through the link: listed, and restored from");
    s.cell("prune", "removed as a name; its target is left as it was");
    fs::path target;
    takenBeside(
        s,
        [&](const fs::path& first) {
            // Made inside the callback because the listing and the restore must be tried while
            // this is the only backup, before the take adds another.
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
            // Has to be empty before the take: afterwards the list would hold the new backup and
            // hide whether this name was left out.
            EXPECT_EQ(listedBackupNames(s), std::vector<std::string>{});
            // An empty reason means that the row says nothing about a restore, so none is tried.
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
    s.cell("take", "a name taken");
    s.cell("load", "left out of the list");
    s.cell("prune", "never: only what is listed is pruned");
    leftOut(s, [&](const fs::path& first) { (void)s.linkAway(first); }, "");
}

void datedLinkToNoRegularFile(NamesScene& s) {
    s.cell("take", "a name taken");
    s.cell("load", "left out of the list without blocking; a restore refuses it");
    s.cell("prune", "never");
    leftOut(s, [&](const fs::path& first) { (void)s.linkToFifo(first); }, "not a regular file");
}

void datedUnreadable(NamesScene& s) {
    s.cell("take", "a name taken");
    s.cell("load", "left out of the list; a restore fails, naming it and why");
    s.cell("prune", "never");
    leftOut(
        s,
        [&](const fs::path& first) {
            s.unreadable(first, WireConfig::encodeFile(taggedConfig(7)));
        },
        "Permission denied");
}

void datedWithoutLinks(NamesScene& s) {
    s.cell("take",
           "named by a rename that refuses a taken name; where the file system cannot refuse one "
           "in a rename, by a plain rename just after a look at the name, one take at a time in "
           "the process, so that nothing is made at the name before the whole file is");
    s.cell("load", "as a regular file");
    s.cell("prune", "as a regular file");
    struct Way {
        const char* what;
        bool renameRefusesNoReplace;
    };
    for (const Way way : {Way{"a rename that refuses a taken name", false},
                          Way{"a plain rename after a look", true}}) {
        SCOPED_TRACE(way.what);
        NamesScene fresh;
        fresh.refuseLinks();
        // With links refused in both passes, this also takes away the rename that refuses a taken
        // name, which leaves the plain rename after a look as the only way.
        if (way.renameRefusesNoReplace) {
            fresh.files->fail(FileOp::renameNoReplace, EINVAL);
        }
        const fs::path first = fresh.backupStore().take(taggedConfig(1));
        const fs::path second = fresh.backupStore().take(taggedConfig(2, 2));
        EXPECT_EQ(first.filename(), kTakenThisSecond);
        EXPECT_EQ(second.filename(), kTakenNextSecond);
        EXPECT_EQ(fresh.backupStore().read(first), taggedConfig(1));
        EXPECT_EQ(fresh.backupStore().read(second), taggedConfig(2, 2));
        // A plain rename onto a backup's name may be used only in the pass where the better rename
        // is refused, so the flag itself is the expected answer.
        EXPECT_EQ(fresh.calledOn(FileOp::rename, "config-"), way.renameRefusesNoReplace);
        EXPECT_FALSE(fresh.calledOn(FileOp::create, "config-")) << "nothing made at the name";
        if (way.renameRefusesNoReplace) {
            // Each plain rename just after a look at its name.
            const auto calls = fresh.files->calls();
            for (std::size_t i = 0; i < calls.size(); ++i) {
                if (calls[i].op == FileOp::rename) {
                    ASSERT_GT(i, 0U);
                    EXPECT_EQ(calls[i - 1].op, FileOp::exists);
                    EXPECT_EQ(calls[i - 1].path, calls[i].path);
                }
            }
        }
        // Takes on several threads at once, one at a time: each finds a name
        // of its own.
        const ConfigBackupStore backups = fresh.backupStore();
        std::vector<std::thread> threads;
        for (int t = 0; t < 3; ++t) {
            // Each thread has its own copy of the store, so keeping takes from colliding cannot
            // rest on state held in a single object. The copies still read the clock of this
            // scene, and the threads are joined before it is gone.
            threads.emplace_back([backups, t] {
                for (int i = 0; i < 3; ++i) {
                    (void)backups.take(taggedConfig(10 * t + i));
                }
            });
        }
        for (auto& thread : threads) {
            thread.join();
        }
        // Two takes from before and three from each of three threads make 11. They all ask for the
        // same second, so each has to move on to a free one, and a smaller number would mean that
        // one take replaced another. As 11 is below the 20 kept, a prune cannot explain a loss.
        EXPECT_EQ(fresh.backupStore().list().size(), 11U);
        fresh.expectNothingHidden();
        // Listed and pruned as ever.
        twentyNewer(fresh);
        (void)fresh.backupStore().take(taggedConfig(3));
        // The twenty newer backups and one more take exceed the limit, so the list is cut back to
        // it, and the first take, the oldest of all, must be gone.
        EXPECT_EQ(fresh.backupStore().list().size(), ConfigBackupStore::generations);
        EXPECT_FALSE(fs::exists(first));
    }
}

// MARK: A temporary file

/// A leftover of a write cut short, named as the store names them.
fs::path leftoverName(std::string_view prefix, const fs::path& in) {
    // Ends in a random UUID like the store's own temporary names, so two calls with one prefix
    // give different files.
    return in / (std::string(prefix) + Uuid::random().string());
}

void temporaryRegular(NamesScene& s) {
    s.cell("replace",
           "made new for each write with a fresh name, exclusively, and held (a file lock) while "
           "it is open");
    // Each write makes a new name, held while it is open: another launch's
    // sweep at that moment leaves it.
    s.put(s.primary(), taggedConfig(1));
    s.files->before(FileOp::rename, "config.json", [&] {
        // One temporary file must be there before and after the other store's load: the first
        // check makes sure that there was something to sweep.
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
    // Each of the two saves creates one hidden file for its new config.json. The staged backups
    // are made by links here and do not add to the count.
    EXPECT_EQ(made.size(), 2U);

    s.cell("sweep",
           "removed unless its writer holds it (where the file system cannot lock, unless it "
           "changed within the hour); a staged backup name that is still the live `config.json` "
           "stays");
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
    // Shares the inode of config.json, which is how this leftover differs from the stale one
    // beside it under the same prefix. The first must survive the sweep and the second must not.
    fs::create_hard_link(swept.primary(), liveStage);
    writeText(backupTake, "half");
    (void)swept.store().load();
    swept.backupStore().sweepLeftovers();
    EXPECT_FALSE(fs::exists(cutShort));
    EXPECT_FALSE(fs::exists(staleStage));
    EXPECT_TRUE(fs::exists(liveStage));
    EXPECT_FALSE(fs::exists(backupTake));

    // Where the file system cannot lock, by the time of its last change.
    NamesScene unlocked;
    // Replaced before the store of this scene is first used, as the store takes its file
    // operations when it is made. The fault layer stays on top, now over operations whose every
    // lock fails.
    unlocked.files = std::make_shared<FaultyFileOperations>(FileOperations::posix([](int, int) {
        errno = ENOLCK;
        return -1;
    }));
    const fs::path recent = leftoverName(".config.json.tmp-", unlocked.folder);
    const fs::path old = leftoverName(".config.json.tmp-", unlocked.folder);
    writeText(recent, "half");
    writeText(old, "half");
    // Two hours is past the one-hour limit, while the other file was written just now. The time
    // comes from the system and not from the scene's clock, because the file dates that the sweep
    // judges by are real ones.
    const struct timespec twoHoursAgo[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 2 * 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, old.c_str(), twoHoursAgo, 0), 0);
    (void)unlocked.store().load();
    EXPECT_TRUE(fs::exists(recent));
    EXPECT_FALSE(fs::exists(old));
}

/// A leftover's name that `occupy` makes a link: removed unopened, its
/// target left as it was, in the folder and among the backups.
void sweptAsAName(NamesScene& s, const std::function<fs::path(const fs::path&)>& occupy) {
    const fs::path inFolder = leftoverName(".config.json.tmp-", s.folder);
    const fs::path inBackups =
        leftoverName(ConfigBackupStore::temporaryPrefix, s.backups());
    // Two links are made, but only the target of the first is followed up below. Its status is
    // taken without following, and where the target does not exist the type "not found" serves as
    // well for the comparison.
    const fs::path target = occupy(inFolder);
    (void)occupy(inBackups);
    const auto targetStatus = fs::symlink_status(target);
    (void)s.store().load();
    // The load above sweeps the store's own folder; leftovers among the backups need this call of
    // their own.
    s.backupStore().sweepLeftovers();
    EXPECT_FALSE(fs::exists(fs::symlink_status(inFolder)));
    EXPECT_FALSE(fs::exists(fs::symlink_status(inBackups)));
    EXPECT_EQ(fs::symlink_status(target).type(), targetStatus.type());
    // Never followed by a write either.
    s.store().save(taggedConfig(1));
    EXPECT_EQ(fs::symlink_status(target).type(), targetStatus.type());
}

void temporaryLinked(NamesScene& s) {
    s.cell("replace", "never followed: each write makes a new name exclusively");
    s.cell("sweep", "removed unopened, as a name; its target is left as it was");
    sweptAsAName(s, [&](const fs::path& name) { return s.linkToRegular(name, "theirs"); });
    // One target for the link in each folder: the random names keep the two apart, so both must
    // still be here after the links are removed.
    EXPECT_EQ(s.namesStartingWith(s.elsewhere, "target-of-").size(), 2U);
    for (const auto& name : s.namesStartingWith(s.elsewhere, "target-of-")) {
        EXPECT_EQ(contentsOf(s.elsewhere / name), "theirs");
    }
}

void temporaryLinkAway(NamesScene& s) {
    s.cell("replace", "never followed");
    s.cell("sweep", "removed unopened");
    sweptAsAName(s, [&](const fs::path& name) { return s.linkAway(name); });
}

void temporaryLinkToNoRegularFile(NamesScene& s) {
    s.cell("replace", "never followed");
    s.cell("sweep", "removed unopened, without blocking");
    sweptAsAName(s, [&](const fs::path& name) { return s.linkToFifo(name); });
}

void temporaryUnreadable(NamesScene& s) {
    s.cell("sweep", "cannot be looked at: left for the next sweep, and logged");
    const fs::path cutShort = leftoverName(".config.json.tmp-", s.folder);
    writeText(cutShort, "half");
    fs::permissions(cutShort, fs::perms::none);
    // Where root could open it all the same, the look fails as it would.
    s.files->fail(FileOp::remove, EACCES, cutShort.filename().string());
    (void)s.store().load();
    // The load itself succeeds in spite of the failed removal, which is only logged. The file must
    // stay so that a later sweep can try again.
    EXPECT_TRUE(fs::exists(cutShort));
    EXPECT_TRUE(s.capture->contains("persistence", LogLevel::error,
                                    "Could not remove the leftover " +
                                        cutShort.filename().string() + ": Permission denied"));
    // The next launch's sweep, once it can look.
    fs::permissions(cutShort, fs::perms::owner_read | fs::perms::owner_write);
    // The injected failure is tied to the file's name and would stop the next sweep too, whatever
    // the mode now says.
    s.files->clearFailures();
    (void)s.anotherStore().load();
    EXPECT_FALSE(fs::exists(cutShort));

    s.cell("replace", "not made by the store");
    // What a save makes, its user can read.
    s.files->before(FileOp::rename, "config.json", [&] {
        // Looks at the temporary file just before it gets its name, the only moment at which a
        // save's new file can be seen under the hidden one.
        const auto made = s.namesStartingWith(s.folder, ".config.json.tmp-");
        ASSERT_EQ(made.size(), 1U);
        const auto perms = fs::status(s.folder / *made.begin()).permissions();
        EXPECT_NE(perms & fs::perms::owner_read, fs::perms::none);
    });
    s.store().save(taggedConfig(1));
    EXPECT_EQ(s.decoded(s.primary()), taggedConfig(1));
}

void temporaryWithoutLinks(NamesScene& s) {
    s.cell("replace",
           "the staged backup is a copy, held until it is renamed onto the backup slot; so is a "
           "copy kept aside, until it has its name");
    s.cell("sweep", "a copy that is held stays");
    // Each copy is held until it has its name, which another launch's sweep
    // at that moment leaves: shown in their own rows' scenes.
    NamesScene rotated;
    // Runs two other rows' cases on scenes of their own. The cells they claim land on those
    // scenes, so only the two claims above count for this row.
    currentWithoutLinks(rotated);
    EXPECT_TRUE(rotated.calledOn(FileOp::copy, ".config.json.bak.tmp-"));
    NamesScene kept;
    asideWithoutLinks(kept);
}

// Ties each row's name to the function that shows it. A key has to equal the heading, without
// backticks and without anything after " (", then " / " and the row's first cell, to the letter. A
// row renamed in the notes therefore fails twice, as a row without a case and as a case without a
// row.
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

// Drives the whole table and reports everything it finds in one run: a missing case, an exception
// or a wrong cell marks the test as failed, but the loop goes on to the next row.
TEST(TheStoresNames, EachCellOfTheTableIsWhatItsCaseShows) {
    const auto rows = storeTableRows();
    ASSERT_FALSE(rows.empty()) << "no table under \"## The store's names\"";
    std::set<std::string> seen;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Noted before the lookup, so the check at the end knows every row of the notes, whether
        // or not its case ran to its end.
        seen.insert(row.name);
        const auto found = rowCases().find(row.name);
        if (found == rowCases().end()) {
            ADD_FAILURE() << "no case for the row \"" << row.name << "\"";
            continue;
        }
        // A new scene for each row, so that files, failures and clock changes of one case cannot
        // reach the next.
        NamesScene scene;
        try {
            found->second(scene);
        } catch (const std::exception& e) {
            // An exception ends only this case. The claims it made before are still compared
            // below, so the cells it never reached are reported one by one.
            ADD_FAILURE() << "threw: " << e.what();
        }
        // Goes from the notes to the claims and finds a cell that was added or reworded. The loop
        // after it goes the other way and finds a claim whose cell was dropped or whose column was
        // renamed.
        for (const auto& [column, text] : row.cells) {
            const auto claim = scene.claimed.find(column);
            if (claim == scene.claimed.end()) {
                ADD_FAILURE() << "the case shows nothing of the cell " << column << ": " << text;
                continue;
            }
            EXPECT_EQ(claim->second, text) << "the cell " << column << " is not what its case shows";
        }
        for (const auto& [column, text] : scene.claimed) {
            EXPECT_TRUE(row.cells.contains(column))
                << "the case shows a cell " << column << " the row lacks: " << text;
        }
    }
    // Finds a case that never ran because its row is gone from the notes; without this it would
    // fall silent unnoticed.
    for (const auto& [row, run] : rowCases()) {
        EXPECT_TRUE(seen.contains(row)) << "no row for the case \"" << row << "\"";
    }
}
