#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "Composition/Settings/SettingsStore.hpp"
#include "Composition/Status/AppStatus.hpp"
#include "CoreTypes/Text/LocalizableText.hpp"

namespace norvane::Composition {

/// One row of the settings window's problem list.
class SettingsProblemItem {
public:
    /// A shortcut taken elsewhere; `name` is its group's or action's.
    struct HotkeyConflict {
        std::string name;
        bool operator==(const HotkeyConflict&) const = default;
    };
    struct VirtualDisplaysUnavailable {
        std::string reason;
        bool operator==(const VirtualDisplaysUnavailable&) const = default;
    };
    struct SettingsNotSaved {
        std::string reason;
        bool operator==(const SettingsNotSaved&) const = default;
    };
    struct LaunchAtLoginFailed {
        bool operator==(const LaunchAtLoginFailed&) const = default;
    };
    struct LoginWindowServiceFailed {
        bool operator==(const LoginWindowServiceFailed&) const = default;
    };
    struct BrightnessNeedsPermission {
        bool operator==(const BrightnessNeedsPermission&) const = default;
    };
    struct BrightnessTapUnavailable {
        bool operator==(const BrightnessTapUnavailable&) const = default;
    };
    struct CLIUnavailable {
        bool operator==(const CLIUnavailable&) const = default;
    };
    using Case = std::variant<HotkeyConflict, VirtualDisplaysUnavailable, SettingsNotSaved,
                              LaunchAtLoginFailed, LoginWindowServiceFailed,
                              BrightnessNeedsPermission, BrightnessTapUnavailable, CLIUnavailable>;

    explicit SettingsProblemItem(Case value) : value_(std::move(value)) {}

    [[nodiscard]] const Case& value() const { return value_; }

    /// The row's identity in the list: "hotkey-<name>", "virtualDisplays",
    /// "settingsWrite", "launchAtLogin", "loginWindowService",
    /// "brightnessPermission", "brightnessTap" or "cli".
    [[nodiscard]] std::string id() const;

    bool operator==(const SettingsProblemItem&) const = default;

private:
    Case value_;
};

struct SettingsProblemList {
    SettingsProblemList() = delete;

    /// The rows in order: the failed save, the effect problems, the shortcut
    /// conflicts, unavailable virtual displays, then an unavailable socket.
    /// Main thread.
    static std::vector<SettingsProblemItem> items(
        const AppStatus& status, const std::optional<SettingsFailure>& settingsFailure);
};

struct SettingsProblemCopy {
    SettingsProblemCopy() = delete;

    /// The row's text for the user, looked up in the app's table when shown.
    static CoreTypes::LocalizableText message(const SettingsProblemItem& item);
};

}  // namespace norvane::Composition
