/*
 * Chooses a folder for temporary files by testing TMPDIR first and the fallback second, gathering
 * the reason for each rejection. The test returns its reason as text, and an empty text means the
 * folder is usable.
 */
#include "CoreTypes/Support/TemporaryFolder.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace norvane::CoreTypes {

namespace {

/// Why no file can be made in `folder`; empty where one can.
std::string whyNoFilesIn(const std::filesystem::path& folder) {
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0) {
        return std::strerror(errno);
    }
    if (!S_ISDIR(status.st_mode)) {
        return std::strerror(ENOTDIR);
    }
    // Creating a file needs both write and search permission on the folder.
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
        return std::strerror(errno);
    }
    return "";
}

}  // namespace

TemporaryFolder findTemporaryFolder(const std::filesystem::path& fallback) {
    TemporaryFolder found;
    const char* variable = std::getenv("TMPDIR");
    if (variable != nullptr && *variable != '\0') {
        const std::filesystem::path named(variable);
        const std::string why = whyNoFilesIn(named);
        if (why.empty()) {
            found.path = named;
            return found;
        }
        found.passedOver = "TMPDIR (" + named.string() + "): " + why;
    }
    const std::string why = whyNoFilesIn(fallback);
    if (why.empty()) {
        found.path = fallback;
    } else {
        // When both are rejected the reasons are joined, as in "TMPDIR (/gone): No such file or
        // directory; /tmp: Permission denied".
        found.passedOver += (found.passedOver.empty() ? "" : "; ") + fallback.string() + ": " + why;
    }
    return found;
}

TemporaryFolder useUsableTemporaryFolder() {
    TemporaryFolder found = findTemporaryFolder();
    // An unset or empty TMPDIR is not recorded as passed over, so the environment is then left
    // alone.
    if (found.path && !found.passedOver.empty()) {
        ::setenv("TMPDIR", found.path->c_str(), 1);
    }
    return found;
}

}  // namespace norvane::CoreTypes
