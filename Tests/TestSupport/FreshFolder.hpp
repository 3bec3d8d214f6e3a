#pragma once

// Where a test makes its own temporary folder: in the caller's temporary
// folder (TMPDIR) where a folder can be made there, else in /tmp, where the
// compiler and the C library make theirs; a TMPDIR that names no folder, a
// file or a folder the user cannot write in is passed over. A Unix socket's
// path holds at most 103 bytes, and the app's command socket sits 47 bytes
// below its home, so a test that puts a socket or the app's home in its
// folder asks for a short one: in TMPDIR where that is short enough, else in
// /tmp, else in /dev/shm. Where none of these takes a folder, the test fails
// and says why for each.

#include <stdlib.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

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

/// Collects the folders tried, then hands back the first new one.
class FolderMaker {
public:
    explicit FolderMaker(std::string prefix) : prefix_(std::move(prefix)) {}

    /// A new folder `<base>/<prefix>XXXXXX` that only its owner may enter,
    /// or nothing where `base` takes none (and why is kept).
    std::optional<std::filesystem::path> in(const std::string& named,
                                            const std::filesystem::path& base) {
        std::string pattern = (base / (prefix_ + "XXXXXX")).string();
        if (::mkdtemp(pattern.data()) != nullptr) {
            return std::filesystem::path(pattern);
        }
        passOver(named, base, std::strerror(errno));
        return std::nullopt;
    }

    void passOver(const std::string& named, const std::filesystem::path& base,
                  const std::string& why) {
        why_ += (why_.empty() ? "" : "; ") + named + base.string() + ": " + why;
    }

    /// The caller's TMPDIR, or nothing where it is unset or empty.
    static std::optional<std::filesystem::path> callersFolder() {
        const char* named = std::getenv("TMPDIR");
        if (named == nullptr || *named == '\0') {
            return std::nullopt;
        }
        return std::filesystem::path(named);
    }

    [[noreturn]] void fail() const {
        throw std::runtime_error("cannot make a temporary folder for the test: " + why_);
    }

    [[nodiscard]] std::size_t bytesIn(const std::filesystem::path& base) const {
        return (base / (prefix_ + "XXXXXX")).native().size();
    }

private:
    std::string prefix_;
    std::string why_;
};

}  // namespace detail

/// A new folder named `prefix` and six random characters in the caller's
/// temporary folder (or /tmp), which the caller removes.
inline std::filesystem::path makeFreshFolder(const std::string& prefix) {
    detail::FolderMaker maker(prefix);
    if (const auto callers = detail::FolderMaker::callersFolder()) {
        if (auto made = maker.in("TMPDIR=", *callers)) {
            return *made;
        }
    }
    if (auto made = maker.in("", "/tmp")) {
        return *made;
    }
    maker.fail();
}

/// The same, no longer than `kShortFolderBytes`.
inline std::filesystem::path makeFreshFolder(const std::string& prefix, ShortPath) {
    detail::FolderMaker maker(prefix);
    if (const auto callers = detail::FolderMaker::callersFolder()) {
        if (maker.bytesIn(*callers) > kShortFolderBytes) {
            maker.passOver("TMPDIR=", *callers, "too deep for a socket's path");
        } else if (auto made = maker.in("TMPDIR=", *callers)) {
            return *made;
        }
    }
    for (const char* base : {"/tmp", "/dev/shm"}) {
        if (auto made = maker.in("", base)) {
            return *made;
        }
    }
    maker.fail();
}

}  // namespace norvane::testing
