#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace norvane::Updates {

/// Resolves `reference` against the absolute address `base` (RFC 3986,
/// section 5.2): an absolute reference is taken whole, a path beginning with
/// "/" replaces the base's path, any other path replaces the base's last
/// segment, and dot segments are removed. Absent when either text holds a
/// character an address may not hold, or a malformed escape or scheme, or
/// when `base` has no scheme.
std::optional<std::string> resolveURLReference(std::string_view base, std::string_view reference);

}  // namespace norvane::Updates
