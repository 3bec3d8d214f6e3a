/*
 * Builds linear ramps and supplies the checks on table shape and on channel equality within a
 * tolerance.
 */
#include "DDCKit/Gamma/GammaTable.hpp"

#include <cmath>

namespace norvane::DDCKit {

GammaTable GammaTable::ramp(std::int64_t sampleCount, double brightness) {
    // A zero, negative or one-sample request becomes 2, which keeps the divisor `last` at 1 or
    // more.
    const std::int64_t count = sampleCount > 2 ? sampleCount : 2;
    // A NaN level would write NaN samples into the display: take it as full.
    const float level = std::isnan(brightness) ? 1.0f
                        : brightness >= 1.0    ? 1.0f
                        : brightness <= 0.0    ? 0.0f
                                               : static_cast<float>(brightness);
    const auto last = static_cast<float>(count - 1);
    std::vector<float> samples(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i) {
        // For 256 samples at level 0.9, sample 0 is 0, sample 51 is 51/255 * 0.9 = 0.18 and sample
        // 255 is 0.9.
        samples[static_cast<std::size_t>(i)] = static_cast<float>(i) / last * level;
    }
    GammaTable table;
    table.red = samples;
    table.green = samples;
    // The move must come last, because red and green are copied from the same vector.
    table.blue = std::move(samples);
    return table;
}

std::size_t GammaTable::sampleCount() const {
    const std::size_t n = red.size();
    return n != 0 && green.size() == n && blue.size() == n ? n : 0;
}

bool GammaTable::channelsMatch(const std::vector<float>& a, const std::vector<float>& b,
                               float tolerance) {
    // Channels of different lengths never match, whereas two empty ones do, as the loop finds
    // nothing to compare.
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Written so that a NaN sample never matches.
        if (!(std::fabs(a[i] - b[i]) <= tolerance)) {
            return false;
        }
    }
    return true;
}

}  // namespace norvane::DDCKit
