/*
 * Converts a display's EDID summary to and from a JSON object, field by field. Both directions
 * spell out the same keys, so a key changed in one must change in the other or written values no
 * longer read back.
 */
#include "CoreTypes/Model/DisplayEDIDSummary.hpp"

#include "CoreTypes/Coding/JsonCoding.hpp"

namespace norvane::CoreTypes {

Json JsonCodec<DisplayEDIDSummary>::encode(const DisplayEDIDSummary& v) {
    Coding::ObjectWriter w;
    w.setOptional("manufacturerCode", v.manufacturerCode)
        .set("vendorNumber", v.vendorNumber)
        .set("modelNumber", v.modelNumber)
        .set("serialNumber", v.serialNumber)
        .setOptional("productName", v.productName)
        .setOptional("weekOfManufacture", v.weekOfManufacture)
        .setOptional("yearOfManufacture", v.yearOfManufacture)
        .setOptional("nativePixelWidth", v.nativePixelWidth)
        .setOptional("nativePixelHeight", v.nativePixelHeight);
    return std::move(w).finish();
}

DisplayEDIDSummary JsonCodec<DisplayEDIDSummary>::decode(const Json& j, const CodingPath& p) {
    const Coding::ObjectReader r(j, p);
    DisplayEDIDSummary s;
    s.manufacturerCode = r.optional<std::string>("manufacturerCode");
    // These numbers must be present even when they are zero: a display without a serial number is
    // written with 0, not with the key left out.
    s.vendorNumber = r.required<std::uint32_t>("vendorNumber");
    s.modelNumber = r.required<std::uint32_t>("modelNumber");
    s.serialNumber = r.required<std::uint32_t>("serialNumber");
    s.productName = r.optional<std::string>("productName");
    // An absent week stays an empty optional, so it is never confused with a reported 0.
    s.weekOfManufacture = r.optional<std::int64_t>("weekOfManufacture");
    s.yearOfManufacture = r.optional<std::int64_t>("yearOfManufacture");
    s.nativePixelWidth = r.optional<std::int64_t>("nativePixelWidth");
    s.nativePixelHeight = r.optional<std::int64_t>("nativePixelHeight");
    return s;
}

}  // namespace norvane::CoreTypes
