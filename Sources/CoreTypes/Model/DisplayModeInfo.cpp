/*
 * Codes a display mode as a JSON object and hashes it over the same fields that equality compares.
 * The mode is a plain value, and `isHiDPI` is derived from the sizes, so it is neither written nor
 * hashed.
 */
#include "CoreTypes/Model/DisplayModeInfo.hpp"

#include "CoreTypes/Coding/JsonCoding.hpp"
#include "CoreTypes/Model/Hashing.hpp"

namespace norvane::CoreTypes {

Json JsonCodec<DisplayModeInfo>::encode(const DisplayModeInfo& v) {
    Coding::ObjectWriter w;
    w.set("pixelWidth", v.pixelWidth)
        .set("pixelHeight", v.pixelHeight)
        .set("pointWidth", v.pointWidth)
        .set("pointHeight", v.pointHeight)
        .set("refreshRate", v.refreshRate);
    return std::move(w).finish();
}

DisplayModeInfo JsonCodec<DisplayModeInfo>::decode(const Json& j, const CodingPath& path) {
    const Coding::ObjectReader r(j, path);
    return DisplayModeInfo{
        .pixelWidth = r.required<std::int64_t>("pixelWidth"),
        .pixelHeight = r.required<std::int64_t>("pixelHeight"),
        .pointWidth = r.required<std::int64_t>("pointWidth"),
        .pointHeight = r.required<std::int64_t>("pointHeight"),
        .refreshRate = r.required<double>("refreshRate"),
    };
}

}  // namespace norvane::CoreTypes

std::size_t std::hash<norvane::CoreTypes::DisplayModeInfo>::operator()(
    const norvane::CoreTypes::DisplayModeInfo& m) const noexcept {
    // Pixel and point sizes both take part because modes can share one and differ in the other:
    // 3840x2160 pixels may be shown as 1920x1080 or 3840x2160 points. The refresh rate is compared
    // exactly, so 59.94 and 60 are different modes.
    return norvane::CoreTypes::hashValues(m.pixelWidth, m.pixelHeight, m.pointWidth, m.pointHeight,
                                          m.refreshRate);
}
