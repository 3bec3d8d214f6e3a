#pragma once

#include <array>
#include <string>
#include <string_view>

#include "CoreTypes/Geometry.hpp"
#include "CoreTypes/Text/LocalizableText.hpp"

namespace norvane::FeatureCanvas {

struct CanvasTile;

/// Every canvas text; each raw value is both the key and the English text.
enum class CanvasStringKey {
    canvasLabel,
    tileHint,
    displayFallbackName,
    fitToWindow,
    redo,
    setAsMain,
    undo,
    emptyMessage,
    emptyTitle,
    disconnected,
    overlapping,
    position,
};

/// What keeps an arrangement from being a usable display layout.
enum class CanvasArrangementIssue { overlapping, disconnected };

struct CanvasStrings {
    CanvasStrings() = delete;

    static constexpr std::array allKeys{
        CanvasStringKey::canvasLabel, CanvasStringKey::tileHint,
        CanvasStringKey::displayFallbackName, CanvasStringKey::fitToWindow,
        CanvasStringKey::redo, CanvasStringKey::setAsMain, CanvasStringKey::undo,
        CanvasStringKey::emptyMessage, CanvasStringKey::emptyTitle,
        CanvasStringKey::disconnected, CanvasStringKey::overlapping, CanvasStringKey::position};

    static std::string_view rawValue(CanvasStringKey key);
    /// The text in the app's table, resolved when drawn.
    static CoreTypes::LocalizableText resource(CanvasStringKey key);
    /// The text in the current language now.
    static std::string text(CanvasStringKey key);
    static CoreTypes::LocalizableText message(CanvasArrangementIssue issue);

    /// "x -1280, y 1": each coordinate rounded half away from zero.
    static std::string position(CoreTypes::Point point);
    /// A whole number's decimal digits, from a double already made whole;
    /// never converted through a fixed-width integer, so any finite value
    /// prints.
    static std::string wholeNumber(double whole);

    /// What assistive technology reads for a tile: "External display,
    /// 1920 × 1080 · 60 Hz, x 1512, y 0", then "Main display" and "Asleep"
    /// as they apply.
    static std::string spokenState(const CanvasTile& tile);
};

}  // namespace norvane::FeatureCanvas
