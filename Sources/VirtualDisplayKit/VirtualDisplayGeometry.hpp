#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "CoreTypes/Geometry.hpp"
#include "CoreTypes/Model/VirtualDisplaySpec.hpp"

namespace norvane::VirtualDisplayKit {

/// One mode offered to a virtual display, in logical pixels (halved for HiDPI).
struct VirtualDisplayModeSpec {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    double refreshRate = 0;

    bool operator==(const VirtualDisplayModeSpec&) const = default;
};

/// Everything the builder needs for one creation attempt at one density.
struct VirtualDisplayRecipe {
    std::string name{};
    /// Full pixel sizes, not halved for HiDPI.
    std::uint32_t maxPixelsWide = 0;
    std::uint32_t maxPixelsHigh = 0;
    CoreTypes::Size sizeInMillimeters{};
    std::uint32_t serialNumber = 0;
    std::uint32_t vendorID = 0;
    std::uint32_t productID = 0;
    std::vector<VirtualDisplayModeSpec> modes{};
    bool hiDPI = false;
    /// Degrees: 0, 90, 180 or 270.
    std::uint32_t rotation = 0;
    CoreTypes::DynamicRange dynamicRange = CoreTypes::DynamicRange::standard;
    /// Pixels per inch of this attempt.
    double ppi = 0;

    bool operator==(const VirtualDisplayRecipe&) const = default;
};

/// The rules a virtual display's description must follow and what follows from it.
struct VirtualDisplayGeometry {
    VirtualDisplayGeometry() = delete;

    static constexpr std::int64_t kMaxPixelsPerSide = 32768;
    static constexpr double kMaxRefreshRate = 480.0;
    static constexpr double kMaxTargetPPI = 1000.0;
    static constexpr double kDefaultPPI = 150.0;
    /// The densities tried after the first, each only when below it.
    static constexpr double kFallbackPPIs[] = {120.0, 100.0, 80.0};
    static constexpr std::uint32_t kProductID = 1;

    /// Throws VirtualDisplayError::invalidSpec naming the first rule broken.
    static void validate(const CoreTypes::VirtualDisplaySpec& spec);

    /// Densities to try, in order; never empty.
    static std::vector<double> ppiLadder(const CoreTypes::VirtualDisplaySpec& spec);

    /// The physical size at `ppi`, from the full pixel sizes.
    static CoreTypes::Size sizeInMillimeters(const CoreTypes::VirtualDisplaySpec& spec, double ppi);

    /// The modes to offer. Only for a description that passed `validate`.
    static std::vector<VirtualDisplayModeSpec> modes(const CoreTypes::VirtualDisplaySpec& spec);

    /// The attempt at one density. Only for a description that passed `validate`.
    static VirtualDisplayRecipe recipe(const CoreTypes::VirtualDisplaySpec& spec, double ppi);
};

}  // namespace norvane::VirtualDisplayKit

template <>
struct std::hash<norvane::VirtualDisplayKit::VirtualDisplayModeSpec> {
    std::size_t operator()(
        const norvane::VirtualDisplayKit::VirtualDisplayModeSpec& m) const noexcept;
};

/// Over every field in order; the dynamic range by its raw text.
template <>
struct std::hash<norvane::VirtualDisplayKit::VirtualDisplayRecipe> {
    std::size_t operator()(
        const norvane::VirtualDisplayKit::VirtualDisplayRecipe& r) const noexcept;
};
