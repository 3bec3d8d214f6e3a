#pragma once

#include <functional>

#include "CoreTypes/Errors/AutomationError.hpp"
#include "CoreTypes/Model/KeyCombo.hpp"
#include "CoreTypes/Uuid.hpp"

namespace norvane::CoreTypes {

/// System-wide shortcuts, one per owner (a group's id or an app-wide
/// action's id).
class HotkeyRegistering {
public:
    /// Runs on the main thread at every press, whichever app is in front.
    using Handler = std::function<void()>;

    virtual ~HotkeyRegistering() = default;

    /// Binds `combo` to `owner`, replacing the owner's earlier shortcut.
    /// Throws AutomationError: hotkeyConflict when another owner holds an
    /// equal combination (nothing changes, the owner's earlier shortcut
    /// included); hotkeyRegistrationFailed with the system's status when the
    /// system refuses (the owner then holds none).
    virtual void registerHotkey(const KeyCombo& combo, const Uuid& owner, Handler handler) = 0;

    /// Releases the owner's shortcut; nothing for an owner without one.
    /// Its handler does not run again. Never throws.
    virtual void unregister(const Uuid& groupID) = 0;
};

}  // namespace norvane::CoreTypes
