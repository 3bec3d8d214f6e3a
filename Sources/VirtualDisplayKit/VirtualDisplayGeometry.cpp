/*
 * Checks a display description and derives from it what a creation attempt needs: densities,
 * physical size, modes and the full recipe. Validation has to come first, because the later steps
 * narrow and halve the sizes without checking them again. The caller then walks the density ladder
 * and asks for one recipe per rung; only the density and the physical size differ between those
 * recipes. Nothing here keeps state, so equal input gives equal recipes.
 */
#include "VirtualDisplayKit/VirtualDisplayGeometry.hpp"

#include <string_view>

#include "CoreTypes/AppIdentity.hpp"
#include "CoreTypes/Errors/VirtualDisplayError.hpp"
#include "CoreTypes/Model/DisplayRef.hpp"
#include "CoreTypes/Model/Hashing.hpp"
#include "CoreTypes/Text/NumberText.hpp"

namespace norvane::VirtualDisplayKit {

using CoreTypes::VirtualDisplayError;
using CoreTypes::VirtualDisplaySpec;

namespace {

constexpr double kMillimetersPerInch = 25.4;
constexpr std::uint32_t kCommonWidth = 1920;
constexpr std::uint32_t kCommonHeight = 1080;
constexpr double kCommonRefreshRate = 60.0;

// Marked noreturn because it always throws; the checks in validate therefore stop at the first
// broken rule.
[[noreturn]] void reject(std::string reason) {
    throw VirtualDisplayError::invalidSpec(std::move(reason));
}

}  // namespace

void VirtualDisplayGeometry::validate(const VirtualDisplaySpec& spec) {
    const std::int64_t w = spec.pixelWidth;
    const std::int64_t h = spec.pixelHeight;
    if (w < 1 || h < 1) {
        reject("a display must have a positive pixel size");
    }
    // The limit itself is allowed: 32768 passes and 32769 is rejected.
    if (w > kMaxPixelsPerSide || h > kMaxPixelsPerSide) {
        reject("pixel size exceeds " + std::to_string(kMaxPixelsPerSide) + " in one dimension");
    }
    // Halving is integer division, so a width of 2561 would become 1280 and no longer match the
    // full size.
    if (spec.hiDPI && (w % 2 != 0 || h % 2 != 0)) {
        reject("a HiDPI display needs an even pixel size to halve");
    }
    // Written so that NaN fails.
    if (!(spec.refreshRate > 0 && spec.refreshRate <= kMaxRefreshRate)) {
        // The lower bound is exclusive and the upper one inclusive: 0 is refused, 480 is accepted.
        reject("refresh rate must be between 0 and " + CoreTypes::describeDouble(kMaxRefreshRate) +
               " Hz");
    }
    if (spec.rotation != 0 && spec.rotation != 90 && spec.rotation != 180 && spec.rotation != 270) {
        reject("rotation must be 0, 90, 180 or 270 degrees");
    }
    // Without an override there is nothing to check. The negated test rejects NaN here too.
    if (spec.targetPPIOverride) {
        const double ppi = *spec.targetPPIOverride;
        if (!(ppi > 0 && ppi <= kMaxTargetPPI)) {
            reject("target PPI must be between 0 and " + CoreTypes::describeDouble(kMaxTargetPPI));
        }
    }
}

// Starts at the override or the default and keeps only lower fallbacks, so the densities strictly
// fall. No override gives 150, 120, 100, 80; an override of 110 gives 110, 100, 80; an override of
// 60 gives 60 alone.
std::vector<double> VirtualDisplayGeometry::ppiLadder(const VirtualDisplaySpec& spec) {
    const double first = spec.targetPPIOverride.value_or(kDefaultPPI);
    std::vector<double> ladder{first};
    for (const double rung : kFallbackPPIs) {
        if (rung < first) {
            ladder.push_back(rung);
        }
    }
    return ladder;
}

CoreTypes::Size VirtualDisplayGeometry::sizeInMillimeters(const VirtualDisplaySpec& spec,
                                                          double ppi) {
    // Pixels divided by pixels per inch give inches, then millimeters. 1920 by 1080 at 150 PPI
    // gives 325.12 by 182.88; a lower density gives a larger panel.
    return CoreTypes::Size{static_cast<double>(spec.pixelWidth) / ppi * kMillimetersPerInch,
                           static_cast<double>(spec.pixelHeight) / ppi * kMillimetersPerInch};
}

std::vector<VirtualDisplayModeSpec> VirtualDisplayGeometry::modes(const VirtualDisplaySpec& spec) {
    // Validation limits each side to 1 through 32768, so these casts lose nothing.
    auto width = static_cast<std::uint32_t>(spec.pixelWidth);
    auto height = static_cast<std::uint32_t>(spec.pixelHeight);
    if (spec.hiDPI) {
        width /= 2;
        height /= 2;
    }
    // The native mode comes first, at the requested refresh rate. A HiDPI 5120 by 2880 display
    // gets 2560 by 1440 and then 1920 by 1080 at 60 Hz; a HiDPI 3840 by 2160 one halves to exactly
    // the common size and gets a single mode.
    std::vector<VirtualDisplayModeSpec> out{{width, height, spec.refreshRate}};
    // Offer the common size as well whenever it fits and is not already the native one.
    if ((width > kCommonWidth && height >= kCommonHeight) ||
        (width == kCommonWidth && height > kCommonHeight)) {
        out.push_back({kCommonWidth, kCommonHeight, kCommonRefreshRate});
    }
    return out;
}

VirtualDisplayRecipe VirtualDisplayGeometry::recipe(const VirtualDisplaySpec& spec, double ppi) {
    VirtualDisplayRecipe r;
    r.name = spec.name;
    r.maxPixelsWide = static_cast<std::uint32_t>(spec.pixelWidth);
    r.maxPixelsHigh = static_cast<std::uint32_t>(spec.pixelHeight);
    r.sizeInMillimeters = sizeInMillimeters(spec, ppi);
    // Derived from the description's id alone, so every rung of one ladder carries the same serial
    // number.
    r.serialNumber = CoreTypes::VirtualDisplaySerial::serialNumber(spec.id);
    r.vendorID = CoreTypes::AppIdentity::virtualDisplayVendorID;
    r.productID = kProductID;
    r.modes = modes(spec);
    r.hiDPI = spec.hiDPI;
    r.rotation = static_cast<std::uint32_t>(spec.rotation);
    r.dynamicRange = spec.dynamicRange;
    r.ppi = ppi;
    return r;
}

}  // namespace norvane::VirtualDisplayKit

