#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "CoreTypes/Coding/Json.hpp"

namespace norvane::CoreTypes {

/// What a display says about itself in its EDID, or what the system reports
/// in its place.
struct DisplayEDIDSummary {
    /// Three letters, e.g. "DEL".
    std::optional<std::string> manufacturerCode{};
    std::uint32_t vendorNumber = 0;
    std::uint32_t modelNumber = 0;
    /// 0 when the display has none.
    std::uint32_t serialNumber = 0;
    std::optional<std::string> productName{};
    std::optional<std::int64_t> weekOfManufacture{};
    std::optional<std::int64_t> yearOfManufacture{};
    std::optional<std::int64_t> nativePixelWidth{};
    std::optional<std::int64_t> nativePixelHeight{};

    bool operator==(const DisplayEDIDSummary&) const = default;
};

/// The three numbers are required; absent optionals are omitted.
template <>
struct JsonCodec<DisplayEDIDSummary> {
    static Json encode(const DisplayEDIDSummary& v);
    static DisplayEDIDSummary decode(const Json& j, const CodingPath& p);
};

}  // namespace norvane::CoreTypes
