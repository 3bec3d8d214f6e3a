/*
 * Turns the system version and the result of the class lookup into a verdict, and turns a blocking
 * error into the availability shown to callers.
 */
#include "VirtualDisplayKit/VirtualDisplayAvailabilityGate.hpp"

#include <string>

namespace norvane::VirtualDisplayKit {

using CoreTypes::VirtualDisplayError;

VirtualDisplayGateOutcome VirtualDisplayAvailabilityGate::evaluate(
    bool apiResolved, const Platform::OperatingSystemVersion& osVersion) {
    // Major version 13 is blocked here and 14 passes on to the next check.
    if (osVersion.major < kMinimumMajorVersion) {
        return VirtualDisplayGateOutcome::blocked(VirtualDisplayError::unsupportedOSVersion(
            "Virtual displays need macOS " + std::to_string(kMinimumMajorVersion) + " or later."));
    }
    if (!apiResolved) {
        return VirtualDisplayGateOutcome::blocked(VirtualDisplayError::apiUnavailable(
            "This version of macOS does not expose the interface used to create virtual "
            "displays."));
    }
    // Being too new never blocks; it only sets the flag. Major version 26 gives false and 27 gives
    // true.
    return VirtualDisplayGateOutcome::usable(osVersion.major > kNewestKnownGoodMajorVersion);
}

CoreTypes::VirtualDisplayAvailability VirtualDisplayAvailabilityGate::unavailability(
    const VirtualDisplayError& error) {
    using CoreTypes::VirtualDisplayAvailability;
    if (const auto* e = error.as<VirtualDisplayError::ApiUnavailable>()) {
        return VirtualDisplayAvailability::unavailable(e->reason);
    }
    if (const auto* e = error.as<VirtualDisplayError::UnsupportedOSVersion>()) {
        return VirtualDisplayAvailability::unavailable(e->reason);
    }
    // Other kinds of error end here, so their own details do not reach the caller.
    return VirtualDisplayAvailability::unavailable(
        "Virtual displays are unavailable on this machine.");
}

}  // namespace norvane::VirtualDisplayKit
