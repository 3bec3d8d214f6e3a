#pragma once

#include <plist/plist.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "CoreTypes/Support/MainQueue.hpp"
#include "ExtraDocks/Preferences/DockFileSystem.hpp"
#include "TestSupport/DrainUntil.hpp"

namespace norvane::ExtraDocks::testing {

/// Folders and bookmarks by hand.
class FakeFiles final : public DockFileSystem {
public:
    std::set<std::string> directories;
    std::map<std::string, FileURL> bookmarks;

    [[nodiscard]] bool isDirectory(const FileURL& url) const override {
        return directories.contains(url.path());
    }
    [[nodiscard]] std::optional<FileURL> resolveBookmark(std::string_view data) const override {
        const auto it = bookmarks.find(std::string(data));
        if (it == bookmarks.end()) {
            return std::nullopt;
        }
        return it->second;
    }
};

/// A whole XML property list around the members of its root dictionary.
inline std::string xmlPlist(const std::string& members) {
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
)" + members + "\n</dict>\n</plist>\n";
}

/// The same property list in the binary encoding; empty when `xml` is none.
inline std::string binaryPlist(const std::string& xml) {
    plist_t root = nullptr;
    plist_from_memory(xml.data(), static_cast<std::uint32_t>(xml.size()), &root);
    if (root == nullptr) {
        return {};
    }
    char* bytes = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(root, &bytes, &length);
    std::string out(bytes, length);
    plist_to_bin_free(bytes);
    plist_free(root);
    return out;
}

/// A tile whose "file-data" holds a URL string.
inline std::string tile(const std::string& url, const std::string& tileType = "file-tile",
                        const std::string& extraTileData = "") {
    return "<dict><key>tile-data</key><dict><key>file-data</key><dict>"
           "<key>_CFURLString</key><string>" + url + "</string>"
           "<key>_CFURLStringType</key><integer>15</integer></dict>" + extraTileData +
           "</dict><key>tile-type</key><string>" + tileType + "</string></dict>";
}

inline std::string list(const std::string& key, const std::vector<std::string>& tiles) {
    std::string out = "<key>" + key + "</key><array>";
    for (const auto& t : tiles) {
        out += t;
    }
    return out + "</array>";
}

using norvane::testing::drainUntil;

}  // namespace norvane::ExtraDocks::testing
