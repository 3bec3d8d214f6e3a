#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <functional>
#include <regex>

#include "CoreTypes/Errors/PersistenceError.hpp"
#include "FaultyFileOperations.hpp"
#include "Persistence/AtomicFileWriter.hpp"
#include "PersistenceTestSupport.hpp"

using namespace norvane::CoreTypes;
using namespace norvane::Persistence;
using namespace norvane::Persistence::testing;
namespace fs = std::filesystem;

namespace {

struct FileStat {
    ino_t inode;
    mode_t mode;
};

FileStat statOf(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return FileStat{st.st_ino, st.st_mode & 07777};
}

/// A regular expression that matches `text` as it is: a folder's path may
/// hold a dot, a dollar sign or brackets.
std::string literally(const std::string& text) {
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    return std::regex_replace(text, special, R"(\$&)");
}

std::string failureReason(const std::function<void()>& write) {
    try {
        write();
    } catch (const PersistenceError& e) {
        if (const auto* failed = e.as<PersistenceError::WriteFailed>()) {
            return failed->reason;
        }
        return "other error: " + e.description();
    }
    return "no failure";
}

class AtomicFileWriterTest : public ::testing::Test {
protected:
    TempFolder temp;
    fs::path target = temp.path() / "config.json";
    fs::path backup = temp.path() / "config.json.bak";
};

}  // namespace

TEST_F(AtomicFileWriterTest, CreatesMissingFoldersAndTheFile) {
    const fs::path deep = temp.path() / "a" / "b" / "config.json";
    AtomicFileWriter::write("one", deep, deep.parent_path() / "config.json.bak");
    EXPECT_EQ(readText(deep), "one");
    // No previous file, so no backup either.
    EXPECT_EQ(namesIn(deep.parent_path()), (std::set<std::string>{"config.json"}));
}

TEST_F(AtomicFileWriterTest, KeepsThePreviousFileAsTheBackup) {
    AtomicFileWriter::write("first", target, backup);
    ::chmod(target.c_str(), 0600);
    const FileStat before = statOf(target);

    AtomicFileWriter::write("second", target, backup);
    EXPECT_EQ(readText(target), "second");
    EXPECT_EQ(readText(backup), "first");
    // The backup is the very file that was the target, permissions included;
    // the new target is a new file with the default permissions.
    EXPECT_EQ(statOf(backup).inode, before.inode);
    EXPECT_EQ(statOf(backup).mode, 0600u);
    EXPECT_NE(statOf(target).inode, before.inode);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(statOf(target).mode, 0666u & ~mask);
    // Nothing hidden is left behind.
    EXPECT_EQ(namesIn(temp.path()), (std::set<std::string>{"config.json", "config.json.bak"}));
}

TEST_F(AtomicFileWriterTest, WithoutABackupTheOldBackupIsLeftAlone) {
    writeText(backup, "old backup");
    writeText(target, "old");
    AtomicFileWriter::write("new", target, std::nullopt);
    EXPECT_EQ(readText(target), "new");
    EXPECT_EQ(readText(backup), "old backup");
}

TEST_F(AtomicFileWriterTest, EachFailingStepLeavesTheFilesSafeAndNothingHidden) {
    const std::string tmp = ".config.json.tmp-";
    const std::string staged = ".config.json.bak.tmp-";
    const std::string uuidText = "[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}";
    struct Case {
        FileOp op;
        std::string name;
        int code;
        std::string reason;  // a regular expression
        bool backupRotated;  // the backup already holds the previous target
        bool linksRefused = false;  // as on a file system without hard links
    };
    const std::vector<Case> cases = {
        {FileOp::createDirectories, "", EACCES,
         "could not create " + literally(temp.path().string()) + ": Permission denied", false},
        {FileOp::create, tmp + "*", EROFS,
         "could not create \\" + tmp + uuidText + ": Read-only file system", false},
        {FileOp::write, tmp + "*", ENOSPC,
         "writing \\" + tmp + uuidText + ": No space left on device", false},
        {FileOp::flush, tmp + "*", EIO, "writing \\" + tmp + uuidText + ": Input/output error",
         false},
        {FileOp::copy, staged + "*", ENOSPC, "could not stage the backup: No space left on device",
         false, true},
        {FileOp::rename, "config.json.bak", EXDEV,
         "renaming to config\\.json\\.bak: Invalid cross-device link", false},
        {FileOp::rename, "config.json", EACCES, "renaming to config\\.json: Permission denied",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        writeText(target, "previous");
        writeText(backup, "older");
        auto files = std::make_shared<FaultyFileOperations>();
        files->writeHalfBeforeFailing();
        files->fail(c.op, c.code, c.name);
        if (c.linksRefused) {
            files->fail(FileOp::link, EPERM);
        }

        const std::string reason =
            failureReason([&] { AtomicFileWriter::write("next", target, backup, *files); });
        EXPECT_TRUE(std::regex_match(reason, std::regex(c.reason))) << reason;
        EXPECT_EQ(readText(target), "previous");
        EXPECT_EQ(readText(backup), c.backupRotated ? "previous" : "older");
        EXPECT_EQ(namesIn(temp.path()), (std::set<std::string>{"config.json", "config.json.bak"}));
    }
}

TEST_F(AtomicFileWriterTest, FailuresAfterTheRenameOrOfCleanUpAreNotReported) {
    writeText(target, "previous");
    FaultyFileOperations files;
    files.fail(FileOp::flushDirectory, EIO);
    AtomicFileWriter::write("next", target, backup, files);
    EXPECT_EQ(readText(target), "next");
    EXPECT_EQ(readText(backup), "previous");

    // A removal that fails after a failed write leaves a hidden leftover but
    // the write's own error is what the caller gets.
    files.clearFailures();
    files.fail(FileOp::flush, EIO, ".config.json.tmp-*");
    files.fail(FileOp::remove, EACCES);
    const std::string reason =
        failureReason([&] { AtomicFileWriter::write("third", target, backup, files); });
    EXPECT_TRUE(reason.starts_with("writing .config.json.tmp-")) << reason;
    EXPECT_EQ(readText(target), "next");
    EXPECT_EQ(namesIn(temp.path()).size(), 3u);
}

TEST_F(AtomicFileWriterTest, FlushesTheFileBeforeTheRenameAndTheFolderAfter) {
    writeText(target, "previous");
    FaultyFileOperations files;
    AtomicFileWriter::write("next", target, backup, files);
    std::vector<FileOp> order;
    for (const auto& call : files.calls()) {
        if (call.op == FileOp::flush || call.op == FileOp::link || call.op == FileOp::rename ||
            call.op == FileOp::flushDirectory) {
            order.push_back(call.op);
        }
    }
    EXPECT_EQ(order, (std::vector<FileOp>{FileOp::flush, FileOp::link, FileOp::rename,
                                          FileOp::rename, FileOp::flushDirectory}));
}
