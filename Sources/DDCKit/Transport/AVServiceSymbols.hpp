#pragma once

#include <optional>

#include "Platform/IORegistry/IORegistry.hpp"

namespace norvane::DDCKit::AVServiceSymbols {

/// The three AV-service functions; there is never a partial set.
struct Resolved {
    Platform::AVServiceCreateFunction createWithService;
    Platform::AVServiceReadFunction readI2C;
    Platform::AVServiceWriteFunction writeI2C;
};

/// Looks the three functions up by name in the machine's exports, in order,
/// stopping at the first that is missing (or not of its expected kind).
std::optional<Resolved> resolve(Platform::IORegistry& registry);

}  // namespace norvane::DDCKit::AVServiceSymbols
