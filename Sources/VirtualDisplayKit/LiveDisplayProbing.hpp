#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace norvane::VirtualDisplayKit {

/// What the virtual-display layer needs to know about one active display.
struct LiveDisplaySnapshot {
    std::uint32_t displayID = 0;
    std::uint32_t vendorNumber = 0;
    std::uint32_t serialNumber = 0;
    /// The display this one mirrors; absent when it mirrors none.
    std::optional<std::uint32_t> mirrorSource{};
    /// Size of the current mode in pixels.
    std::int64_t pixelWidth = 0;
    std::int64_t pixelHeight = 0;

    bool operator==(const LiveDisplaySnapshot&) const = default;
};

/// Reads and nudges the live displays for the virtual-display layer.
class LiveDisplayProbing {
public:
    virtual ~LiveDisplayProbing() = default;

    /// Every active display in the platform's order. Nothing when the
    /// platform could not give the list, which is not the same as an empty
    /// list: callers must not act on displays they could not see.
    virtual std::optional<std::vector<LiveDisplaySnapshot>> activeDisplays() = 0;
    /// Takes the display out of any mirror set; true on success.
    virtual bool breakMirroring(std::uint32_t displayID) = 0;
    /// Switches the display to a mode of exactly that pixel size; true on success.
    virtual bool selectMode(std::uint32_t displayID, std::int64_t pixelWidth,
                            std::int64_t pixelHeight) = 0;
};

}  // namespace norvane::VirtualDisplayKit

template <>
struct std::hash<norvane::VirtualDisplayKit::LiveDisplaySnapshot> {
    std::size_t operator()(const norvane::VirtualDisplayKit::LiveDisplaySnapshot& s) const noexcept;
};
