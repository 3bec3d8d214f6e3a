#pragma once

#include <cstdint>

#include "Platform/Display/DisplayServices.hpp"

namespace norvane::DDCKit {

/// A display's vendor, model and serial numbers, as the hardware paths
/// match them. Written with its module's name wherever it is used: the
/// dock panels have an unrelated type of the same name.
struct DisplayIdentity {
    std::uint32_t vendorNumber = 0;
    std::uint32_t modelNumber = 0;
    /// 0 when the display reports none.
    std::uint32_t serialNumber = 0;

    /// The numbers display services report for a display.
    static DisplayIdentity of(const Platform::DisplayServices& displays, std::uint32_t displayID);

    /// Same vendor, same model, and the same serial or a 0 on either side.
    [[nodiscard]] bool matches(const DisplayIdentity& other) const;

    bool operator==(const DisplayIdentity&) const = default;
};

}  // namespace norvane::DDCKit
