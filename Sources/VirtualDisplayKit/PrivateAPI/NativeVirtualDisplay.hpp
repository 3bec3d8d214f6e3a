#pragma once

#include <cstdint>

#include "Platform/VirtualDisplay/ObjectRuntime.hpp"
#include "VirtualDisplayKit/PrivateAPI/PrivateInterfaces.hpp"
#include "VirtualDisplayKit/PrivateAPI/RetainedDisplay.hpp"

namespace norvane::VirtualDisplayKit {

/// Holds one platform display object, and so the display. The display ID is
/// read once, when the wrapper is made.
class NativeVirtualDisplay final : public RetainedDisplay {
public:
    explicit NativeVirtualDisplay(CGVirtualDisplayInterface display)
        : display_(std::move(display)), displayID_(display_.displayID()) {}

    [[nodiscard]] std::uint32_t displayID() const override { return displayID_; }

private:
    CGVirtualDisplayInterface display_;
    std::uint32_t displayID_;
};

}  // namespace norvane::VirtualDisplayKit
