#pragma once

#include <optional>

#include "CoreTypes/Model/AppSettings.hpp"

namespace norvane::Composition {

/// One saved change of the settings, and what it asks of the machine: each
/// target is the new state of a setting that changed, absent when it did not.
struct SettingsChange {
    CoreTypes::AppSettings oldValue;
    CoreTypes::AppSettings newValue;

    [[nodiscard]] bool isEmpty() const { return oldValue == newValue; }
    [[nodiscard]] std::optional<bool> loginItemTarget() const;
    [[nodiscard]] std::optional<bool> brightnessInterceptionTarget() const;
    [[nodiscard]] std::optional<bool> autoCaptureTarget() const;
    [[nodiscard]] std::optional<CoreTypes::LoginWindowServiceConsent> loginWindowServiceTarget()
        const;
    /// Switched off; switching them on asks for nothing.
    [[nodiscard]] bool didDisableVirtualDisplays() const;
    /// Added, removed or changed.
    [[nodiscard]] bool didChangeSleepDisplaysHotkey() const;

    bool operator==(const SettingsChange&) const = default;
};

}  // namespace norvane::Composition
