#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "CoreTypes/Model/VirtualDisplaySpec.hpp"

namespace norvane::FeatureGroupDetail {

/// One entry of a virtual display's resolution list: a pixel size, drawn at
/// one or two pixels per point.
struct ResolutionOption {
    std::int64_t pixelWidth = 0;
    std::int64_t pixelHeight = 0;
    /// Drawn at two pixels per point.
    bool isHiDPI = false;
    /// The display's native size, drawn at one pixel per point.
    bool isNative = false;

    /// The point widths offered as scaled HiDPI sizes, when narrower than
    /// half the native width.
    static constexpr std::array<std::int64_t, 14> commonPointWidths{
        1024, 1280, 1440, 1680, 1920, 2048, 2304, 2560, 2880, 3008, 3200, 3440, 3840, 5120};

    /// "5120x2880@2"; `isNative` is not part of it.
    [[nodiscard]] std::string id() const;
    [[nodiscard]] std::int64_t pointWidth() const { return isHiDPI ? pixelWidth / 2 : pixelWidth; }
    [[nodiscard]] std::int64_t pointHeight() const {
        return isHiDPI ? pixelHeight / 2 : pixelHeight;
    }
    /// "2560 × 1440", in points.
    [[nodiscard]] std::string dimensions() const;
    /// Same pixel size and HiDPI flag as the virtual display.
    [[nodiscard]] bool matches(const CoreTypes::VirtualDisplaySpec& spec) const;

    /// The native size alone, or for a HiDPI display of at least 1 × 1 also
    /// the native size in HiDPI and the common widths below half the native
    /// width, widest first.
    static std::vector<ResolutionOption> variants(std::int64_t nativePixelWidth,
                                                  std::int64_t nativePixelHeight, bool hiDPI);

    bool operator==(const ResolutionOption&) const = default;

private:
    static std::vector<ResolutionOption> scaledVariants(std::int64_t nativePixelWidth,
                                                        std::int64_t nativePixelHeight);
};

}  // namespace norvane::FeatureGroupDetail

template <>
struct std::hash<norvane::FeatureGroupDetail::ResolutionOption> {
    std::size_t operator()(const norvane::FeatureGroupDetail::ResolutionOption& o) const noexcept;
};
