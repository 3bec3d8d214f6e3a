#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

#include "CoreTypes/ErrorFamily.hpp"
#include "CoreTypes/Model/DisplayRef.hpp"
#include "CoreTypes/Text/Unicode.hpp"

namespace norvane::CoreTypes {

/// The cases of DisplayError.
struct DisplayErrorCases {
    /// The system returned no list of modes for this display.
    struct ModeListUnavailable {
        std::uint32_t displayID{};
        bool operator==(const ModeListUnavailable&) const = default;
    };
    /// Beginning, staging or completing a display configuration failed; the
    /// reason names the step.
    struct ConfigurationFailed {
        std::string reason;
        friend bool operator==(const ConfigurationFailed& a, const ConfigurationFailed& b) {
            return Unicode::canonicallyEqual(a.reason, b.reason);
        }
    };
    /// An arrangement failed layout validation; the reason names the rule.
    struct InvalidLayout {
        std::string reason;
        friend bool operator==(const InvalidLayout& a, const InvalidLayout& b) {
            return Unicode::canonicallyEqual(a.reason, b.reason);
        }
    };
    /// A display that a plan names is not connected.
    struct DisplayNotFound {
        DisplayRef ref;
        bool operator==(const DisplayNotFound&) const = default;
    };
    /// Putting the displays to sleep failed.
    struct DisplaySleepFailed {
        std::string reason;
        friend bool operator==(const DisplaySleepFailed& a, const DisplaySleepFailed& b) {
            return Unicode::canonicallyEqual(a.reason, b.reason);
        }
    };
    /// Reading the list of active displays failed.
    struct EnumerationFailed {
        bool operator==(const EnumerationFailed&) const = default;
    };
    /// The operation would leave the machine without an active display.
    struct WouldLeaveZeroDisplays {
        bool operator==(const WouldLeaveZeroDisplays&) const = default;
    };
    using Case =
        std::variant<ModeListUnavailable, ConfigurationFailed, InvalidLayout, DisplayNotFound,
                     DisplaySleepFailed, EnumerationFailed, WouldLeaveZeroDisplays>;
};

/// Failures of the live display layer: topology, modes, arrangement and sleep.
/// Texts in payloads compare under canonical equivalence.
class DisplayError final : public norvane::ErrorFamily<DisplayError, DisplayErrorCases> {
public:
    using ErrorFamily::ErrorFamily;

    static DisplayError modeListUnavailable(std::uint32_t displayID) {
        return DisplayError(ModeListUnavailable{displayID});
    }
    static DisplayError configurationFailed(std::string reason) {
        return DisplayError(ConfigurationFailed{std::move(reason)});
    }
    static DisplayError invalidLayout(std::string reason) {
        return DisplayError(InvalidLayout{std::move(reason)});
    }
    static DisplayError displayNotFound(DisplayRef ref) {
        return DisplayError(DisplayNotFound{std::move(ref)});
    }
    static DisplayError displaySleepFailed(std::string reason) {
        return DisplayError(DisplaySleepFailed{std::move(reason)});
    }
    static DisplayError enumerationFailed() { return DisplayError(EnumerationFailed{}); }
    static DisplayError wouldLeaveZeroDisplays() { return DisplayError(WouldLeaveZeroDisplays{}); }

    /// The case name, then any payload in parentheses (labels as declared).
    [[nodiscard]] std::string description() const override;
};

}  // namespace norvane::CoreTypes
