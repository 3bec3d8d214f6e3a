#pragma once

#include "CoreTypes/Errors/AutomationError.hpp"

namespace norvane::CoreTypes {

/// The app as a login item.
class LaunchAtLoginManaging {
public:
    virtual ~LaunchAtLoginManaging() = default;

    /// Whether the app is registered and enabled to open at login now.
    [[nodiscard]] virtual bool isEnabled() const = 0;

    /// Registers (true) or unregisters (false) the app; asking for the
    /// present state does nothing. Throws AutomationError
    /// (launchAtLoginFailed) when the change fails, and when enabling while
    /// the registration awaits the user's approval.
    virtual void setEnabled(bool enabled) = 0;
};

}  // namespace norvane::CoreTypes
