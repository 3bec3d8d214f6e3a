#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "CoreTypes/Protocols/DisplayEDIDReading.hpp"
#include "Platform/Display/DisplayServices.hpp"
#include "Platform/IORegistry/IORegistry.hpp"

namespace norvane::DDCKit {

/// Reads a display's EDID summary from the product attributes its
/// framebuffer publishes in the registry. Walks the registry afresh on every
/// call and keeps nothing.
class IORegistryEDIDReader final : public CoreTypes::DisplayEDIDReading {
public:
    /// Over the installed platform.
    IORegistryEDIDReader();
    IORegistryEDIDReader(std::shared_ptr<Platform::IORegistry> registry,
                         std::shared_ptr<Platform::DisplayServices> displays);

    [[nodiscard]] std::optional<CoreTypes::DisplayEDIDSummary> edidSummary(
        std::uint32_t displayID) const override;

private:
    std::shared_ptr<Platform::IORegistry> registry_;
    std::shared_ptr<Platform::DisplayServices> displays_;
};

}  // namespace norvane::DDCKit
