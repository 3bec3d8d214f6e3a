#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <optional>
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

/// Holds this process to files of at most `bytes` while it lives, as a quota
/// does: a write past it puts down what fits, and the next fails with EFBIG
/// (its signal ignored meanwhile).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        EXPECT_EQ(::getrlimit(RLIMIT_FSIZE, &saved_), 0);
        signal_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = saved_;
        lowered.rlim_cur = std::min(saved_.rlim_cur, bytes);
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &lowered), 0);
    }
    ~FileSizeLimit() {
        (void)::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, signal_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    void (*signal_)(int) = SIG_DFL;
};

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
        int code;            // 0: nothing made to fail
        std::string reason;  // a regular expression
        bool backupRotated;  // the backup already holds the previous target
        bool linksRefused = false;  // as on a file system without hard links
        // The largest file this process may write during the write (0: no
        // limit), with a previous target twice as large: a copy of it stops
        // partway, after several pieces.
        rlim_t fileSizeLimit = 0;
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
        // The staged copy itself fails after several pieces: what it made goes.
        {FileOp::copy, "", 0, "could not stage the backup: File too large", false, true,
         200 * 1024},
        {FileOp::rename, "config.json.bak", EXDEV,
         "renaming to config\\.json\\.bak: Invalid cross-device link", false},
        {FileOp::rename, "config.json", EACCES, "renaming to config\\.json: Permission denied",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        const std::string previous =
            c.fileSizeLimit == 0 ? "previous" : std::string(2 * c.fileSizeLimit, 'p');
        writeText(target, previous);
        writeText(backup, "older");
        auto files = std::make_shared<FaultyFileOperations>();
        files->writeHalfBeforeFailing();
        if (c.code != 0) {
            files->fail(c.op, c.code, c.name);
        }
        if (c.linksRefused) {
            files->fail(FileOp::link, EPERM);
        }

        const std::string reason = failureReason([&] {
            std::optional<FileSizeLimit> limit;
            if (c.fileSizeLimit != 0) {
                limit.emplace(c.fileSizeLimit);
            }
            AtomicFileWriter::write("next", target, backup, *files);
        });
        EXPECT_TRUE(std::regex_match(reason, std::regex(c.reason))) << reason;
        EXPECT_TRUE(readText(target) == previous) << "the target holds the previous file";
        EXPECT_EQ(readText(backup), c.backupRotated ? previous : "older");
        EXPECT_EQ(namesIn(temp.path()), (std::set<std::string>{"config.json", "config.json.bak"}));
    }
}

// Where links are refused, the backup is a copy of the file it replaces.
// Another program rewriting that file in place while it is copied would
// leave a copy of no state it held (the first half of its new contents,
// say): the copy is refused, the backup keeps what it held and the write
// fails rather than answer ok.
TEST_F(AtomicFileWriterTest, ACopyOfAFileRewrittenWhileItIsCopiedIsRefused) {
    const std::string previous(100'000, 'p');
    struct Case {
        const char* what;
        std::string rewritten;  // what the other program has put down
    };
    const std::vector<Case> cases = {
        {"cut short, its rewrite half done", std::string(50'000, 'n')},
        {"grown", std::string(150'000, 'n')},
        {"the same size", std::string(100'000, 'n')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeText(target, previous);
        // Its last change well before: a rewrite now is a change of its time.
        fs::last_write_time(target, fs::file_time_type::clock::now() - std::chrono::hours(24));
        writeText(backup, "older");
        bool rewrote = false;
        // The copy's own file is locked once it exists, after the look at
        // the file being copied and before its first byte is read.
        auto files = std::make_shared<FaultyFileOperations>(FileOperations::posix([&](int fd,
                                                                                    int operation) {
            const fs::path locked = fs::read_symlink("/proc/self/fd/" + std::to_string(fd));
            if (!rewrote && locked.filename().string().rfind(".config.json.bak.tmp-", 0) == 0) {
                rewrote = true;
                std::ofstream(target, std::ios::binary | std::ios::in | std::ios::trunc)
                    << c.rewritten;
            }
            return ::flock(fd, operation);
        }));
        files->fail(FileOp::link, EPERM);

        const std::string reason =
            failureReason([&] { AtomicFileWriter::write("next", target, backup, *files); });
        EXPECT_TRUE(rewrote);
        EXPECT_EQ(reason,
                  "could not stage the backup: Resource temporarily unavailable (it changed while "
                  "it was copied)");
        EXPECT_TRUE(readText(backup) == "older") << "the backup keeps what it held";
        EXPECT_TRUE(readText(target) == c.rewritten) << "the other program's file stays";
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
