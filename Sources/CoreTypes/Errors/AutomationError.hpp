#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

#include "CoreTypes/ErrorFamily.hpp"
#include "CoreTypes/Text/Unicode.hpp"

namespace norvane::CoreTypes {

/// The cases of AutomationError.
struct AutomationErrorCases {
    /// The system refused a global shortcut; `status` is its status code.
    struct HotkeyRegistrationFailed {
        std::int32_t status{};
        bool operator==(const HotkeyRegistrationFailed&) const = default;
    };
    /// Registering or unregistering the login item failed, or it awaits
    /// the user's approval.
    struct LaunchAtLoginFailed {
        std::string reason;
        friend bool operator==(const LaunchAtLoginFailed& a, const LaunchAtLoginFailed& b) {
            return Unicode::canonicallyEqual(a.reason, b.reason);
        }
    };
    /// Registering or unregistering the privileged service failed.
    struct LoginWindowServiceFailed {
        std::string reason;
        friend bool operator==(const LoginWindowServiceFailed& a,
                               const LoginWindowServiceFailed& b) {
            return Unicode::canonicallyEqual(a.reason, b.reason);
        }
    };
    /// Opening the command socket failed.
    struct SocketUnavailable {
        std::string reason;
        friend bool operator==(const SocketUnavailable& a, const SocketUnavailable& b) {
            return Unicode::canonicallyEqual(a.reason, b.reason);
        }
    };
    /// Another group or action already holds the shortcut.
    struct HotkeyConflict {
        bool operator==(const HotkeyConflict&) const = default;
    };
    /// The app is not running.
    struct AppNotRunning {
        bool operator==(const AppNotRunning&) const = default;
    };
    using Case =
        std::variant<HotkeyRegistrationFailed, LaunchAtLoginFailed, LoginWindowServiceFailed,
                     SocketUnavailable, HotkeyConflict, AppNotRunning>;
};

/// Failures of shortcuts, login items, the login-window service and the
/// command socket.
/// Texts in payloads compare under canonical equivalence.
class AutomationError final : public norvane::ErrorFamily<AutomationError, AutomationErrorCases> {
public:
    using ErrorFamily::ErrorFamily;

    static AutomationError hotkeyRegistrationFailed(std::int32_t status) {
        return AutomationError(HotkeyRegistrationFailed{status});
    }
    static AutomationError launchAtLoginFailed(std::string reason) {
        return AutomationError(LaunchAtLoginFailed{std::move(reason)});
    }
    static AutomationError loginWindowServiceFailed(std::string reason) {
        return AutomationError(LoginWindowServiceFailed{std::move(reason)});
    }
    static AutomationError socketUnavailable(std::string reason) {
        return AutomationError(SocketUnavailable{std::move(reason)});
    }
    static AutomationError hotkeyConflict() { return AutomationError(HotkeyConflict{}); }
    static AutomationError appNotRunning() { return AutomationError(AppNotRunning{}); }

    /// The case name, then any payload in parentheses (labels as declared).
    [[nodiscard]] std::string description() const override;
};

}  // namespace norvane::CoreTypes
