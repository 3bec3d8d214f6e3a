#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

#include "CoreTypes/ErrorFamily.hpp"
#include "CoreTypes/Text/Unicode.hpp"
#include "CoreTypes/Uuid.hpp"

namespace norvane::CoreTypes {

/// The cases of GroupActivationError.
struct GroupActivationErrorCases {
    /// Creating, reusing or verifying one of the group's virtual displays failed.
    struct VirtualDisplayFailed {
        std::string reason;
        friend bool operator==(const VirtualDisplayFailed& a, const VirtualDisplayFailed& b) {
            return Unicode::canonicallyEqual(a.reason, b.reason);
        }
    };
    /// Reading, planning, applying or committing the arrangement failed.
    struct ArrangementFailed {
        std::string reason;
        friend bool operator==(const ArrangementFailed& a, const ArrangementFailed& b) {
            return Unicode::canonicallyEqual(a.reason, b.reason);
        }
    };
    /// Undoing a failed activation failed too; the engine fell back to its
    /// emergency restore.
    struct RollbackFailed {
        std::string reason;
        friend bool operator==(const RollbackFailed& a, const RollbackFailed& b) {
            return Unicode::canonicallyEqual(a.reason, b.reason);
        }
    };
    /// The group is no longer in the configuration.
    struct GroupNotFound {
        Uuid groupID;
        bool operator==(const GroupNotFound&) const = default;
    };
    /// The switch would leave the machine without an active display.
    struct WouldLeaveZeroDisplays {
        bool operator==(const WouldLeaveZeroDisplays&) const = default;
    };
    /// The group needs virtual displays and they are switched off.
    struct VirtualDisplaysDisabled {
        bool operator==(const VirtualDisplaysDisabled&) const = default;
    };
    /// A newer activation superseded this one.
    struct Cancelled {
        bool operator==(const Cancelled&) const = default;
    };
    /// Another activation is already running.
    struct EngineBusy {
        bool operator==(const EngineBusy&) const = default;
    };
    using Case =
        std::variant<VirtualDisplayFailed, ArrangementFailed, RollbackFailed, GroupNotFound,
                     WouldLeaveZeroDisplays, VirtualDisplaysDisabled, Cancelled, EngineBusy>;
};

/// Failures of the group activation engine. The three texts are unlabelled
/// and usually carry the text form of a lower layer's error.
/// Texts in payloads compare under canonical equivalence.
class GroupActivationError final
    : public norvane::ErrorFamily<GroupActivationError, GroupActivationErrorCases> {
public:
    using ErrorFamily::ErrorFamily;

    static GroupActivationError virtualDisplayFailed(std::string reason) {
        return GroupActivationError(VirtualDisplayFailed{std::move(reason)});
    }
    static GroupActivationError arrangementFailed(std::string reason) {
        return GroupActivationError(ArrangementFailed{std::move(reason)});
    }
    static GroupActivationError rollbackFailed(std::string reason) {
        return GroupActivationError(RollbackFailed{std::move(reason)});
    }
    static GroupActivationError groupNotFound(Uuid groupID) {
        return GroupActivationError(GroupNotFound{groupID});
    }
    static GroupActivationError wouldLeaveZeroDisplays() {
        return GroupActivationError(WouldLeaveZeroDisplays{});
    }
    static GroupActivationError virtualDisplaysDisabled() {
        return GroupActivationError(VirtualDisplaysDisabled{});
    }
    static GroupActivationError cancelled() { return GroupActivationError(Cancelled{}); }
    static GroupActivationError engineBusy() { return GroupActivationError(EngineBusy{}); }

    /// The case name, then any payload in parentheses (labels as declared).
    [[nodiscard]] std::string description() const override;
};

}  // namespace norvane::CoreTypes
