// Takes dated backups through a ConfigBackupStore until it is killed; the
// crash test kills it at chosen moments and then starts it again to list.
//
//   config_backup_loop <folder> <first tag>
//       Takes backup after backup, one second apart on a clock of its own,
//       and writes the tag of each completed one (8 bytes, native order) to
//       standard output.
//   config_backup_loop <folder> <first tag> stall
//       Writes its first backup's hidden file, flushes it, writes the tag to
//       standard output and waits there for ever.
//   config_backup_loop <folder> list
//       Lists the backups once, as the app's next launch does, and writes
//       how many there are as text.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "CoreTypes/Date.hpp"
#include "Persistence/ConfigBackupStore.hpp"
#include "PersistenceHelpers/SaveLoopConfigs.hpp"

namespace {

using norvane::Persistence::FileIdentity;
using norvane::Persistence::FileOperations;
namespace fs = std::filesystem;

std::int64_t currentTag = 0;

bool acknowledge(std::int64_t tag) {
    return ::write(STDOUT_FILENO, &tag, sizeof tag) == static_cast<ssize_t>(sizeof tag);
}

/// The real file system, except that the first flush of a file never
/// returns: the backup's hidden file is then whole on disk, not yet named.
class StallingFiles final : public FileOperations {
public:
    bool exists(const fs::path& path) override { return real_->exists(path); }
    std::optional<FileIdentity> identity(const fs::path& path) override {
        return real_->identity(path);
    }
    std::string read(const fs::path& path, std::size_t cap) override {
        return real_->read(path, cap);
    }
    void createDirectories(const fs::path& path) override { real_->createDirectories(path); }
    void makeDirectory(const fs::path& path, unsigned mode) override {
        real_->makeDirectory(path, mode);
    }
    Handle create(const fs::path& path) override { return real_->create(path); }
    Handle createPrivate(const fs::path& path) override { return real_->createPrivate(path); }
    void write(Handle file, std::string_view bytes) override { real_->write(file, bytes); }
    void flush(Handle file) override {
        real_->flush(file);
        (void)acknowledge(currentTag);
        for (;;) {
            ::pause();
        }
    }
    void close(Handle file) noexcept override { real_->close(file); }
    bool isSymbolicLink(const fs::path& path) override { return real_->isSymbolicLink(path); }
    void link(const fs::path& existing, const fs::path& newName) override {
        real_->link(existing, newName);
    }
    Handle copy(const fs::path& existing, const fs::path& newName) override {
        return real_->copy(existing, newName);
    }
    void rename(const fs::path& from, const fs::path& to) override { real_->rename(from, to); }
    void renameNoReplace(const fs::path& from, const fs::path& to) override {
        real_->renameNoReplace(from, to);
    }
    void exchange(const fs::path& a, const fs::path& b) override { real_->exchange(a, b); }
    void remove(const fs::path& path) override { real_->remove(path); }
    bool removeUnlessHeld(const fs::path& path) override {
        return real_->removeUnlessHeld(path);
    }
    void flushDirectory(const fs::path& path) override { real_->flushDirectory(path); }
    std::vector<std::string> list(const fs::path& directory) override {
        return real_->list(directory);
    }
    void removeAll(const fs::path& path) override { real_->removeAll(path); }

private:
    std::shared_ptr<FileOperations> real_ = FileOperations::posix();
};

}  // namespace

int main(int argc, char** argv) {
    using norvane::CoreTypes::Date;
    using norvane::Persistence::ConfigBackupStore;
    if (argc == 3 && std::strcmp(argv[2], "list") == 0) {
        std::printf("%zu\n", ConfigBackupStore(argv[1]).list().size());
        return 0;
    }
    const bool stall = argc == 4 && std::strcmp(argv[3], "stall") == 0;
    if (argc != 3 && !stall) {
        std::fprintf(stderr, "usage: config_backup_loop <folder> (<first tag> [stall] | list)\n");
        return 2;
    }
    currentTag = std::strtoll(argv[2], nullptr, 10);
    // A second of its own for each backup, so that each one is kept by name.
    const ConfigBackupStore store(
        argv[1], [] { return Date{1e9 + static_cast<double>(currentTag)}; },
        stall ? std::make_shared<StallingFiles>() : FileOperations::posix());
    for (;; ++currentTag) {
        (void)store.take(norvane::Persistence::testing::saveLoopConfig(currentTag));
        if (!acknowledge(currentTag)) {
            return 1;
        }
    }
}
