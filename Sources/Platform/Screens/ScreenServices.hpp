#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CoreTypes/Geometry.hpp"

namespace norvane::Platform {

/// One screen of the application framework. Its rectangles are in the
/// framework's global coordinates: origin at the bottom-left corner of the
/// main screen, y growing upwards (unlike display bounds).
struct Screen {
    /// The window server's display number; missing when the framework's
    /// description of the screen has none.
    std::optional<std::uint32_t> number{};
    /// The screen's localized name.
    std::string name;
    CoreTypes::Rect frame{};
    /// `frame` less the menu bar and the native Dock.
    CoreTypes::Rect visibleFrame{};
    /// The most extended-dynamic-range headroom the screen can give: 1 for
    /// standard range, above 1 for a screen that can show HDR.
    double edrHeadroom = 1.0;

    bool operator==(const Screen&) const = default;
};

/// Posted on the default notification centre once per completed change of
/// the screens (displays added, removed, moved or resized).
namespace ScreenNotification {
inline constexpr std::string_view didChangeParameters = "application.didChangeScreenParameters";
}  // namespace ScreenNotification

/// A rectangle flipped between the framework's coordinates (y up from the
/// main screen's bottom edge) and top-left ones (y down from the main
/// screen's top edge, as the window server and Qt place things). The flip is
/// its own inverse.
inline CoreTypes::Rect flippedAgainstMainScreen(const CoreTypes::Rect& rect,
                                                double mainScreenHeight) {
    const CoreTypes::Rect r = rect.standardized();
    return CoreTypes::Rect{{r.origin.x, mainScreenHeight - (r.origin.y + r.size.height)}, r.size};
}

/// The height of the main screen, the one whose frame origin is (0, 0);
/// nothing when no screen is there.
inline std::optional<double> mainScreenHeight(const std::vector<Screen>& screens) {
    for (const auto& screen : screens) {
        if (screen.frame.standardized().origin == CoreTypes::Point{0, 0}) {
            return screen.frame.height();
        }
    }
    return std::nullopt;
}

/// The framework's screens. Thread-safe.
class ScreenServices {
public:
    virtual ~ScreenServices() = default;

    /// The screens now, in the platform's order.
    [[nodiscard]] virtual std::vector<Screen> screens() const = 0;
};

}  // namespace norvane::Platform
