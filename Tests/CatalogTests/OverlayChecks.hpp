#pragma once

// What must hold for any bytes found in the user's catalogue overlay, as the
// app reads it: merged into the shipped catalogue, searched, and each of its
// entries turned into a display. The fuzz program runs it on generated
// inputs; the unit tests replay the committed corpus through it. Returns an
// empty text when the input passes, else what went wrong.

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>

#include "Catalog/CatalogSearch.hpp"
#include "Catalog/DisplayCatalog.hpp"
#include "TestSupport/Paths.hpp"

namespace norvane::Catalog::testing {

/// A file in memory that stands in for the overlay, rewritten per input.
class MemoryFile {
public:
    MemoryFile() : fd_(::memfd_create("overlay", MFD_CLOEXEC)) {}
    ~MemoryFile() { ::close(fd_); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    /// The file's name, with `bytes` in it; empty when it cannot be written.
    std::filesystem::path holding(std::string_view bytes) {
        if (fd_ < 0 || ::ftruncate(fd_, 0) != 0 ||
            ::pwrite(fd_, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
            return {};
        }
        return "/proc/self/fd/" + std::to_string(fd_);
    }

private:
    int fd_;
};

/// Loads and merges as DisplayCatalog does, with the shipped catalogue read
/// once rather than for every input.
inline std::string checkOverlayBytes(std::string_view bytes) {
    static MemoryFile file;
    static const auto bundled = CatalogLoader::loadBundled(
        norvane::testing::resourcesDir() / "Norvane_Catalog.bundle" / "DisplayCatalog.json");
    static const DisplayCatalog specs(CatalogSources{});
    const std::filesystem::path overlay = file.holding(bytes);
    if (overlay.empty()) {
        return "could not write the input to a memory file";
    }
    const auto entries = CatalogLoader::loadOverlay(overlay);
    const auto merged = CatalogLoader::sortedByFamily(CatalogLoader::merging(bundled, entries));
    if (merged.size() < bundled.size() || merged.size() > bundled.size() + entries.size()) {
        return "the merged catalogue has " + std::to_string(merged.size()) + " entries";
    }
    for (const auto& entry : entries) {
        const bool present = std::any_of(merged.begin(), merged.end(),
                                         [&](const auto& e) { return e.id == entry.id; });
        if (!present) {
            return "an overlay entry is missing from the catalogue: " + entry.id;
        }
        // What the picker shows and makes of an entry.
        (void)entry.aspectRatioString();
        (void)specs.spec(entry, std::nullopt);
    }
    // The search over the overlay's own entries: their texts are the new ones.
    if (!entries.empty()) {
        (void)CatalogSearch::rank(entries, entries.front().name.substr(0, 4));
    }
    return {};
}

}  // namespace norvane::Catalog::testing
