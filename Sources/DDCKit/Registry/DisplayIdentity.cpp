/*
 * Reads a display's identity numbers from display services and compares two identities, tolerating
 * an unknown serial.
 */
#include "DDCKit/Registry/DisplayIdentity.hpp"

namespace norvane::DDCKit {

DisplayIdentity DisplayIdentity::of(const Platform::DisplayServices& displays,
                                    std::uint32_t displayID) {
    return DisplayIdentity{displays.vendorNumber(displayID), displays.modelNumber(displayID),
                           displays.serialNumber(displayID)};
}

// Not transitive, unlike ==: serials 5 and 7 both match 0 but not each other.
bool DisplayIdentity::matches(const DisplayIdentity& other) const {
    return vendorNumber == other.vendorNumber && modelNumber == other.modelNumber &&
           (serialNumber == other.serialNumber || serialNumber == 0 || other.serialNumber == 0);
}

}  // namespace norvane::DDCKit
