/*
 * Builds the sizes offered for a virtual display, together with the texts and the comparison each
 * entry needs. `variants` starts from the native size and, for HiDPI, adds the same size at two
 * pixels per point and the smaller ones from `scaledVariants`, which keep the native proportions
 * up to rounding. Sizes are stored in pixels; points are derived from them.
 */
#include "FeatureGroupDetail/Model/ResolutionOption.hpp"

#include <cmath>

#include "CoreTypes/Model/Hashing.hpp"

namespace norvane::FeatureGroupDetail {

std::string ResolutionOption::id() const {
    return std::to_string(pixelWidth) + "x" + std::to_string(pixelHeight) + "@" +
           (isHiDPI ? "2" : "1");
}

std::string ResolutionOption::dimensions() const {
    return std::to_string(pointWidth()) + " \u00D7 " + std::to_string(pointHeight());
}

// `isNative` is not compared, so the native entry matches a spec of its size without HiDPI.
bool ResolutionOption::matches(const CoreTypes::VirtualDisplaySpec& spec) const {
    return pixelWidth == spec.pixelWidth && pixelHeight == spec.pixelHeight &&
           isHiDPI == spec.hiDPI;
}

std::vector<ResolutionOption> ResolutionOption::variants(std::int64_t nativePixelWidth,
                                                         std::int64_t nativePixelHeight,
                                                         bool hiDPI) {
    // Added before the size is checked, so the list is never empty.
    std::vector<ResolutionOption> options{{nativePixelWidth, nativePixelHeight, false, true}};
    // Also keeps a zero width out of the division in `scaledVariants`.
    if (!hiDPI || nativePixelWidth < 1 || nativePixelHeight < 1) {
        return options;
    }
    options.push_back({nativePixelWidth, nativePixelHeight, true, false});
    const auto scaled = scaledVariants(nativePixelWidth, nativePixelHeight);
    options.insert(options.end(), scaled.begin(), scaled.end());
    return options;
}

std::vector<ResolutionOption> ResolutionOption::scaledVariants(std::int64_t nativePixelWidth,
                                                               std::int64_t nativePixelHeight) {
    const auto half = nativePixelWidth / 2;
    std::vector<ResolutionOption> options;
    for (auto it = commonPointWidths.rbegin(); it != commonPointWidths.rend(); ++it) {
        const auto width = *it;
        // Strictly below half: for a native width of 5120 the point width 2560 is already the
        // native HiDPI entry, so the first one kept is 2304.
        if (width >= half) {
            continue;
        }
        // In floating point so that a corrupt, huge height cannot overflow;
        // exact for every real size. The point height is made even, downwards.
        auto height = static_cast<std::int64_t>(
            std::round(static_cast<double>(width) * static_cast<double>(nativePixelHeight) /
                       static_cast<double>(nativePixelWidth)));
        // For 5120 × 2880, width 1680 gives height 945, lowered to 944 and stored as 3360 × 1888
        // pixels.
        if (height % 2 != 0) {
            height -= 1;
        }
        options.push_back({2 * width, 2 * height, true, false});
    }
    return options;
}

}  // namespace norvane::FeatureGroupDetail

// Covers the same four fields as the defaulted `==`, so equal options hash alike.
std::size_t std::hash<norvane::FeatureGroupDetail::ResolutionOption>::operator()(
    const norvane::FeatureGroupDetail::ResolutionOption& o) const noexcept {
    return norvane::CoreTypes::hashValues(o.pixelWidth, o.pixelHeight, o.isHiDPI, o.isNative);
}
