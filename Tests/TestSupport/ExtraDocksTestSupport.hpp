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

/// A binary property list written by hand, so that it may hold shapes no
/// writer makes: `objects` are encoded objects (references four bytes each),
/// the first is the root.
inline std::string binaryPlistOf(const std::vector<std::string>& objects) {
    const auto bigEndian = [](std::uint64_t value, std::size_t size) {
        std::string out(size, '\0');
        for (std::size_t i = 0; i < size; ++i) {
            out[size - 1 - i] = static_cast<char>(value & 0xFF);
            value >>= 8;
        }
        return out;
    };
    std::string out = "bplist00";
    std::string offsets;
    for (const auto& object : objects) {
        offsets += bigEndian(out.size(), 4);
        out += object;
    }
    const std::size_t tableOffset = out.size();
    out += offsets;
    out += std::string(6, '\0') + '\x04' + '\x04';
    out += bigEndian(objects.size(), 8) + bigEndian(0, 8) + bigEndian(tableOffset, 8);
    return out;
}

/// An encoded array of the given object references.
inline std::string binaryArray(const std::vector<std::uint32_t>& refs) {
    std::string out;
    if (refs.size() < 15) {
        out += static_cast<char>(0xA0 | refs.size());
    } else {
        out += "\xAF\x12";
        for (int shift = 24; shift >= 0; shift -= 8) {
            out += static_cast<char>((refs.size() >> shift) & 0xFF);
        }
    }
    for (const auto ref : refs) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            out += static_cast<char>((ref >> shift) & 0xFF);
        }
    }
    return out;
}

/// Arrays nested `levels` deep, each holding the next.
inline std::string deeplyNestedBinaryPlist(std::uint32_t levels) {
    std::vector<std::string> objects;
    objects.reserve(levels);
    for (std::uint32_t i = 0; i + 1 < levels; ++i) {
        objects.push_back(binaryArray({i + 1}));
    }
    objects.push_back(binaryArray({}));
    return binaryPlistOf(objects);
}

/// `levels` arrays, each referring to the next twice: a small file whose
/// tree, copied out, has 2^levels leaves.
inline std::string sharedReferenceBinaryPlist(std::uint32_t levels) {
    std::vector<std::string> objects;
    for (std::uint32_t i = 0; i < levels; ++i) {
        objects.push_back(binaryArray({i + 1, i + 1}));
    }
    objects.push_back("\x51x");  // the string "x"
    return binaryPlistOf(objects);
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
