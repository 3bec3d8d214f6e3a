#pragma once

#include <variant>

#include "CoreTypes/Errors/VirtualDisplayError.hpp"
#include "CoreTypes/Model/VirtualDisplayAvailability.hpp"
#include "Platform/System/OperatingSystemVersion.hpp"

namespace norvane::VirtualDisplayKit {

/// Whether virtual displays may be made on this system.
class VirtualDisplayGateOutcome {
public:
    struct Usable {
        /// The system is newer than the newest release the private
        /// interface was checked on.
        bool beyondKnownGood = false;
        bool operator==(const Usable&) const = default;
    };
    struct Blocked {
        /// `unsupportedOSVersion` or `apiUnavailable`.
        CoreTypes::VirtualDisplayError error;
        bool operator==(const Blocked&) const = default;
    };
    using Case = std::variant<Usable, Blocked>;

    explicit VirtualDisplayGateOutcome(Case value) : value_(std::move(value)) {}
    static VirtualDisplayGateOutcome usable(bool beyondKnownGood) {
        return VirtualDisplayGateOutcome(Usable{beyondKnownGood});
    }
    static VirtualDisplayGateOutcome blocked(CoreTypes::VirtualDisplayError error) {
        return VirtualDisplayGateOutcome(Blocked{std::move(error)});
    }

    template <class C>
    [[nodiscard]] const C* as() const {
        return std::get_if<C>(&value_);
    }
    [[nodiscard]] const Case& value() const { return value_; }

    bool operator==(const VirtualDisplayGateOutcome&) const = default;

private:
    Case value_;
};

/// Decides once, before anything is asked of the platform, whether virtual
/// displays can be made at all.
struct VirtualDisplayAvailabilityGate {
    VirtualDisplayAvailabilityGate() = delete;

    static constexpr std::int64_t kMinimumMajorVersion = 14;
    /// The newest major release the private interface was checked on.
    static constexpr std::int64_t kNewestKnownGoodMajorVersion = 26;

    /// Only the major version counts. An old system is reported as such even
    /// when the interface is also missing.
    static VirtualDisplayGateOutcome evaluate(bool apiResolved,
                                              const Platform::OperatingSystemVersion& osVersion);

    /// What callers are told when `error` keeps virtual displays from being
    /// made: its own reason for the two verdicts above, else a general one.
    static CoreTypes::VirtualDisplayAvailability unavailability(
        const CoreTypes::VirtualDisplayError& error);
};

}  // namespace norvane::VirtualDisplayKit
