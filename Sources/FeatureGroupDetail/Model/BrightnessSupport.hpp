#pragma once

namespace norvane::FeatureGroupDetail {

/// How brightness can be set on one display.
enum class BrightnessSupport {
    /// Not probed yet.
    unknown,
    /// The monitor answers the DDC/CI brightness control.
    hardwareDDC,
    /// No DDC/CI brightness, but the gamma table dims the display.
    softwareGamma,
    unavailable,
};

[[nodiscard]] constexpr bool isAdjustable(BrightnessSupport support) {
    return support == BrightnessSupport::hardwareDDC || support == BrightnessSupport::softwareGamma;
}

}  // namespace norvane::FeatureGroupDetail
