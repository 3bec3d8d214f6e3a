/*
 * Turns the "system" section of a JSON machine description into a version, or hands back the
 * caller's fallback when it names none.
 */
#include "Platform/System/OperatingSystemVersion.hpp"

#include <vector>

#include "CoreTypes/Coding/JsonCoding.hpp"

namespace norvane::Platform {

OperatingSystemVersion OperatingSystemVersion::decodeDescription(const CoreTypes::Json& section,
                                                                 OperatingSystemVersion fallback) {
    using namespace CoreTypes;
    const Coding::ObjectReader r(section, CodingPath{"system"});
    const auto parts = r.optional<std::vector<std::int64_t>>("osVersion");
    if (!parts) {
        return fallback;
    }
    // A list of the wrong length is an error, not a fallback: [14, 2] throws, while [14, 2, 0]
    // gives 14.2.0.
    if (parts->size() != 3) {
        Coding::throwDataCorrupted(r.pathFor("osVersion"), "Expected [major, minor, patch].");
    }
    return OperatingSystemVersion{(*parts)[0], (*parts)[1], (*parts)[2]};
}

}  // namespace norvane::Platform
