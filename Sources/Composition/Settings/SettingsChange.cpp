/*
 * Compares the old and new settings field by field, so that the code applying a change touches
 * just the parts of the machine whose setting differs.
 */
#include "Composition/Settings/SettingsChange.hpp"

namespace norvane::Composition {

namespace {

// Going from false to true gives true, and true to false gives an engaged optional holding false.
// Callers must therefore test for presence before reading the value.
template <class T>
std::optional<T> targetOf(const T& oldValue, const T& newValue) {
    if (oldValue == newValue) {
        return std::nullopt;
    }
    return newValue;
}

}  // namespace

std::optional<bool> SettingsChange::loginItemTarget() const {
    return targetOf(oldValue.launchAtLogin, newValue.launchAtLogin);
}

std::optional<bool> SettingsChange::brightnessInterceptionTarget() const {
    return targetOf(oldValue.interceptBrightnessKeys, newValue.interceptBrightnessKeys);
}

std::optional<bool> SettingsChange::autoCaptureTarget() const {
    return targetOf(oldValue.autoCaptureLayout, newValue.autoCaptureLayout);
}

std::optional<CoreTypes::LoginWindowServiceConsent> SettingsChange::loginWindowServiceTarget()
    const {
    return targetOf(oldValue.loginWindowService, newValue.loginWindowService);
}

bool SettingsChange::didDisableVirtualDisplays() const {
    // True for on to off alone; off to on and no change both give false.
    return oldValue.virtualDisplaysEnabled && !newValue.virtualDisplaysEnabled;
}

bool SettingsChange::didChangeSleepDisplaysHotkey() const {
    return oldValue.sleepDisplaysHotkey != newValue.sleepDisplaysHotkey;
}

}  // namespace norvane::Composition
