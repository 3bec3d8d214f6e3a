#pragma once

#include <compare>
#include <cstdint>

#include "CoreTypes/Coding/Json.hpp"

namespace norvane::Platform {

/// The version of the operating system the process runs on, as the
/// platform's process information reports it.
struct OperatingSystemVersion {
    std::int64_t major = 0;
    std::int64_t minor = 0;
    std::int64_t patch = 0;

    /// The "system" section of a machine description, {"osVersion": [major,
    /// minor, patch]}; without "osVersion", `fallback`. Throws DecodingError.
    static OperatingSystemVersion decodeDescription(const CoreTypes::Json& section,
                                                    OperatingSystemVersion fallback);

    auto operator<=>(const OperatingSystemVersion&) const = default;
    bool operator==(const OperatingSystemVersion&) const = default;
};

}  // namespace norvane::Platform
