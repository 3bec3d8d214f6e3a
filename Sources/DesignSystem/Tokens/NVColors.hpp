#pragma once

// The colour tokens by name. What each one looks like depends on the window's
// palette, so the colours themselves are resolved by the views when they
// draw; plain code (view models) names them only.

#include <array>
#include <string_view>

namespace norvane::DesignSystem {

enum class NVColors {
    background,
    surface,                  // fill of the card surface
    surfaceRecessed,          // fill of the recessed surface
    surfaceSelected,          // selection fill in an active window
    surfaceSelectedInactive,  // selection fill in an inactive window
    separator,
    border,  // the same colour as separator
    text,
    textSecondary,
    textTertiary,
    textOnAccent,
    glyphSecondary,  // the same colour as textSecondary
    accent,          // the focus ring
    success,
    warning,
    danger,
    info,
    displayFill,
    displayFillDormant,  // displayFill at half its opacity
    displayStroke,       // the same colour as textTertiary
    displayStrokeMain,   // the same colour as accent
};

inline constexpr std::array<NVColors, 21> nvColorsAllCases{
    NVColors::background,
    NVColors::surface,
    NVColors::surfaceRecessed,
    NVColors::surfaceSelected,
    NVColors::surfaceSelectedInactive,
    NVColors::separator,
    NVColors::border,
    NVColors::text,
    NVColors::textSecondary,
    NVColors::textTertiary,
    NVColors::textOnAccent,
    NVColors::glyphSecondary,
    NVColors::accent,
    NVColors::success,
    NVColors::warning,
    NVColors::danger,
    NVColors::info,
    NVColors::displayFill,
    NVColors::displayFillDormant,
    NVColors::displayStroke,
    NVColors::displayStrokeMain,
};

/// The token's name as written in code ("textSecondary").
constexpr std::string_view name(NVColors token) {
    constexpr std::array<std::string_view, 21> names{
        "background",
        "surface",
        "surfaceRecessed",
        "surfaceSelected",
        "surfaceSelectedInactive",
        "separator",
        "border",
        "text",
        "textSecondary",
        "textTertiary",
        "textOnAccent",
        "glyphSecondary",
        "accent",
        "success",
        "warning",
        "danger",
        "info",
        "displayFill",
        "displayFillDormant",
        "displayStroke",
        "displayStrokeMain",
    };
    return names[static_cast<std::size_t>(token)];
}

}  // namespace norvane::DesignSystem
