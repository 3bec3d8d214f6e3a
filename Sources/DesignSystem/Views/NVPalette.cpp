/*
 * Works out the colour of a token from a palette. Tokens outside the status group start from a
 * palette role, some thinned by an opacity factor, so they follow the theme; the status tokens
 * pick one of two fixed colours through isDark. The functions keep no state, so the same token and
 * palette give the same colour.
 */
#include "DesignSystem/Views/NVPalette.hpp"

namespace norvane::DesignSystem::Views {

namespace {

QColor withAlpha(QColor color, qreal alpha) {
    // Scales the colour's own alpha instead of replacing it: 0.5 thinned by 0.22 becomes 0.11.
    color.setAlphaF(color.alphaF() * alpha);
    return color;
}

/// The status colours do not come from the palette: one fixed pair each, the
/// second tuned to stay bright enough on a dark window.
QColor status(const QPalette& palette, QRgb light, QRgb dark) {
    return QColor::fromRgb(isDark(palette) ? dark : light);
}

}  // namespace

// Compares two colours of the same palette, so no fixed threshold is needed. Equal lightness
// counts as light.
bool isDark(const QPalette& palette) {
    return palette.color(QPalette::Window).lightnessF() <
           palette.color(QPalette::WindowText).lightnessF();
}

QColor nvColor(NVColors token, const QPalette& palette) {
    const auto role = [&palette](QPalette::ColorRole r) { return palette.color(r); };
    switch (token) {
        case NVColors::background:
            return role(QPalette::Window);
        case NVColors::surface:
            return role(QPalette::Base);
        case NVColors::surfaceRecessed:
            // A dark tint shows less on a dark window, hence the larger factor there.
            return withAlpha(role(QPalette::Shadow), isDark(palette) ? 0.18 : 0.07);
        case NVColors::surfaceSelected:
            // Names its group, so the selection keeps the active highlight even when the palette's
            // current group is another one.
            return withAlpha(palette.color(QPalette::Active, QPalette::Highlight), 0.22);
        case NVColors::surfaceSelectedInactive:
            return withAlpha(palette.color(QPalette::Inactive, QPalette::Highlight), 0.22);
        case NVColors::separator:
        case NVColors::border:
            return withAlpha(role(QPalette::WindowText), 0.16);
        case NVColors::text:
            return role(QPalette::WindowText);
        case NVColors::textSecondary:
        case NVColors::glyphSecondary:
            return withAlpha(role(QPalette::WindowText), 0.62);
        case NVColors::textTertiary:
        case NVColors::displayStroke:
            return withAlpha(role(QPalette::WindowText), 0.32);
        case NVColors::textOnAccent:
            return role(QPalette::HighlightedText);
        case NVColors::accent:
        case NVColors::displayStrokeMain:
            return role(QPalette::Highlight);
        case NVColors::success:
            return status(palette, qRgb(0x2a, 0xa1, 0x4a), qRgb(0x3d, 0xd1, 0x68));
        case NVColors::warning:
            return status(palette, qRgb(0xe6, 0x85, 0x00), qRgb(0xff, 0xa4, 0x1f));
        case NVColors::danger:
            return status(palette, qRgb(0xe0, 0x31, 0x28), qRgb(0xff, 0x5a, 0x50));
        case NVColors::info:
            return status(palette, qRgb(0x1a, 0x73, 0xe8), qRgb(0x3d, 0x9b, 0xff));
        case NVColors::displayFill:
            return withAlpha(role(QPalette::WindowText), 0.10);
        case NVColors::displayFillDormant:
            // Half of the fill above: 0.10 times 0.5 leaves 0.05 of the text colour's alpha.
            return withAlpha(nvColor(NVColors::displayFill, palette), 0.5);
    }
    // A value that matches no case is drawn in the plain text colour.
    return role(QPalette::WindowText);
}

}  // namespace norvane::DesignSystem::Views