std::size_t std::hash<norvane::VirtualDisplayKit::VirtualDisplayModeSpec>::operator()(
    const norvane::VirtualDisplayKit::VirtualDisplayModeSpec& m) const noexcept {
    return norvane::CoreTypes::hashValues(m.width, m.height, m.refreshRate);
}

// Equality compares all fields, so a field added to the recipe belongs here as well; otherwise
// recipes that differ only in that field would share a hash.
std::size_t std::hash<norvane::VirtualDisplayKit::VirtualDisplayRecipe>::operator()(
    const norvane::VirtualDisplayKit::VirtualDisplayRecipe& r) const noexcept {
    using norvane::CoreTypes::hashCombine;
    std::size_t seed = norvane::CoreTypes::hashValues(
        r.name, r.maxPixelsWide, r.maxPixelsHigh, r.sizeInMillimeters.width,
        r.sizeInMillimeters.height, r.serialNumber, r.vendorID, r.productID);
    for (const auto& mode : r.modes) {
        hashCombine(seed, std::hash<norvane::VirtualDisplayKit::VirtualDisplayModeSpec>{}(mode));
    }
    hashCombine(seed, norvane::CoreTypes::hashValues(
                          r.hiDPI, r.rotation,
                          std::string_view(norvane::CoreTypes::rawValue(r.dynamicRange)), r.ppi));
    return seed;
}
