#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "Persistence/FileOperations.hpp"

namespace norvane::Persistence::testing {

enum class FileOp {
    exists,
    identity,
    read,
    createDirectories,
    makeDirectory,
    create,
    createPrivate,
    write,
    flush,
    link,
    copy,
    rename,
    renameNoReplace,
    exchange,
    remove,
    flushDirectory,
    list,
    removeAll,
};

/// The real file system (or `real`, the real one through its own system
/// calls), with failures provoked on chosen calls and every call recorded. A
/// call's path is the one it acts on; for link and rename the new name (for
/// copy too), for exchange the second.
class FaultyFileOperations final : public FileOperations {
public:
    explicit FaultyFileOperations(std::shared_ptr<FileOperations> real = FileOperations::posix())
        : real_(std::move(real)) {}

    struct Call {
        FileOp op;
        std::filesystem::path path;
        std::thread::id thread;
        /// Set by the test around each store call it makes, to tell the
        /// calls of overlapping operations apart.
        int operation = 0;
    };

    /// Makes calls of `op` fail with `code` when the file name of their path
    /// is `name`, or starts with it when `name` ends in "*" (empty: any).
    /// `times` < 0 fails every such call, else only the next `times`.
    void fail(FileOp op, int code, std::string name = {}, int times = -1);
    /// Runs `action` once, just before the next call of `op` whose path
    /// matches `name` (as in `fail`): another writer's step at that moment.
    void before(FileOp op, std::string name, std::function<void()> action);
    /// Lets a failing write put half of its bytes down first.
    void writeHalfBeforeFailing() { halfWrites_ = true; }
    /// Makes `exists` answer false for paths whose file name matches `name`
    /// (as in `fail`), as if the item appeared only after the question.
    void hide(std::string name);
    void clearFailures();

    [[nodiscard]] std::vector<Call> calls() const;
    /// Whether `op` was called on a path whose file name is `name`.
    [[nodiscard]] bool called(FileOp op, std::string_view name) const;

    /// The operation number recorded with calls made by this thread.
    static void setOperation(int operation);

    bool exists(const std::filesystem::path& path) override;
    std::optional<FileIdentity> identity(const std::filesystem::path& path) override;
    std::string read(const std::filesystem::path& path, std::size_t cap) override;
    void createDirectories(const std::filesystem::path& path) override;
    void makeDirectory(const std::filesystem::path& path, unsigned mode) override;
    Handle create(const std::filesystem::path& path) override;
    Handle createPrivate(const std::filesystem::path& path) override;
    void write(Handle file, std::string_view bytes) override;
    void flush(Handle file) override;
    void close(Handle file) noexcept override;
    bool isSymbolicLink(const std::filesystem::path& path) override;
    void link(const std::filesystem::path& existing, const std::filesystem::path& newName) override;
    Handle copy(const std::filesystem::path& existing,
                const std::filesystem::path& newName) override;
    void rename(const std::filesystem::path& from, const std::filesystem::path& to) override;
    void renameNoReplace(const std::filesystem::path& from,
                         const std::filesystem::path& to) override;
    void exchange(const std::filesystem::path& a, const std::filesystem::path& b) override;
    void remove(const std::filesystem::path& path) override;
    bool removeUnlessHeld(const std::filesystem::path& path) override;
    void flushDirectory(const std::filesystem::path& path) override;
    std::vector<std::string> list(const std::filesystem::path& directory) override;
    void removeAll(const std::filesystem::path& path) override;

private:
    struct Rule {
        FileOp op;
        int code;
        std::string name;
        int times;
    };
    struct Hook {
        FileOp op;
        std::string name;
        std::function<void()> action;
    };

    /// Records the call; throws FileError when a rule says so.
    void enter(FileOp op, const std::filesystem::path& path);
    std::filesystem::path pathOf(Handle file) const;

    std::shared_ptr<FileOperations> real_;
    mutable std::mutex mutex_;
    std::vector<Rule> rules_;
    std::vector<std::string> hidden_;
    std::vector<Hook> hooks_;
    std::vector<Call> calls_;
    std::map<Handle, std::filesystem::path> open_;
    bool halfWrites_ = false;
};

}  // namespace norvane::Persistence::testing
