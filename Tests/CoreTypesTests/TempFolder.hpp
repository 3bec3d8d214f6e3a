#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "TestSupport/FreshFolder.hpp"
// ScopedEnv, which many tests reach through this header.
#include "TestSupport/TestEnvironment.hpp"

namespace norvane::testing {

/// A fresh folder in the caller's temporary folder (TMPDIR where a folder can
/// be made there, else /tmp; see `makeFreshFolder`), removed afterwards.
class TempFolder {
public:
    TempFolder() : path_(makeFreshFolder("norvane-")) {}
    /// One short enough to hold a socket or the app's home (`makeFreshFolder`).
    explicit TempFolder(ShortPath) : path_(makeFreshFolder("norvane-", shortPath)) {}
    /// One whose path holds no ':', to be named in LOCPATH (`makeFreshFolder`).
    explicit TempFolder(ColonFree) : path_(makeFreshFolder("norvane-", colonFree)) {}
    /// One both short and without ':', for a desktop session's home.
    TempFolder(ShortPath, ColonFree) : path_(makeFreshFolder("norvane-", shortPath, colonFree)) {}
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace norvane::testing
