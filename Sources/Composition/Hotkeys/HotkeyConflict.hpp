#pragma once

#include <string>

#include "CoreTypes/Errors/AutomationError.hpp"
#include "CoreTypes/Uuid.hpp"

namespace norvane::Composition {

/// A shortcut the registrar refused.
struct HotkeyConflict {
    /// The group's id, or the action's fixed id.
    CoreTypes::Uuid ownerID;
    /// The group's name, or the action's display name.
    std::string ownerName;
    /// `hotkeyConflict` when another owner of this app holds the combination,
    /// `hotkeyRegistrationFailed` when the system refused it.
    CoreTypes::AutomationError reason;

    bool operator==(const HotkeyConflict&) const = default;
};

}  // namespace norvane::Composition
