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

    bool operator==(const Screen&) const = default;
};

/// Posted on the default notification centre once per completed change of
/// the screens (displays added, removed, moved or resized).
namespace ScreenNotification {
inline constexpr std::string_view didChangeParameters = "application.didChangeScreenParameters";
}  // namespace ScreenNotification

/// The framework's screens. Thread-safe.
class ScreenServices {
public:
    virtual ~ScreenServices() = default;

    /// The screens now, in the platform's order.
    [[nodiscard]] virtual std::vector<Screen> screens() const = 0;
};

}  // namespace norvane::Platform
