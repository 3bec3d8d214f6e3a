#pragma once

#include <cstdint>
#include <functional>

#include "CoreTypes/Errors/AutomationError.hpp"
#include "CoreTypes/Model/KeyCombo.hpp"

namespace norvane::Automation {

/// The platform side of global shortcuts, which knows them only by number.
class HotkeyInstalling {
public:
    /// Receives the number of every pressed hot key; may be called from any
    /// thread.
    using FireCallback = std::function<void(std::uint32_t id)>;

    virtual ~HotkeyInstalling() = default;

    /// Sets the one callback for presses, replacing any earlier one.
    virtual void onFire(FireCallback callback) = 0;
    /// Registers `combo` with the system under `id`; each id at most once.
    /// Throws AutomationError (hotkeyRegistrationFailed with the system's
    /// status) when the system refuses.
    virtual void install(const CoreTypes::KeyCombo& combo, std::uint32_t id) = 0;
    /// Removes the registration of `id`, if any.
    virtual void uninstall(std::uint32_t id) = 0;
};

}  // namespace norvane::Automation
