#pragma once

// Where a test makes its own temporary folder: in the caller's temporary
// folder (TMPDIR), unless a path the platform bounds would not fit under it.
// A Unix socket's path holds at most 103 bytes, and the app's command socket
// sits 47 bytes below its home, so a test that puts a socket or the app's
// home in its folder asks for a short one. Where the caller's temporary
// folder is too deep for that, the folder is made in /tmp, or in /dev/shm
// where /tmp cannot be written; a long TMPDIR never fails a test.

#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace norvane::testing {

/// Asks for a folder whose path leaves room for a socket or the app's home.
struct ShortPath {};
inline constexpr ShortPath shortPath{};

/// The longest path a short folder has. Tests put beneath one at most the
/// app's home one folder down and, in the home, the support folder's
/// launch socket ("/home/Library/Application Support/Norvane/instance.sock",
/// 55 bytes), all within a socket path's 103 bytes.
inline constexpr std::size_t kShortFolderBytes = 48;

namespace detail {

/// A new folder `<base>/<prefix>XXXXXX` that only its owner may enter, or
/// nothing where `base` takes none.
inline std::optional<std::filesystem::path> madeIn(const std::filesystem::path& base,
                                                   const std::string& prefix) {
    std::string pattern = (base / (prefix + "XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        return std::nullopt;
    }
    return std::filesystem::path(pattern);
}

}  // namespace detail

/// A new folder named `prefix` and six random characters in the caller's
/// temporary folder, which the caller removes.
inline std::filesystem::path makeFreshFolder(const std::string& prefix) {
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    if (auto made = detail::madeIn(base, prefix)) {
        return *made;
    }
    throw std::system_error(errno, std::generic_category(),
                            "cannot make a folder in " + base.string());
}

/// The same, no longer than `kShortFolderBytes` wherever /tmp or /dev/shm
/// can hold it.
inline std::filesystem::path makeFreshFolder(const std::string& prefix, ShortPath) {
    const std::filesystem::path callers = std::filesystem::temp_directory_path();
    if ((callers / (prefix + "XXXXXX")).native().size() > kShortFolderBytes) {
        for (const char* base : {"/tmp", "/dev/shm"}) {
            if (auto made = detail::madeIn(base, prefix)) {
                return *made;
            }
        }
    }
    return makeFreshFolder(prefix);
}

}  // namespace norvane::testing
