#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "Automation/Hotkeys/KeyComboFormatter.hpp"

namespace norvane::Automation {

/// A key pressed in one of the app's windows.
struct KeyDownEvent {
    /// The stored key code (the key's position on the US layout).
    std::uint16_t keyCode = 0;
    ModifierFlags modifierFlags{};

    bool operator==(const KeyDownEvent&) const = default;
};

/// Watches the keys pressed in the app's own windows. While a monitor is
/// installed, every key-down of the app goes to it and no further: no field,
/// button or shortcut of the app sees it. Main thread only.
class KeyDownMonitoring {
public:
    using Token = std::uint64_t;
    using Handler = std::function<void(const KeyDownEvent&)>;

    virtual ~KeyDownMonitoring() = default;

    /// Nothing when no monitor could be installed. `handler` runs on the main
    /// thread for each key-down; it may remove its own monitor, and stays
    /// alive until it returns.
    virtual std::optional<Token> install(Handler handler) = 0;
    /// Removing an unknown or removed token does nothing.
    virtual void remove(Token token) = 0;
};

}  // namespace norvane::Automation
