#pragma once

#include <memory>
#include <vector>

#include "CoreTypes/Protocols/DisplayProviding.hpp"
#include "CoreTypes/Support/Broadcaster.hpp"
#include "CoreTypes/Support/MainQueue.hpp"
#include "ExtraDocks/Protocols/ExtraDockContracts.hpp"
#include "Platform/Notifications/NotificationCenter.hpp"
#include "Platform/Screens/ScreenServices.hpp"

namespace norvane::ExtraDocks {

/// The screens that can carry an extra dock: the framework's screens joined,
/// by display number, to the live displays of the display provider.
/// Republishes the list after every screen-parameter change, one list per
/// notification, from the main queue. Main thread only.
class DisplayIdentity final : public DockScreenProviding {
public:
    /// Observes the screen-parameter notification on `defaultCenter` for as
    /// long as the object lives.
    static std::shared_ptr<DisplayIdentity> make(std::shared_ptr<CoreTypes::DisplayProviding> displays,
                                                 std::shared_ptr<Platform::ScreenServices> screens,
                                                 std::shared_ptr<Platform::NotificationCenter> defaultCenter,
                                                 std::shared_ptr<CoreTypes::MainQueue> mainQueue);

    /// Empty when the display snapshot fails; screens without a number, or
    /// whose number no live display carries, are left out.
    [[nodiscard]] std::vector<DockScreen> current() override;
    [[nodiscard]] CoreTypes::Subscription<std::vector<DockScreen>> updates() override;

private:
    DisplayIdentity(std::shared_ptr<CoreTypes::DisplayProviding> displays,
                    std::shared_ptr<Platform::ScreenServices> screens,
                    std::shared_ptr<Platform::NotificationCenter> defaultCenter);
    void publish();

    std::shared_ptr<CoreTypes::DisplayProviding> displays_;
    std::shared_ptr<Platform::ScreenServices> screens_;
    CoreTypes::Broadcaster<std::vector<DockScreen>> broadcaster_;
    Platform::ObserverRegistration registration_;
};

}  // namespace norvane::ExtraDocks
