/*
 * Reads and writes display transfer tables through the platform's display services. Reads are
 * resampled channel by channel to the length that sampleCount picks, while writes pass the table
 * on at the length it has. With null services a read gives nothing, a write gives false and the
 * sample count falls back to the default.
 */
#include "DDCKit/Gamma/CoreGraphicsGammaAccess.hpp"

#include <algorithm>

#include "Platform/PlatformServices.hpp"

namespace norvane::DDCKit {

namespace {

constexpr std::int64_t kDefaultSampleCount = 256;

/// `samples` (at least 2) stretched or squeezed linearly to `n` samples.
std::vector<float> resampled(const std::vector<float>& samples, std::size_t n) {
    if (samples.size() == n) {
        return samples;
    }
    std::vector<float> out(n);
    // Maps the last output index onto the last input index: 1024 samples squeezed to 256 give
    // 1023/255, about 4.01, so j = 255 lands on x = 1023. `n` must be at least 2, or the divisor
    // is zero; sampleCount never returns less.
    const double scale = static_cast<double>(samples.size() - 1) / static_cast<double>(n - 1);
    for (std::size_t j = 0; j < n; ++j) {
        const double x = static_cast<double>(j) * scale;
        // The cap keeps i + 1 inside the vector. At x = 1023 of 1024 samples, i becomes 1022 and t
        // becomes 1, which picks the last sample.
        const auto i = std::min(static_cast<std::size_t>(x), samples.size() - 2);
        const double t = x - static_cast<double>(i);
        out[j] = static_cast<float>(samples[i] + (samples[i + 1] - samples[i]) * t);
    }
    return out;
}

}  // namespace

CoreGraphicsGammaAccess::CoreGraphicsGammaAccess()
    : CoreGraphicsGammaAccess(Platform::current().displays) {}

CoreGraphicsGammaAccess::CoreGraphicsGammaAccess(
    std::shared_ptr<Platform::DisplayServices> displays)
    : displays_(std::move(displays)) {}

std::int64_t CoreGraphicsGammaAccess::sampleCount(std::uint32_t displayID) {
    const std::uint32_t capacity = displays_ ? displays_->gammaTableCapacity(displayID) : 0;
    return capacity >= 2 && capacity <= 255 ? capacity : kDefaultSampleCount;
}

std::optional<GammaTable> CoreGraphicsGammaAccess::table(std::uint32_t displayID) {
    if (!displays_) {
        return std::nullopt;
    }
    const auto n = static_cast<std::size_t>(sampleCount(displayID));
    auto current = displays_->gammaTable(displayID);
    // Interpolation needs two samples in each channel: with one, `samples.size() - 2` would wrap
    // round. The channels may differ in length here, since each is resampled on its own.
    if (!current || current->red.size() < 2 || current->green.size() < 2 ||
        current->blue.size() < 2) {
        return std::nullopt;
    }
    GammaTable out;
    out.red = resampled(current->red, n);
    out.green = resampled(current->green, n);
    out.blue = resampled(current->blue, n);
    return out;
}

bool CoreGraphicsGammaAccess::setTable(const GammaTable& table, std::uint32_t displayID) {
    // The count is also 0 when the channels differ in length, so a malformed table is refused
    // before it reaches the services.
    if (table.sampleCount() == 0 || !displays_) {
        return false;
    }
    return displays_->setGammaTable(displayID, table) == Platform::DisplayStatusCode::success;
}

}  // namespace norvane::DDCKit
