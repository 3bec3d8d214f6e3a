#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "FeatureCanvas/CanvasStrings.hpp"
#include "FeatureCanvas/Engine/CanvasScene.hpp"

namespace norvane::FeatureCanvas {

/// Pure functions between displays, arrangements and scenes: building and
/// reading back, fitting into a view, changing the main display, snapping and
/// judging an arrangement.
struct CanvasLayoutEngine {
    CanvasLayoutEngine() = delete;

    /// A frame's extent along one axis.
    struct Interval {
        double lower = 0;
        double upper = 0;
        bool operator==(const Interval&) const = default;
    };
    /// One snap candidate along one axis.
    struct AxisSnap {
        double delta = 0;
        double position = 0;
        bool isCenter = false;
        Interval across{};
        bool operator==(const AxisSnap&) const = default;
    };
    /// Another frame's interval on the snapping axis and on the other axis.
    struct OtherInterval {
        Interval along{};
        Interval across{};
    };
    struct SnapOutcome {
        CoreTypes::Point origin{};
        std::vector<SnapGuide> guides{};
        bool operator==(const SnapOutcome&) const = default;
    };

    /// Stored origins further from zero than this, in points, on either
    /// axis, are taken as absent: no desktop reaches that far.
    static constexpr double maximumOriginMagnitude = 1e7;
    /// Finite and within `maximumOriginMagnitude` on both axes: the one test
    /// of whether a stored origin places a display.
    static bool isUsableOrigin(CoreTypes::Point origin);

    /// One tile per display in list order; a repeated reference keeps only
    /// its first display, so that a tile's identity stays unique. A stored
    /// origin that is not finite or lies beyond `maximumOriginMagnitude` is
    /// taken as absent (the display sits at (0,0)).
    static CanvasScene scene(const std::vector<CanvasDisplay>& displays,
                             const CanvasArrangement& arrangement);
    /// Origins relative to the main tile (or the first), exactly.
    static CanvasArrangement arrangement(const CanvasScene& scene);
    /// Shrinks (never magnifies) the bounds into the viewport less padding and
    /// centres them. Always finite: unusable bounds give scale 1 centred.
    static CanvasTransform fitTransform(const CoreTypes::Rect& bounds, CoreTypes::Size viewport,
                                        double padding);
    /// The scene re-based on a new main display; unchanged for an unknown one.
    static CanvasScene settingMain(const CoreTypes::DisplayRef& ref, const CanvasScene& scene);

    static SnapOutcome snap(const CoreTypes::Rect& dragged,
                            const std::vector<CoreTypes::Rect>& others, double threshold);
    static std::vector<AxisSnap> axisSnaps(Interval dragged,
                                           const std::vector<OtherInterval>& others,
                                           double threshold);
    static std::vector<SnapGuide> guides(const std::vector<AxisSnap>& candidates, double matching,
                                         SnapGuide::Axis axis, Interval across);
    static std::vector<SnapGuide> merged(const std::vector<SnapGuide>& guides);

    /// Overlap first, then a block that falls apart; nothing when usable.
    static std::optional<CanvasArrangementIssue> issue(const CanvasScene& scene);
};

}  // namespace norvane::FeatureCanvas
