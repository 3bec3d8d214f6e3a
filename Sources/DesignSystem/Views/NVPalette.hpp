#pragma once

// Colour tokens resolved against a palette. Nothing is cached: a widget
// resolves its colours from its own palette each time it paints, so a switch
// between light and dark repaints in the new colours.

#include <QtGui/QColor>
#include <QtGui/QPalette>

#include "DesignSystem/Tokens/NVColors.hpp"

namespace norvane::DesignSystem::Views {

/// The token's colour in `palette` (its current colour group, except for the
/// inactive selection, which always reads the Inactive group).
QColor nvColor(NVColors token, const QPalette& palette);

/// Dark means the window colour is darker than the text on it.
bool isDark(const QPalette& palette);

}  // namespace norvane::DesignSystem::Views
