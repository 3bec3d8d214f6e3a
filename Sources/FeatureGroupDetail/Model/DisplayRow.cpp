/*
 * Builds the short size and rate texts for displays from specs and modes. The text for a virtual
 * display is put together from the size and rate helpers, and the mode text shares the rate
 * helper.
 */
#include "FeatureGroupDetail/Model/DisplayRow.hpp"

namespace norvane::FeatureGroupDetail {

std::string DisplayDetail::pointSize(const CoreTypes::VirtualDisplaySpec& spec) {
    // A HiDPI point covers two pixels each way, so 2560 by 1440 pixels read as 1280 × 720.
    const auto scale = spec.hiDPI ? 2 : 1;
    return std::to_string(spec.pixelWidth / scale) + " \u00D7 " +
           std::to_string(spec.pixelHeight / scale);
}

std::string DisplayDetail::hertz(double value, const CoreTypes::NumberFormatter& numbers) {
    return numbers.string(value, CoreTypes::NumberStyle{.minimumFractionDigits = 0,
                                                        .maximumFractionDigits = 2}) +
           " Hz";
}

std::string DisplayDetail::mode(const CoreTypes::DisplayModeInfo& mode,
                                const CoreTypes::NumberFormatter& numbers) {
    // Modes already carry their size in points, so nothing is halved here.
    auto text = std::to_string(mode.pointWidth) + " \u00D7 " + std::to_string(mode.pointHeight);
    if (mode.refreshRate > 0) {
        text += " \u00B7 " + hertz(mode.refreshRate, numbers);
    }
    return text;
}

std::string DisplayDetail::text(const CoreTypes::VirtualDisplaySpec& spec,
                                const CoreTypes::NumberFormatter& numbers) {
    return pointSize(spec) + (spec.hiDPI ? " Retina" : "") + " \u00B7 " +
           hertz(spec.refreshRate, numbers);
}

}  // namespace norvane::FeatureGroupDetail
