#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "CoreTypes/Coding/Json.hpp"
#include "CoreTypes/Model/RawValue.hpp"
#include "CoreTypes/Uuid.hpp"

namespace norvane::CoreTypes {

/// The colour mode of a virtual display.
enum class DynamicRange {
    standard,
    high,
    /// High dynamic range, marked as a reference display.
    reference,
};

template <>
struct RawValueCases<DynamicRange> {
    static constexpr std::string_view typeName = "DynamicRange";
    static constexpr std::array<std::pair<DynamicRange, std::string_view>, 3> table{{
        {DynamicRange::standard, "standard"},
        {DynamicRange::high, "high"},
        {DynamicRange::reference, "reference"},
    }};
};

/// What one virtual display of a group should be. Limits on the values are
/// checked where the display is created, not here.
struct VirtualDisplaySpec {
    /// Lasting identity across re-creations: the payload of the display's
    /// virtual DisplayRef and the source of its serial number.
    Uuid id{};
    std::string name{};
    /// Absent for a display described by hand.
    std::optional<std::string> catalogEntryID{};
    std::int64_t pixelWidth = 0;
    std::int64_t pixelHeight = 0;
    double refreshRate = 0;
    /// Offers modes with one point per two pixels in each direction.
    bool hiDPI = false;
    /// Degrees.
    std::int64_t rotation = 0;
    DynamicRange dynamicRange = DynamicRange::standard;
    /// Pixels per inch to aim for first instead of the default density.
    std::optional<double> targetPPIOverride{};

    /// Every field counts: a live display is reused only for an identical description.
    bool operator==(const VirtualDisplaySpec&) const = default;
};

/// The raw value as a string; any other string is dataCorrupted.
template <>
struct JsonCodec<DynamicRange> {
    static Json encode(const DynamicRange& v);
    static DynamicRange decode(const Json& j, const CodingPath& path);
};

/// Keys in field order; "catalogEntryID" and "targetPPIOverride" are omitted
/// when absent, every other key is required.
template <>
struct JsonCodec<VirtualDisplaySpec> {
    static Json encode(const VirtualDisplaySpec& v);
    static VirtualDisplaySpec decode(const Json& j, const CodingPath& path);
};

}  // namespace norvane::CoreTypes

template <>
struct std::hash<norvane::CoreTypes::VirtualDisplaySpec> {
    std::size_t operator()(const norvane::CoreTypes::VirtualDisplaySpec& s) const noexcept;
};
