/*
 * Gives names to interception outcomes for the log and maps each stored failure to the setting it
 * belongs to. Both mappings list their cases one by one, so a new case needs an entry here.
 */
#include "Composition/Settings/SettingsEffectProblem.hpp"

#include <type_traits>

namespace norvane::Composition {

using Automation::BrightnessInterceptionOutcome;

std::string_view caseName(BrightnessInterceptionOutcome outcome) {
    // Has no `default`, so compilers can warn about an enumerator without a name; the final return
    // serves values outside the enumeration.
    switch (outcome) {
        case BrightnessInterceptionOutcome::started:
            return "started";
        case BrightnessInterceptionOutcome::disabledBySetting:
            return "disabledBySetting";
        case BrightnessInterceptionOutcome::accessibilityPermissionMissing:
            return "accessibilityPermissionMissing";
        case BrightnessInterceptionOutcome::eventTapUnavailable:
            return "eventTapUnavailable";
        case BrightnessInterceptionOutcome::alreadyRunning:
            return "alreadyRunning";
    }
    return "unknown";
}

SettingsEffectProblem::Kind SettingsEffectProblem::kind() const {
    return std::visit(
        []<class C>(const C&) {
            if constexpr (std::is_same_v<C, LaunchAtLoginFailed>) {
                return Kind::launchAtLogin;
            } else if constexpr (std::is_same_v<C, BrightnessInterceptionUnavailable>) {
                return Kind::brightnessInterception;
            } else {
                // A type added to the variant stops the build here until it gets its own kind,
                // instead of passing as `loginWindowService`.
                static_assert(std::is_same_v<C, LoginWindowServiceFailed>);
                return Kind::loginWindowService;
            }
        },
        value_);
}

}  // namespace norvane::Composition
