/*
 * Formats geometry values for messages and converts coordinates to the whole numbers the platform
 * takes.
 */
#include "DisplayKit/GeometryText.hpp"

#include <cmath>
#include <limits>

#include "CoreTypes/Text/NumberText.hpp"

namespace norvane::DisplayKit::GeometryText {

using CoreTypes::describeDouble;

std::string point(const CoreTypes::Point& p) {
    return "(" + describeDouble(p.x) + ", " + describeDouble(p.y) + ")";
}

std::string rect(const CoreTypes::Rect& r) {
    return "(" + describeDouble(r.origin.x) + ", " + describeDouble(r.origin.y) + ", " +
           describeDouble(r.size.width) + ", " + describeDouble(r.size.height) + ")";
}

std::string idList(const std::vector<std::uint32_t>& ids) {
    std::string out = "[";
    for (std::size_t i = 0; i < ids.size(); ++i) {
        // The separator goes before each element but the first: no IDs give "[]", 3 and 7 give
        // "[3, 7]".
        if (i > 0) {
            out += ", ";
        }
        out += std::to_string(ids[i]);
    }
    return out + "]";
}

std::string mode(const CoreTypes::DisplayModeInfo& m) {
    return "DisplayModeInfo(pixelWidth: " + std::to_string(m.pixelWidth) +
           ", pixelHeight: " + std::to_string(m.pixelHeight) +
           ", pointWidth: " + std::to_string(m.pointWidth) +
           ", pointHeight: " + std::to_string(m.pointHeight) +
           ", refreshRate: " + describeDouble(m.refreshRate) + ")";
}

std::optional<std::int32_t> displayCoordinate(double value) {
    // NaN has to be stopped here: both range comparisons below are false for it, so it would reach
    // the cast, which is undefined for such a value.
    if (!std::isfinite(value)) {
        return std::nullopt;
    }
    // Rounding comes before the range test, with halves going away from zero: 2147483647.4 becomes
    // 2147483647 and fits, 2147483647.5 becomes 2147483648 and is refused.
    const double rounded = std::round(value);
    if (rounded < static_cast<double>(std::numeric_limits<std::int32_t>::min()) ||
        rounded > static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(rounded);
}

}  // namespace norvane::DisplayKit::GeometryText
