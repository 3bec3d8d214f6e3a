/*
 * Turns a JSON section into a ready store. The "kind" text picks the class, a folder is resolved
 * against the user's home only for the file kind, and the availability switch is set before the
 * caller receives the store. An unknown kind ends in a decoding error that points at the "kind"
 * entry.
 */
#include "Platform/KeyValueStore/KeyValueStoreDescription.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "CoreTypes/AppIdentity.hpp"
#include "CoreTypes/Coding/JsonCoding.hpp"
#include "Platform/KeyValueStore/FileKeyValueStore.hpp"
#include "Platform/KeyValueStore/SimulatedKeyValueStore.hpp"

namespace norvane::Platform {

namespace {

// HOME wins over the account database, so a process can be pointed at another home; an empty HOME
// counts as unset.
std::filesystem::path homeFolder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        return home;
    }
    if (const passwd* entry = ::getpwuid(::getuid());
        entry != nullptr && entry->pw_dir != nullptr) {
        return entry->pw_dir;
    }
    // No home at all: somewhere nobody can write, so the store reads as
    // unavailable rather than writing into the working folder.
    return "/nonexistent";
}

std::filesystem::path expandingHome(const std::string& path) {
    if (path == "~") {
        return homeFolder();
    }
    // The slash is dropped with the tilde because appending an absolute path would replace the
    // home folder: "~/a/b" appends "a/b". A form such as "~name/a" matches neither test and is
    // returned unchanged.
    if (path.starts_with("~/")) {
        return homeFolder() / path.substr(2);
    }
    return path;
}

}  // namespace

std::filesystem::path defaultKeyValueStoreFolder() {
    return homeFolder() / "Library/SyncedPreferences" / CoreTypes::AppIdentity::bundleID;
}

std::shared_ptr<KeyValueStore> makeKeyValueStore(const CoreTypes::Json& section,
                                                 std::shared_ptr<NotificationCenter> center,
                                                 const CoreTypes::CodingPath& path) {
    const CoreTypes::Coding::ObjectReader r(section, path);
    const auto kind = r.required<std::string>("kind");
    const bool available = r.value<bool>("available", true);
    if (kind == "file") {
        const auto folder = r.optional<std::string>("folder");
        auto store = std::make_shared<FileKeyValueStore>(
            folder ? expandingHome(*folder) : defaultKeyValueStoreFolder(), std::move(center));
        store->setAvailable(available);
        return store;
    }
    if (kind == "memory") {
        auto store = std::make_shared<SimulatedKeyValueStore>(std::move(center));
        store->setAvailable(available);
        return store;
    }
    CoreTypes::Coding::throwDataCorrupted(
        r.pathFor("kind"),
        "Unknown key-value store kind \"" + kind + "\"; expected \"file\" or \"memory\".");
}

}  // namespace norvane::Platform
