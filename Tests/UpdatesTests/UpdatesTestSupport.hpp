/*
 * Small builders for the update tests: bytes from text, a manifest that matches them, and files
 * and app bundles on disk. The manifest takes its size and digest from bytesOf, the conversion the
 * fake download uses too, so the two agree as long as the text is the same.
 */
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "Platform/Security/Digest.hpp"
#include "Updates/ReleaseManifest.hpp"

namespace norvane::testing {

inline std::vector<std::uint8_t> bytesOf(std::string_view text) {
    return {text.begin(), text.end()};
}

/// A manifest offering `image` (its size and digest) as version 2.1 of team "TEAM1".
inline Updates::ReleaseManifest manifestFor(std::string_view image,
                                            std::string url = "Norvane-2.1.dmg") {
    const auto bytes = bytesOf(image);
    return Updates::ReleaseManifest{
        .version = "2.1",
        .url = std::move(url),
        .sha256 = Platform::Sha256::hex(Platform::Sha256::of(bytes)),
        .bytes = static_cast<std::int64_t>(bytes.size()),
        .minimumMacOS = "14.0",
        .signing = {"TEAM1", true},
        .notes = std::nullopt,
    };
}

inline void writeFile(const std::filesystem::path& path, std::string_view content) {
    // An ofstream does not create missing folders, so they are made first. An existing file is
    // replaced.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

inline std::string readFile(const std::filesystem::path& path) {
    // A file that cannot be opened reads as an empty string, with no error.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

/// A small application bundle whose executable says `marker`.
inline void makeApp(const std::filesystem::path& app, std::string_view marker) {
    writeFile(app / "Contents/Info.plist", "<plist>" + std::string(marker) + "</plist>");
    writeFile(app / "Contents/MacOS/Norvane", "#!" + std::string(marker));
    // The target is relative, so the link in a copied bundle points into that copy. A second call
    // for the same path throws, because the link already exists.
    std::filesystem::create_directory_symlink("MacOS", app / "Contents/Current");
}

}  // namespace norvane::testing
