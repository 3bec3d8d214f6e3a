#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "CoreTypes/Coding/Json.hpp"
#include "Platform/Display/SimulatedDisplayServices.hpp"
#include "Platform/Notifications/NotificationCenter.hpp"
#include "Platform/Screens/ScreenServices.hpp"

namespace norvane::Platform {

/// The edge of a screen that the native Dock takes space from.
enum class DockEdge { bottom, left, right };

/// Where the simulated native Dock sits.
struct DockPlacement {
    std::uint32_t displayID = 0;
    DockEdge edge = DockEdge::bottom;
    /// Points taken from that edge.
    double size = 0;

    bool operator==(const DockPlacement&) const = default;
};

/// The framework's screens over the simulated displays: one per active
/// display, in list order, numbered with the display's ID and named after it.
/// `frame` is the display's bounds flipped against the main display's height;
/// `visibleFrame` leaves out a menu bar of `kMenuBarHeight` at the top of
/// every screen and the native Dock on its edge of its screen.
///
/// Each completed display change (one burst of reconfiguration callbacks) is
/// posted once as `ScreenNotification::didChangeParameters` on the default
/// centre, on the thread that made the change.
class SimulatedScreens final : public ScreenServices {
public:
    static constexpr double kMenuBarHeight = 24;

    SimulatedScreens(std::shared_ptr<SimulatedDisplayServices> displays,
                     std::shared_ptr<NotificationCenter> defaultCenter);
    ~SimulatedScreens() override;
    SimulatedScreens(const SimulatedScreens&) = delete;
    SimulatedScreens& operator=(const SimulatedScreens&) = delete;

    /// Applies a machine description's "screens" section: "dock", null or
    /// {"displayID", "edge": "bottom" | "left" | "right", "size"}. Posts
    /// nothing. Throws DecodingError.
    void applyDescription(const CoreTypes::Json& section);

    [[nodiscard]] std::vector<Screen> screens() const override;

    /// Moves the native Dock (nothing: hidden); posts a parameter change, as
    /// the visible frames change.
    void setDock(std::optional<DockPlacement> dock);
    [[nodiscard]] std::optional<DockPlacement> dock() const;

    // MARK: Faults (posted as nothing)

    /// The display's screen carries `number` instead of the display's ID:
    /// nothing stands for a screen without a number; another value may name
    /// no live display.
    void setNumberOverride(std::uint32_t displayID, std::optional<std::uint32_t> number);
    void clearNumberOverride(std::uint32_t displayID);

    /// Posts a parameter change, as the platform does after any change.
    void postParametersChanged();

private:
    static void reconfigured(std::uint32_t displayID, std::uint32_t flags, void* userInfo);

    std::shared_ptr<SimulatedDisplayServices> displays_;
    std::shared_ptr<NotificationCenter> center_;

    mutable std::mutex mutex_;
    std::optional<DockPlacement> dock_;
    std::map<std::uint32_t, std::optional<std::uint32_t>> numberOverrides_;
    // Begin steps of the burst under way still waiting for their change.
    int openSteps_ = 0;
};

}  // namespace norvane::Platform
