#pragma once

#include <map>
#include <optional>
#include <string>

#include "CoreTypes/Geometry.hpp"
#include "CoreTypes/Model/DisplayGroup.hpp"
#include "CoreTypes/Model/DisplayRef.hpp"
#include "CoreTypes/Model/LiveDisplay.hpp"
#include "CoreTypes/Model/VirtualDisplaySpec.hpp"
#include "DesignSystem/Components/NVDisplayTile.hpp"

namespace norvane::FeatureCanvas {

/// One display to arrange, in points of the global display space (y down).
struct CanvasDisplay {
    CoreTypes::DisplayRef ref{};
    std::string name{};
    CoreTypes::Size pixelSize{};
    /// The display's extent in the arrangement; tile frames use it.
    CoreTypes::Size pointSize{};
    DesignSystem::NVDisplayTile::Kind kind = DesignSystem::NVDisplayTile::Kind::external;
    /// 0 when none is reported.
    double refreshRate = 0;
    bool isAsleep = false;

    CanvasDisplay() = default;
    CanvasDisplay(CoreTypes::DisplayRef ref, std::string name, CoreTypes::Size pixelSize,
                  CoreTypes::Size pointSize, DesignSystem::NVDisplayTile::Kind kind,
                  double refreshRate, bool isAsleep);
    /// One of the group's virtual displays: an odd number of quarter turns
    /// swaps width and height, and HiDPI halves the points (unrounded).
    explicit CanvasDisplay(const CoreTypes::VirtualDisplaySpec& spec);
    /// A connected display as the platform reports it.
    explicit CanvasDisplay(const CoreTypes::LiveDisplay& live);

    [[nodiscard]] const CoreTypes::DisplayRef& id() const { return ref; }
    /// "1920 × 1080 · 60 Hz": points truncated, the rate rounded, no rate when
    /// none is known.
    [[nodiscard]] std::string detail() const;

    bool operator==(const CanvasDisplay&) const = default;
};

/// Where each display sits, relative to the main display's top-left corner,
/// and which display is main.
struct CanvasArrangement {
    std::map<CoreTypes::DisplayRef, CoreTypes::Point> origins{};
    std::optional<CoreTypes::DisplayRef> mainDisplay{};

    CanvasArrangement() = default;
    CanvasArrangement(std::map<CoreTypes::DisplayRef, CoreTypes::Point> origins,
                      std::optional<CoreTypes::DisplayRef> mainDisplay = std::nullopt)
        : origins(std::move(origins)), mainDisplay(std::move(mainDisplay)) {}
    explicit CanvasArrangement(const CoreTypes::DisplayGroup& group);

    /// The group with this layout, and this main display when there is one.
    [[nodiscard]] CoreTypes::DisplayGroup applied(CoreTypes::DisplayGroup group) const;

    bool operator==(const CanvasArrangement&) const = default;
};

/// Odd quarter turns (90, 270, −90 …) lay a display on its side.
bool isQuarterTurned(int rotationDegrees);

}  // namespace norvane::FeatureCanvas
