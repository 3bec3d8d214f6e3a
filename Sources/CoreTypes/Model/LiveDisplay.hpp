#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "CoreTypes/Geometry.hpp"
#include "CoreTypes/Model/DisplayModeInfo.hpp"
#include "CoreTypes/Model/DisplayRef.hpp"

namespace norvane::CoreTypes {

/// One active display as the platform reports it now.
struct LiveDisplay {
    /// Valid only while the display stays connected.
    std::uint32_t displayID = 0;
    DisplayRef ref{};
    /// Left absent by the display provider.
    std::optional<std::string> name{};
    std::uint32_t vendorNumber = 0;
    std::uint32_t modelNumber = 0;
    std::uint32_t serialNumber = 0;
    bool isBuiltin = false;
    bool isMain = false;
    bool isAsleep = false;
    /// Global display coordinates, points; compared as standardised rects.
    Rect bounds{};
    /// Absent when the platform reports none.
    std::optional<DisplayModeInfo> currentMode{};

    /// One of the virtual displays this system created, known by its vendor
    /// number whatever its name, model or serial.
    [[nodiscard]] bool isOurVirtualDisplay() const;

    bool operator==(const LiveDisplay&) const = default;
};

/// The active displays in the platform's order; the same displays in another
/// order are another topology.
struct DisplayTopology {
    std::vector<LiveDisplay> displays{};

    /// The first display that claims to be main, if any.
    [[nodiscard]] std::optional<LiveDisplay> main() const;

    bool operator==(const DisplayTopology&) const = default;
};

}  // namespace norvane::CoreTypes

template <>
struct std::hash<norvane::CoreTypes::LiveDisplay> {
    std::size_t operator()(const norvane::CoreTypes::LiveDisplay& d) const noexcept;
};
