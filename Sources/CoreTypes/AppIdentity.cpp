#include "CoreTypes/AppIdentity.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace norvane::CoreTypes {

namespace {

constexpr std::string_view kUpdateManifestAddress = "https://updates.norvane.net/release.json";

// Accepts only what the updater can use: the secure scheme, a host and a path.
std::optional<std::string> parseSecureURL(std::string_view text) {
    constexpr std::string_view scheme = "https://";
    if (text.substr(0, scheme.size()) != scheme) {
        return std::nullopt;
    }
    const auto rest = text.substr(scheme.size());
    const auto slash = rest.find('/');
    if (slash == 0 || slash == std::string_view::npos) {
        return std::nullopt;
    }
    for (const char c : text) {
        if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7F) {
            return std::nullopt;
        }
    }
    return std::string(text);
}

std::filesystem::path homeFolder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        return home;
    }
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_dir != nullptr && *found->pw_dir != '\0') {
        return found->pw_dir;
    }
    // No home at all: a path nobody can write, rather than the working folder.
    return "/";
}

}  // namespace

std::string AppIdentity::daemonPlistName() {
    return std::string(daemonLabel) + ".plist";
}

const std::optional<std::string>& AppIdentity::updateManifestURL() {
    static const std::optional<std::string> url = parseSecureURL(kUpdateManifestAddress);
    return url;
}

std::filesystem::path AppIdentity::homeDirectoryURL() {
    return homeFolder();
}

std::filesystem::path AppIdentity::supportDirectoryURL() {
    // supportDir begins with "~/"; the rest is relative to the home folder.
    return homeFolder() / std::filesystem::path(supportDir.substr(2));
}

}  // namespace norvane::CoreTypes
