#pragma once

#include <memory>

#include "CoreTypes/Protocols/VirtualDisplayManaging.hpp"
#include "VirtualDisplayKit/LiveDisplayProbing.hpp"

namespace norvane::VirtualDisplayKit {

/// Chooses between the real manager and the inert one.
struct VirtualDisplayManagerFactory {
    VirtualDisplayManagerFactory() = delete;

    /// The real manager over the process-wide platform, or, when that
    /// reports virtual displays unavailable, the inert one with its reason.
    static std::shared_ptr<CoreTypes::VirtualDisplayManaging> make(
        std::shared_ptr<LiveDisplayProbing> probe);
};

}  // namespace norvane::VirtualDisplayKit
