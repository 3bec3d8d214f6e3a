#pragma once

// What must hold for any bytes found in the Dock's preference file. The fuzz
// program runs it on generated inputs; the unit tests replay the committed
// corpus through it. Returns an empty text when the input passes, else what
// went wrong.

#include <cmath>
#include <string>
#include <string_view>

#include "ExtraDocks/Preferences/DockConfigParser.hpp"

namespace norvane::ExtraDocks::testing {

/// Answers without touching the disk: every URL ending in "/" is a folder,
/// and no bookmark resolves.
class TrailingSlashFiles final : public DockFileSystem {
public:
    [[nodiscard]] bool isDirectory(const FileURL& url) const override {
        return url.absoluteString().ends_with('/');
    }
    [[nodiscard]] std::optional<FileURL> resolveBookmark(std::string_view) const override {
        return std::nullopt;
    }
};

inline std::string checkDockPlistBytes(std::string_view bytes) {
    static const TrailingSlashFiles files;
    const DockConfig config = DockConfigParser::parse(bytes, files);
    if (!(config.tileSize >= 16 && config.tileSize <= 128)) {
        return "tile size out of range: " + std::to_string(config.tileSize);
    }
    for (const auto& item : config.items) {
        const FileURL& url = item.url();
        const auto again = FileURL::parse(url.absoluteString());
        if (!again || !(*again == url)) {
            return "URL does not read back: " + url.absoluteString();
        }
        if (url.path().find('\0') != std::string::npos) {
            return "NUL in a path: " + url.absoluteString();
        }
        if (item.isApplication()) {
            std::string extension = url.pathExtension();
            for (auto& c : extension) {
                c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
            }
            if (extension != "app") {
                return "an application tile without the app extension: " + url.absoluteString();
            }
        }
    }
    if (!(DockConfigParser::parse(bytes, files) == config)) {
        return "parsing twice differs";
    }
    return {};
}

}  // namespace norvane::ExtraDocks::testing
