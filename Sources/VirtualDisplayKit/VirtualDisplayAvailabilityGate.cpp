#include "VirtualDisplayKit/VirtualDisplayAvailabilityGate.hpp"

#include <string>

namespace norvane::VirtualDisplayKit {

using CoreTypes::VirtualDisplayError;

VirtualDisplayGateOutcome VirtualDisplayAvailabilityGate::evaluate(
    bool apiResolved, const Platform::OperatingSystemVersion& osVersion) {
    if (osVersion.major < kMinimumMajorVersion) {
        return VirtualDisplayGateOutcome::blocked(VirtualDisplayError::unsupportedOSVersion(
            "Virtual displays need macOS " + std::to_string(kMinimumMajorVersion) + " or later."));
    }
    if (!apiResolved) {
        return VirtualDisplayGateOutcome::blocked(VirtualDisplayError::apiUnavailable(
            "This version of macOS does not expose the interface used to create virtual "
            "displays."));
    }
    return VirtualDisplayGateOutcome::usable(osVersion.major > kNewestKnownGoodMajorVersion);
}

}  // namespace norvane::VirtualDisplayKit
