/*
 * Builds the real manager first and asks it whether virtual displays are available. If they are,
 * that manager goes to the caller; if not, the reason is logged and an inert manager carrying it
 * takes its place behind the same interface.
 */
#include "VirtualDisplayKit/VirtualDisplayManagerFactory.hpp"

#include "CoreTypes/Logging/Log.hpp"
#include "VirtualDisplayKit/UnavailableVirtualDisplayManager.hpp"
#include "VirtualDisplayKit/VirtualDisplayManager.hpp"

namespace norvane::VirtualDisplayKit {

std::shared_ptr<CoreTypes::VirtualDisplayManaging> VirtualDisplayManagerFactory::make(
    std::shared_ptr<LiveDisplayProbing> probe) {
    auto manager = std::make_shared<VirtualDisplayManager>(std::move(probe));
    const auto availability = manager->availability();
    if (const auto* reason = availability.reason()) {
        CoreTypes::Log::virtualDisplay().log("virtual displays unavailable: %{public}s",
                                             reason->c_str());
        return std::make_shared<UnavailableVirtualDisplayManager>(*reason);
    }
    return manager;
}

}  // namespace norvane::VirtualDisplayKit
