/*
 * Recognises this system's own virtual displays, finds the main display of a topology and hashes a
 * display in step with its equality.
 */
#include "CoreTypes/Model/LiveDisplay.hpp"

#include "CoreTypes/AppIdentity.hpp"
#include "CoreTypes/Model/Hashing.hpp"

namespace norvane::CoreTypes {

bool LiveDisplay::isOurVirtualDisplay() const {
    return vendorNumber == AppIdentity::virtualDisplayVendorID;
}

std::optional<LiveDisplay> DisplayTopology::main() const {
    for (const auto& display : displays) {
        if (display.isMain) {
            // Hands out a copy, so the result outlives the topology; a later display also flagged
            // as main is ignored.
            return display;
        }
    }
    // Reached for an empty list as well as when no display is flagged.
    return std::nullopt;
}

}  // namespace norvane::CoreTypes

std::size_t std::hash<norvane::CoreTypes::LiveDisplay>::operator()(
    const norvane::CoreTypes::LiveDisplay& d) const noexcept {
    using namespace norvane::CoreTypes;
    // Bounds hash in standardised form, matching their equality.
    const Rect b = d.bounds.standardized();
    return hashValues(d.displayID, d.ref, d.name, d.vendorNumber, d.modelNumber, d.serialNumber,
                      d.isBuiltin, d.isMain, d.isAsleep, b.origin.x, b.origin.y, b.size.width,
                      b.size.height, d.currentMode);
}
