/*
 * Layout constants, fixed at compile time and grouped in structs that cannot be constructed, so
 * they serve as named scopes and hold no state. Spacing has a base scale and role names that alias
 * its steps. Values are doubles, and widget code that needs whole pixels rounds them, as the
 * display tile does with qRound.
 */
#pragma once

// Sizes, gaps and corner radii, in points (device-independent pixels here).

#include <array>

namespace norvane::DesignSystem {

struct NVMetrics {
    NVMetrics() = delete;

    static constexpr double hairline = 1;
    static constexpr double selectionStroke = 2;
    static constexpr double minimumHitTarget = 28;
    static constexpr double controlHeight = 28;
    static constexpr double compactControlHeight = 22;
    static constexpr double numberFieldWidth = 66;
    static constexpr double sizeFieldWidth = 72;
    static constexpr double inlineIcon = 16;
    static constexpr double tileIcon = 22;
    static constexpr double emptyStateIcon = 48;
    static constexpr double displayTileMinWidth = 132;
    static constexpr double displayTileMinHeight = 88;
    static constexpr double sidebarMinWidth = 220;
    static constexpr double sidebarIdealWidth = 260;
    static constexpr double inspectorWidth = 300;
    static constexpr double menuBarPopoverWidth = 300;
    static constexpr double canvasMinHeight = 320;
    static constexpr double windowMinWidth = 900;
    static constexpr double windowMinHeight = 560;
};

struct NVSpacing {
    NVSpacing() = delete;

    // Keep these ascending when editing, because `scale` lists them by name and promises smallest
    // first.
    static constexpr double xxs = 2;
    static constexpr double xs = 4;
    static constexpr double sm = 8;
    static constexpr double md = 12;
    static constexpr double lg = 16;
    static constexpr double xl = 24;
    static constexpr double xxl = 32;
    static constexpr double xxxl = 48;

    // Roles name a step instead of repeating its number, so editing a step moves each role built
    // on it: raising sm from 8 to 10 widens both rowGap and headerGap.
    static constexpr double rowGap = sm;
    static constexpr double headerGap = sm;
    static constexpr double cardPadding = md;
    static constexpr double panePadding = lg;
    static constexpr double sectionGap = xl;
    static constexpr double windowPadding = xl;

    /// The eight steps, smallest first.
    static constexpr std::array<double, 8> scale{xxs, xs, sm, md, lg, xl, xxl, xxxl};
};

/// Corner radii. The rounded shape itself (continuous corners) is drawn by
/// the views.
struct NVRadius {
    NVRadius() = delete;

    static constexpr double control = 6;
    static constexpr double ring = 8;
    // The display tile uses this one value for its surface, border and selection, so their corners
    // line up.
    static constexpr double card = 10;
    static constexpr double sheet = 16;
};

}  // namespace norvane::DesignSystem
