#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace norvane::ExtraDocks {

/// How large a property list the Dock file may be before the property list
/// library is allowed to build it. The library recurses once per level and
/// copies an object every time it is referenced, so a small file can crash the
/// app or expand to gigabytes; a real Dock file stays far below both limits.
struct PlistShapeLimits {
    /// Containers inside containers, the root counting as one.
    std::size_t maxDepth = 64;
    /// Objects reached from the root, a shared one counted each time.
    std::size_t maxObjects = 100'000;
};

/// Why `data` must not be handed to the property list library, or nothing
/// when it may be. Builds nothing and never recurses. A binary list has its
/// trailer, offset table and references walked (a reference out of range or
/// back to a container it is inside is refused too); anything else is
/// scanned as XML for its element nesting and count.
std::optional<std::string> plistShapeProblem(std::string_view data,
                                             const PlistShapeLimits& limits = {});

}  // namespace norvane::ExtraDocks
