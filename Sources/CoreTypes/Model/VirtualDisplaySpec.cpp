/*
 * Converts virtual display descriptions and their colour modes to and from JSON, and hashes
 * descriptions. The dynamicRange entry of a description goes through the enum's own codec, which
 * stores case names rather than numbers. Key names are spelled out in both encode and decode, so
 * the two must change together.
 */
#include "CoreTypes/Model/VirtualDisplaySpec.hpp"

#include "CoreTypes/Coding/JsonCoding.hpp"
#include "CoreTypes/Model/Hashing.hpp"
#include "CoreTypes/Model/RawValueCoding.hpp"

namespace norvane::CoreTypes {

Json JsonCodec<DynamicRange>::encode(const DynamicRange& v) {
    return Coding::encodeRawValue(v);
}

// The match is exact: "high" gives DynamicRange::high, while "High" matches no table row and
// throws.
DynamicRange JsonCodec<DynamicRange>::decode(const Json& j, const CodingPath& path) {
    return Coding::decodeRawValue<DynamicRange>(j, path);
}

Json JsonCodec<VirtualDisplaySpec>::encode(const VirtualDisplaySpec& v) {
    Coding::ObjectWriter w;
    w.set("id", v.id)
        .set("name", v.name)
        .setOptional("catalogEntryID", v.catalogEntryID)
        .set("pixelWidth", v.pixelWidth)
        .set("pixelHeight", v.pixelHeight)
        .set("refreshRate", v.refreshRate)
        .set("hiDPI", v.hiDPI)
        .set("rotation", v.rotation)
        .set("dynamicRange", v.dynamicRange)
        .setOptional("targetPPIOverride", v.targetPPIOverride);
    return std::move(w).finish();
}

VirtualDisplaySpec JsonCodec<VirtualDisplaySpec>::decode(const Json& j, const CodingPath& path) {
    const Coding::ObjectReader r(j, path);
    // Braced initialisers run from top to bottom, so with several bad keys the earliest one listed
    // decides the error.
    return VirtualDisplaySpec{
        .id = r.required<Uuid>("id"),
        .name = r.required<std::string>("name"),
        .catalogEntryID = r.optional<std::string>("catalogEntryID"),
        .pixelWidth = r.required<std::int64_t>("pixelWidth"),
        .pixelHeight = r.required<std::int64_t>("pixelHeight"),
        .refreshRate = r.required<double>("refreshRate"),
        .hiDPI = r.required<bool>("hiDPI"),
        .rotation = r.required<std::int64_t>("rotation"),
        .dynamicRange = r.required<DynamicRange>("dynamicRange"),
        .targetPPIOverride = r.optional<double>("targetPPIOverride"),
    };
}

}  // namespace norvane::CoreTypes

std::size_t std::hash<norvane::CoreTypes::VirtualDisplaySpec>::operator()(
    const norvane::CoreTypes::VirtualDisplaySpec& s) const noexcept {
    // Equality picks up a new field by itself; this list and the codec need it added by hand.
    return norvane::CoreTypes::hashValues(s.id, s.name, s.catalogEntryID, s.pixelWidth,
                                          s.pixelHeight, s.refreshRate, s.hiDPI, s.rotation,
                                          s.dynamicRange, s.targetPPIOverride);
}
