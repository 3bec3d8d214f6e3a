/*
 * Turns two descriptions of a display, a virtual display's spec and a connected display's live
 * report, into the one value the canvas arranges. Both constructors settle a pixel size and a
 * point size; the detail text is then built from the points and the refresh rate alone. An
 * arrangement is read out of a group by its constructor and put back by `applied`, which leaves
 * the rest of the group as it was.
 */
#include "FeatureCanvas/CanvasDisplay.hpp"

#include <cmath>

#include "FeatureCanvas/CanvasStrings.hpp"

namespace norvane::FeatureCanvas {

using CoreTypes::Size;
using Kind = DesignSystem::NVDisplayTile::Kind;

// Integer division drops any part of a quarter turn, so 45 gives 0 and counts as upright. The test
// is against 0, not 1, because -90 / 90 % 2 is -1.
bool isQuarterTurned(int rotationDegrees) { return (rotationDegrees / 90) % 2 != 0; }

CanvasDisplay::CanvasDisplay(CoreTypes::DisplayRef ref, std::string name, Size pixelSize,
                             Size pointSize, Kind kind, double refreshRate, bool isAsleep)
    : ref(std::move(ref)),
      name(std::move(name)),
      pixelSize(pixelSize),
      pointSize(pointSize),
      kind(kind),
      refreshRate(refreshRate),
      isAsleep(isAsleep) {}

CanvasDisplay::CanvasDisplay(const CoreTypes::VirtualDisplaySpec& spec)
    : ref(CoreTypes::DisplayRef::virtualDisplay(spec.id)),
      name(spec.name),
      kind(Kind::virtualDisplay),
      refreshRate(spec.refreshRate) {
    const auto w = static_cast<double>(spec.pixelWidth);
    const auto h = static_cast<double>(spec.pixelHeight);
    // Turned before halving, so the points follow the turned shape: 3840 by 2160 at 90 degrees
    // with HiDPI gives 2160 by 3840 pixels and 1080 by 1920 points.
    pixelSize = isQuarterTurned(spec.rotation) ? Size{h, w} : Size{w, h};
    pointSize = spec.hiDPI ? Size{pixelSize.width / 2, pixelSize.height / 2} : pixelSize;
}

// Built-in is tested first, so it wins over the virtual display check; a display that is neither
// counts as external.
CanvasDisplay::CanvasDisplay(const CoreTypes::LiveDisplay& live)
    : ref(live.ref),
      name(live.name ? *live.name : CanvasStrings::text(CanvasStringKey::displayFallbackName)),
      pointSize(live.bounds.size),
      kind(live.isBuiltin               ? Kind::builtin
           : live.isOurVirtualDisplay() ? Kind::virtualDisplay
                                        : Kind::external),
      isAsleep(live.isAsleep) {
    if (live.currentMode) {
        pixelSize = Size{static_cast<double>(live.currentMode->pixelWidth),
                         static_cast<double>(live.currentMode->pixelHeight)};
        refreshRate = live.currentMode->refreshRate;
    } else {
        // With no current mode the size in points stands in for the pixels, and the refresh rate
        // keeps its default of 0, which makes `detail` leave it out.
        pixelSize = live.bounds.size;
    }
}

std::string CanvasDisplay::detail() const {
    std::string text = CanvasStrings::wholeNumber(std::trunc(pointSize.width)) + " \u00D7 " +
                       CanvasStrings::wholeNumber(std::trunc(pointSize.height));
    if (refreshRate > 0) {
        text += " \u00B7 " + CanvasStrings::wholeNumber(std::round(refreshRate)) + " Hz";
    }
    return text;
}

CanvasArrangement::CanvasArrangement(const CoreTypes::DisplayGroup& group)
    : origins(group.layout), mainDisplay(group.mainDisplayRef) {}

// Works on its own copy of the group, so the caller has to store the result. Without a main
// display here, the group's own one stays.
CoreTypes::DisplayGroup CanvasArrangement::applied(CoreTypes::DisplayGroup group) const {
    group.layout = origins;
    if (mainDisplay) {
        group.mainDisplayRef = *mainDisplay;
    }
    return group;
}

}  // namespace norvane::FeatureCanvas
