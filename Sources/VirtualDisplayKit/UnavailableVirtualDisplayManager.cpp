/*
 * Each constructor settles one reason to report and one error to throw, and create only rethrows
 * that stored error.
 */
#include "VirtualDisplayKit/UnavailableVirtualDisplayManager.hpp"

#include "VirtualDisplayKit/VirtualDisplayAvailabilityGate.hpp"

namespace norvane::VirtualDisplayKit {

using CoreTypes::VirtualDisplayAvailability;
using CoreTypes::VirtualDisplayError;

// The reason is used as an lvalue first and moved second. Members initialize in declaration order,
// so swapping the two fields would read a moved-from string.
UnavailableVirtualDisplayManager::UnavailableVirtualDisplayManager(std::string reason)
    : availability_(VirtualDisplayAvailability::unavailable(reason)),
      error_(VirtualDisplayError::apiUnavailable(std::move(reason))) {}

UnavailableVirtualDisplayManager::UnavailableVirtualDisplayManager(VirtualDisplayError error)
    : availability_(VirtualDisplayAvailabilityGate::unavailability(error)),
      error_(std::move(error)) {}

CoreTypes::VirtualDisplayHandle UnavailableVirtualDisplayManager::create(
    const CoreTypes::VirtualDisplaySpec&, std::stop_token) {
    throw error_;
}

}  // namespace norvane::VirtualDisplayKit
