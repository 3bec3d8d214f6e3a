#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "Platform/Display/DisplayServices.hpp"

namespace norvane::DDCKit {

class SoftwareBrightness;

/// A display's transfer table: three channels of samples in 0...1, sample i
/// mapping input level i/(n-1). Well formed when the three channels share one
/// non-zero length.
struct GammaTable : Platform::GammaTable {
    /// A linear ramp from 0 to `brightness` (clamped to 0...1) with at least
    /// 2 samples, the same in all three channels.
    static GammaTable ramp(std::int64_t sampleCount, double brightness);

    /// The channels' common length; 0 when the table is not well formed.
    [[nodiscard]] std::size_t sampleCount() const;

    bool operator==(const GammaTable&) const = default;

private:
    friend class SoftwareBrightness;
    static bool channelsMatch(const std::vector<float>& a, const std::vector<float>& b,
                              float tolerance);
};

/// Where transfer tables are read and written, per platform display ID.
class GammaTableAccess {
public:
    virtual ~GammaTableAccess() = default;
    /// The display's current table, as `sampleCount` samples; nothing when
    /// it cannot be read.
    virtual std::optional<GammaTable> table(std::uint32_t displayID) = 0;
    /// Installs a table; true on success.
    virtual bool setTable(const GammaTable& table, std::uint32_t displayID) = 0;
    /// How many samples a table for the display should have.
    virtual std::int64_t sampleCount(std::uint32_t displayID) = 0;
};

}  // namespace norvane::DDCKit
