#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "CoreTypes/Model/VirtualDisplaySpec.hpp"

namespace norvane::CoreTypes {

/// One created virtual display as its owner holds it. Releasing the handle
/// through the manager that made it lets the display go.
struct VirtualDisplayHandle {
    /// Exactly as it was passed to `create`.
    VirtualDisplaySpec spec{};
    /// Never 0 in a handle that `create` returned.
    std::uint32_t displayID = 0;
    /// The pixel density (pixels per inch) at which the platform accepted it.
    double acceptedPPI = 0;

    bool operator==(const VirtualDisplayHandle&) const = default;
};

}  // namespace norvane::CoreTypes

/// The description as it hashes itself, then the display ID, then the density
/// (0.0 and -0.0 alike, as they compare equal).
template <>
struct std::hash<norvane::CoreTypes::VirtualDisplayHandle> {
    std::size_t operator()(const norvane::CoreTypes::VirtualDisplayHandle& h) const noexcept;
};
