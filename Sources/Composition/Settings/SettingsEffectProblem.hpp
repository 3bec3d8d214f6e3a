#pragma once

#include <string_view>
#include <utility>
#include <variant>

#include "Automation/BrightnessKeys/BrightnessKeyInterceptor.hpp"
#include "CoreTypes/Errors/AutomationError.hpp"

namespace norvane::Composition {

/// "started", "accessibilityPermissionMissing", ...
std::string_view caseName(Automation::BrightnessInterceptionOutcome outcome);

/// A side effect of the settings that failed.
class SettingsEffectProblem {
public:
    /// Which setting's effect failed; a later change of that setting
    /// replaces the problem.
    enum class Kind { launchAtLogin, brightnessInterception, loginWindowService };

    /// Registering or unregistering the open-at-login item failed.
    struct LaunchAtLoginFailed {
        CoreTypes::AutomationError error;
        bool operator==(const LaunchAtLoginFailed&) const = default;
    };
    /// Brightness keys were to be intercepted, but interception did not start.
    struct BrightnessInterceptionUnavailable {
        Automation::BrightnessInterceptionOutcome outcome;
        bool operator==(const BrightnessInterceptionUnavailable&) const = default;
    };
    /// Registering or unregistering the privileged service failed.
    struct LoginWindowServiceFailed {
        CoreTypes::AutomationError error;
        bool operator==(const LoginWindowServiceFailed&) const = default;
    };
    using Case = std::variant<LaunchAtLoginFailed, BrightnessInterceptionUnavailable,
                              LoginWindowServiceFailed>;

    explicit SettingsEffectProblem(Case value) : value_(std::move(value)) {}

    static SettingsEffectProblem launchAtLoginFailed(CoreTypes::AutomationError error) {
        return SettingsEffectProblem(LaunchAtLoginFailed{std::move(error)});
    }
    static SettingsEffectProblem brightnessInterceptionUnavailable(
        Automation::BrightnessInterceptionOutcome outcome) {
        return SettingsEffectProblem(BrightnessInterceptionUnavailable{outcome});
    }
    static SettingsEffectProblem loginWindowServiceFailed(CoreTypes::AutomationError error) {
        return SettingsEffectProblem(LoginWindowServiceFailed{std::move(error)});
    }

    template <class C>
    [[nodiscard]] bool is() const {
        return std::holds_alternative<C>(value_);
    }
    template <class C>
    [[nodiscard]] const C* as() const {
        return std::get_if<C>(&value_);
    }
    [[nodiscard]] const Case& value() const { return value_; }
    [[nodiscard]] Kind kind() const;

    bool operator==(const SettingsEffectProblem&) const = default;

private:
    Case value_;
};

}  // namespace norvane::Composition
