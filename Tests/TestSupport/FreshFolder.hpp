#pragma once

// Where a test makes its own temporary folder: in the caller's temporary
// folder (TMPDIR) where a folder can be made there, else in /tmp, where the
// compiler and the C library make theirs; a TMPDIR that names no folder, a
// file or a folder the user cannot write in is passed over. A Unix socket's
// path holds at most 103 bytes, and the app's command socket sits 47 bytes
// below its home, so a test that puts a socket or the app's home in its
// folder asks for a short one: in TMPDIR where that is short enough, else in
// /tmp, else in /dev/shm. A test that names its folder in a list of folders
// (LOCPATH) or as the accessibility bus's runtime folder asks for one whose
// path holds no ':' in the same way. Where none of these takes a folder, the
// test fails and says why for each.

#include <stdlib.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace norvane::testing {

/// Asks for a folder whose path leaves room for a socket or the app's home.
struct ShortPath {};
inline constexpr ShortPath shortPath{};

/// Asks for a folder whose path holds no ':'. The C library splits a list of
/// folders (LOCPATH) at each, with no escape, and the accessibility bus's
/// launcher turns the first of its socket's path into '_'.
struct ColonFree {};
inline constexpr ColonFree colonFree{};

/// The longest path a short folder has. Tests put beneath one at most the
/// app's home one folder down and, in the home, the support folder's
/// launch socket ("/home/Library/Application Support/Norvane/instance.sock",
/// 55 bytes), all within a socket path's 103 bytes.
inline constexpr std::size_t kShortFolderBytes = 48;

namespace detail {

/// Makes a new folder `<base>/<prefix>XXXXXX`, that only its owner may
/// enter, in the first base that takes one, and says why each before it
/// took none.
class FolderMaker {
public:
    FolderMaker(std::string prefix, std::size_t maxBytes, bool colonFree = false)
        : prefix_(std::move(prefix)), maxBytes_(maxBytes), colonFree_(colonFree) {}

    /// In TMPDIR where it is set, else in the first of `others`.
    std::filesystem::path inFirstOf(std::initializer_list<const char*> others) {
        const char* named = std::getenv("TMPDIR");
        if (named != nullptr && *named != '\0') {
            if (auto made = in(named, "TMPDIR (" + std::string(named) + ")")) {
                return *made;
            }
        }
        for (const char* base : others) {
            if (auto made = in(base, base)) {
                return *made;
            }
        }
        throw std::runtime_error("cannot make a temporary folder for the test: " + why_);
    }

private:
    std::optional<std::filesystem::path> in(const std::filesystem::path& base,
                                            const std::string& label) {
        std::string pattern = (base / (prefix_ + "XXXXXX")).string();
        if (pattern.size() > maxBytes_) {
            passOver(label, "too deep for a socket's path");
        } else if (colonFree_ && pattern.find(':') != std::string::npos) {
            passOver(label, "holds a ':'");
        } else if (::mkdtemp(pattern.data()) != nullptr) {
            return std::filesystem::path(pattern);
        } else {
            passOver(label, std::strerror(errno));
        }
        return std::nullopt;
    }

    void passOver(const std::string& label, const std::string& why) {
        why_ += (why_.empty() ? "" : "; ") + label + ": " + why;
    }

    std::string prefix_;
    std::size_t maxBytes_;
    bool colonFree_;
    std::string why_;
};

}  // namespace detail

/// A new folder named `prefix` and six random characters in the caller's
/// temporary folder (or /tmp), which the caller removes.
inline std::filesystem::path makeFreshFolder(const std::string& prefix) {
    return detail::FolderMaker(prefix, std::string::npos).inFirstOf({"/tmp"});
}

/// The same, no longer than `kShortFolderBytes`.
inline std::filesystem::path makeFreshFolder(const std::string& prefix, ShortPath) {
    return detail::FolderMaker(prefix, kShortFolderBytes).inFirstOf({"/tmp", "/dev/shm"});
}

/// The same, with no ':' in its path.
inline std::filesystem::path makeFreshFolder(const std::string& prefix, ColonFree) {
    return detail::FolderMaker(prefix, std::string::npos, true).inFirstOf({"/tmp", "/dev/shm"});
}

/// The same, short and with no ':' in its path.
inline std::filesystem::path makeFreshFolder(const std::string& prefix, ShortPath, ColonFree) {
    return detail::FolderMaker(prefix, kShortFolderBytes, true).inFirstOf({"/tmp", "/dev/shm"});
}

}  // namespace norvane::testing
