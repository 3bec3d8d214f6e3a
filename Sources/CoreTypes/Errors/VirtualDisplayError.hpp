#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

#include "CoreTypes/ErrorFamily.hpp"
#include "CoreTypes/Text/Unicode.hpp"

namespace norvane::CoreTypes {

/// The cases of VirtualDisplayError.
struct VirtualDisplayErrorCases {
    /// This system lacks the interface that creates virtual displays.
    struct ApiUnavailable {
        std::string reason;
        friend bool operator==(const ApiUnavailable& a, const ApiUnavailable& b) {
            return Unicode::canonicallyEqual(a.reason, b.reason);
        }
    };
    /// The system is older than the oldest one we create virtual displays on.
    struct UnsupportedOSVersion {
        std::string reason;
        friend bool operator==(const UnsupportedOSVersion& a, const UnsupportedOSVersion& b) {
            return Unicode::canonicallyEqual(a.reason, b.reason);
        }
    };
    /// A virtual display's description failed validation; the reason names the rule.
    struct InvalidSpec {
        std::string reason;
        friend bool operator==(const InvalidSpec& a, const InvalidSpec& b) {
            return Unicode::canonicallyEqual(a.reason, b.reason);
        }
    };
    /// The platform refused the display or gave it no usable display ID.
    struct CreationFailed {
        std::string reason;
        friend bool operator==(const CreationFailed& a, const CreationFailed& b) {
            return Unicode::canonicallyEqual(a.reason, b.reason);
        }
    };
    /// The created display did not become active and un-mirrored in time.
    struct NotActiveAfterCreation {
        bool operator==(const NotActiveAfterCreation&) const = default;
    };
    /// The created display did not take the requested pixel size in time.
    struct ConfigurationRejected {
        bool operator==(const ConfigurationRejected&) const = default;
    };
    /// Virtual displays are switched off in the settings.
    struct DisabledByKillSwitch {
        bool operator==(const DisabledByKillSwitch&) const = default;
    };
    using Case = std::variant<ApiUnavailable, UnsupportedOSVersion, InvalidSpec, CreationFailed,
                              NotActiveAfterCreation, ConfigurationRejected, DisabledByKillSwitch>;
};

/// Failures of the virtual-display layer.
/// Texts in payloads compare under canonical equivalence.
class VirtualDisplayError final
    : public norvane::ErrorFamily<VirtualDisplayError, VirtualDisplayErrorCases> {
public:
    using ErrorFamily::ErrorFamily;

    static VirtualDisplayError apiUnavailable(std::string reason) {
        return VirtualDisplayError(ApiUnavailable{std::move(reason)});
    }
    static VirtualDisplayError unsupportedOSVersion(std::string reason) {
        return VirtualDisplayError(UnsupportedOSVersion{std::move(reason)});
    }
    static VirtualDisplayError invalidSpec(std::string reason) {
        return VirtualDisplayError(InvalidSpec{std::move(reason)});
    }
    static VirtualDisplayError creationFailed(std::string reason) {
        return VirtualDisplayError(CreationFailed{std::move(reason)});
    }
    static VirtualDisplayError notActiveAfterCreation() {
        return VirtualDisplayError(NotActiveAfterCreation{});
    }
    static VirtualDisplayError configurationRejected() {
        return VirtualDisplayError(ConfigurationRejected{});
    }
    static VirtualDisplayError disabledByKillSwitch() {
        return VirtualDisplayError(DisabledByKillSwitch{});
    }

    /// The case name, then any payload in parentheses (labels as declared).
    [[nodiscard]] std::string description() const override;
};

}  // namespace norvane::CoreTypes
