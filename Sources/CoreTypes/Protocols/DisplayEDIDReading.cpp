/*
 * Answers every EDID query with no summary, whatever the display ID.
 */
#include "CoreTypes/Protocols/DisplayEDIDReading.hpp"

namespace norvane::CoreTypes {

std::optional<DisplayEDIDSummary> UnavailableEDIDReader::edidSummary(std::uint32_t) const {
    return std::nullopt;
}

}  // namespace norvane::CoreTypes
