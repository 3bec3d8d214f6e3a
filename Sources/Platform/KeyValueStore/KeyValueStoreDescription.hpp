#pragma once

#include <filesystem>
#include <memory>

#include "CoreTypes/Coding/Json.hpp"
#include "Platform/KeyValueStore/KeyValueStore.hpp"
#include "Platform/Notifications/NotificationCenter.hpp"

namespace norvane::Platform {

/// The cloud store of a simulated machine, from the "keyValueStore" section
/// of its description:
///
///   {"kind": "file", "folder": "~/Library/SyncedPreferences/net.norvane.app",
///    "available": true}
///
/// "kind" is "file" (a FileKeyValueStore, shared by every instance pointed at
/// the folder; "folder" is optional, has the value above by default, and a
/// leading "~" stands for the home folder) or "memory" (a
/// SimulatedKeyValueStore of this process alone). "available": false models a
/// machine without an account signed in. Throws DecodingError.
std::shared_ptr<KeyValueStore> makeKeyValueStore(const CoreTypes::Json& section,
                                                 std::shared_ptr<NotificationCenter> center,
                                                 const CoreTypes::CodingPath& path = {
                                                     "keyValueStore"});

/// Where the file-backed store lives unless the description says otherwise.
std::filesystem::path defaultKeyValueStoreFolder();

}  // namespace norvane::Platform
