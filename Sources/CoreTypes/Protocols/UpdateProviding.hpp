#pragma once

namespace norvane::CoreTypes {

/// Offers the user an update check.
class UpdateProviding {
public:
    virtual ~UpdateProviding() = default;

    /// Fixed for the life of the provider; the update entries of the menu
    /// and the settings window are shown only when true.
    [[nodiscard]] virtual bool canCheckForUpdates() const = 0;

    /// Starts a check the user asked for and returns at once; the provider
    /// presents the outcome itself. Never throws.
    virtual void checkForUpdates() = 0;
};

}  // namespace norvane::CoreTypes
