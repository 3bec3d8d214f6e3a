#include "VirtualDisplayKit/UnavailableVirtualDisplayManager.hpp"

namespace norvane::VirtualDisplayKit {

using CoreTypes::VirtualDisplayAvailability;
using CoreTypes::VirtualDisplayError;

namespace {

VirtualDisplayAvailability availabilityFor(const VirtualDisplayError& error) {
    if (const auto* e = error.as<VirtualDisplayError::ApiUnavailable>()) {
        return VirtualDisplayAvailability::unavailable(e->reason);
    }
    if (const auto* e = error.as<VirtualDisplayError::UnsupportedOSVersion>()) {
        return VirtualDisplayAvailability::unavailable(e->reason);
    }
    return VirtualDisplayAvailability::unavailable(
        "Virtual displays are unavailable on this machine.");
}

}  // namespace

UnavailableVirtualDisplayManager::UnavailableVirtualDisplayManager(std::string reason)
    : availability_(VirtualDisplayAvailability::unavailable(reason)),
      error_(VirtualDisplayError::apiUnavailable(std::move(reason))) {}

UnavailableVirtualDisplayManager::UnavailableVirtualDisplayManager(VirtualDisplayError error)
    : availability_(availabilityFor(error)), error_(std::move(error)) {}

CoreTypes::VirtualDisplayHandle UnavailableVirtualDisplayManager::create(
    const CoreTypes::VirtualDisplaySpec&, std::stop_token) {
    throw error_;
}

}  // namespace norvane::VirtualDisplayKit
