#pragma once

#include <cstdint>
#include <string>

#include "CoreTypes/Geometry.hpp"
#include "CoreTypes/Model/DisplayRef.hpp"

namespace norvane::ExtraDocks {

/// One screen that can carry an extra dock: the framework's screen joined to
/// the display's lasting reference.
struct DockScreen {
    CoreTypes::DisplayRef identity{};
    /// The window server's number of the display.
    std::uint32_t displayID = 0;
    /// The screen's localized name.
    std::string name{};
    /// The framework's coordinates: origin at the main screen's bottom-left
    /// corner, y up.
    CoreTypes::Rect frame{};
    /// `frame` less the menu bar and the native Dock.
    CoreTypes::Rect visibleFrame{};
    /// The window server's coordinates: origin at the main display's top-left
    /// corner, y down.
    CoreTypes::Rect coreGraphicsBounds{};
    bool isBuiltin = false;

    /// Field by field, rectangles compared in standard form.
    bool operator==(const DockScreen&) const = default;
};

}  // namespace norvane::ExtraDocks
