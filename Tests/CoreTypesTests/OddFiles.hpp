#pragma once

// Things that can take a file's place in a folder the user controls, for
// tests of every reader of such files.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace norvane::testing {

struct OddFile {
    enum class Kind {
        folder,
        /// Opening it for reading would wait for a writer for ever.
        fifo,
        /// A link to /dev/zero: reading it never ends.
        endlessDevice,
        /// A regular (sparse) file of `size` bytes.
        tooLarge,
    };

    Kind kind;
    std::uintmax_t size = 0;

    [[nodiscard]] std::string name() const {
        switch (kind) {
            case Kind::folder:
                return "folder";
            case Kind::fifo:
                return "FIFO";
            case Kind::endlessDevice:
                return "link to /dev/zero";
            case Kind::tooLarge:
                return "file of " + std::to_string(size) + " bytes";
        }
        return "?";
    }

    /// Puts it at `path`, whose folder must exist.
    void make(const std::filesystem::path& path) const {
        switch (kind) {
            case Kind::folder:
                std::filesystem::create_directory(path);
                return;
            case Kind::fifo:
                if (::mkfifo(path.c_str(), 0600) != 0) {
                    throw std::runtime_error("mkfifo failed");
                }
                return;
            case Kind::endlessDevice:
                std::filesystem::create_symlink("/dev/zero", path);
                return;
            case Kind::tooLarge:
                std::ofstream(path).put('{');
                std::filesystem::resize_file(path, size);
                return;
        }
    }
};

/// A folder, a FIFO, an endless device and a file one byte over `cap`.
inline std::vector<OddFile> oddFiles(std::uintmax_t cap) {
    return {{OddFile::Kind::folder},
            {OddFile::Kind::fifo},
            {OddFile::Kind::endlessDevice},
            {OddFile::Kind::tooLarge, cap + 1}};
}

}  // namespace norvane::testing
