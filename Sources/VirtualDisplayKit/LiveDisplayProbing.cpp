/*
 * Hashes a display snapshot over the same six fields that its defaulted equality compares, so that
 * equal snapshots hash alike.
 */
#include "VirtualDisplayKit/LiveDisplayProbing.hpp"

#include "CoreTypes/Model/Hashing.hpp"

std::size_t std::hash<norvane::VirtualDisplayKit::LiveDisplaySnapshot>::operator()(
    const norvane::VirtualDisplayKit::LiveDisplaySnapshot& s) const noexcept {
    return norvane::CoreTypes::hashValues(s.displayID, s.vendorNumber, s.serialNumber,
                                          s.mirrorSource, s.pixelWidth, s.pixelHeight);
}
