#pragma once

#include <memory>

#include "Platform/Display/DisplayServices.hpp"
#include "VirtualDisplayKit/LiveDisplayProbing.hpp"

namespace norvane::VirtualDisplayKit {

/// The live displays as the machine's display services report them.
class CoreGraphicsDisplayProbe final : public LiveDisplayProbing {
public:
    /// Over the display services of the process-wide platform.
    CoreGraphicsDisplayProbe();
    /// A null `services` can never read the list.
    explicit CoreGraphicsDisplayProbe(std::shared_ptr<Platform::DisplayServices> services)
        : services_(std::move(services)) {}

    std::optional<std::vector<LiveDisplaySnapshot>> activeDisplays() override;
    bool breakMirroring(std::uint32_t displayID) override;
    bool selectMode(std::uint32_t displayID, std::int64_t pixelWidth,
                    std::int64_t pixelHeight) override;

private:
    std::shared_ptr<Platform::DisplayServices> services_;
};

}  // namespace norvane::VirtualDisplayKit
