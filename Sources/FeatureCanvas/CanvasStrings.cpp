/*
 * Supplies the canvas's wording, from a key to English source text to resolved text, and formats
 * the numbers put into it. Resolving goes through `LocalizableText`, while `rawValue` holds the
 * source strings in one place. `wholeNumber` is shared by the position text here and by a
 * display's detail line, so both write numbers alike. `spokenState` joins those two and leaves the
 * final phrase to the design system's tile.
 */
#include "FeatureCanvas/CanvasStrings.hpp"

#include <charconv>
#include <cmath>

#include "DesignSystem/Components/NVDisplayTile.hpp"
#include "FeatureCanvas/Engine/CanvasScene.hpp"

namespace norvane::FeatureCanvas {

// The views point at string literals, so they stay valid for the whole run. A key that no case
// matches gives an empty view.
std::string_view CanvasStrings::rawValue(CanvasStringKey key) {
    switch (key) {
    case CanvasStringKey::canvasLabel:
        return "Display arrangement";
    case CanvasStringKey::tileHint:
        return "Drag a display to move it. Press the arrow keys to nudge the selected display.";
    case CanvasStringKey::displayFallbackName:
        return "Display";
    case CanvasStringKey::fitToWindow:
        return "Fit to Window";
    case CanvasStringKey::redo:
        return "Redo";
    case CanvasStringKey::setAsMain:
        return "Set as Main Display";
    case CanvasStringKey::undo:
        return "Undo";
    case CanvasStringKey::emptyMessage:
        return "Add a display to this group to arrange it here.";
    case CanvasStringKey::emptyTitle:
        return "Nothing to arrange";
    case CanvasStringKey::disconnected:
        return "Displays must touch. Move them together into one connected block.";
    case CanvasStringKey::overlapping:
        return "Displays must not overlap.";
    case CanvasStringKey::position:
        // The numbered placeholders take the arguments in the order `position` passes them: x
        // first, then y.
        return "x %1$@, y %2$@";
    }
    return {};
}

CoreTypes::LocalizableText CanvasStrings::resource(CanvasStringKey key) {
    return CoreTypes::LocalizableText(std::string(rawValue(key)));
}

std::string CanvasStrings::text(CanvasStringKey key) { return resource(key).resolved(); }

// Any issue other than overlapping gets the disconnected message.
CoreTypes::LocalizableText CanvasStrings::message(CanvasArrangementIssue issue) {
    return resource(issue == CanvasArrangementIssue::overlapping ? CanvasStringKey::overlapping
                                                                 : CanvasStringKey::disconnected);
}

// Expects a value already rounded, since callers differ: `detail` truncates sizes, `position`
// rounds. Infinity and NaN become "0".
std::string CanvasStrings::wholeNumber(double whole) {
    if (!std::isfinite(whole)) {
        return "0";
    }
    whole += 0.0;  // no "-0"
    // The largest double has 309 digits before the point, so even with a sign it fits and the
    // conversion can't run out of room.
    char buffer[400];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, whole, std::chars_format::fixed, 0);
    // `to_chars` writes no terminating null, so the end pointer sets the length.
    return std::string(buffer, result.ptr);
}

// Halves round away from zero, as in the model's write-back, so 10.5 is spoken as 11 and -10.5 as
// -11.
std::string CanvasStrings::position(CoreTypes::Point point) {
    return CoreTypes::LocalizableText(std::string(rawValue(CanvasStringKey::position)),
                                      {wholeNumber(std::round(point.x)),
                                       wholeNumber(std::round(point.y))})
        .resolved();
}

std::string CanvasStrings::spokenState(const CanvasTile& tile) {
    // The design system's tile speaks kind, detail, main and asleep in that
    // order; the canvas adds where the display sits right after the detail.
    DesignSystem::NVDisplayTile::Model spoken;
    spoken.kind = tile.display.kind;
    // In English this reads like "1920 × 1080 · 60 Hz, x 0, y 0".
    spoken.detail = tile.display.detail() + ", " + position(tile.origin);
    spoken.isMain = tile.isMain;
    spoken.isAsleep = tile.display.isAsleep;
    return spoken.spokenState();
}

}  // namespace norvane::FeatureCanvas
