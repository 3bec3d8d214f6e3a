/*
 * Hashes a handle from its spec, display ID and density, bringing both zeros to one value first.
 */
#include "CoreTypes/Model/VirtualDisplayHandle.hpp"

#include "CoreTypes/Model/Hashing.hpp"

std::size_t std::hash<norvane::CoreTypes::VirtualDisplayHandle>::operator()(
    const norvane::CoreTypes::VirtualDisplayHandle& h) const noexcept {
    const double ppi = h.acceptedPPI == 0 ? 0.0 : h.acceptedPPI;
    return norvane::CoreTypes::hashValues(h.spec, h.displayID, ppi);
}
