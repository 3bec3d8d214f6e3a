/*
 * Holds the change-date rules of a display group, its JSON form and its hash. Changes are dated
 * through `stampAfter`, which relies on `stamp` to drop fractions, so successive dates of a group
 * strictly increase. The codec and the hash each walk the fields by hand, unlike the defaulted
 * equality, so a new field has to be added to them separately.
 */
#include "CoreTypes/Model/DisplayGroup.hpp"

#include <algorithm>
#include <cmath>

#include "CoreTypes/Coding/JsonCoding.hpp"
#include "CoreTypes/Model/Hashing.hpp"

namespace norvane::CoreTypes {

Date DisplayGroup::stamp(Date date) {
    // The reference date lies a whole number of seconds after 1970, so
    // flooring here equals flooring the Unix count, without the rounding a
    // detour through the larger Unix number would add.
    return Date{std::floor(date.secondsSinceReferenceDate)};
}

Date DisplayGroup::stamp(const WallClock& clock) {
    return stamp(clock.now());
}

Date DisplayGroup::stampAfter(Date previous, Date now) {
    // Flooring `previous` plus one second is later than `previous` even for
    // a date written with a fraction by something else.
    return stamp(std::max(now, previous.adding(1)));
}

Json JsonCodec<DisplayGroup>::encode(const DisplayGroup& v) {
    using Coding::encodePairs;
    Coding::ObjectWriter w;
    // `layout` and `modes` are keyed by display references, which are coded as objects. JSON
    // allows only strings as object keys, hence the pair arrays.
    w.set("id", v.id)
        .set("name", v.name)
        .set("symbol", v.symbol)
        .set("displays", v.displays)
        .set("mainDisplayRef", v.mainDisplayRef)
        .setJson("layout", encodePairs<DisplayRef, Point>(v.layout))
        .set("includePhysicalDisplays", v.includePhysicalDisplays)
        .setJson("modes", encodePairs<DisplayRef, DisplayModeInfo>(v.modes))
        .set("protectedDisplays", v.protectedDisplays)
        .setOptional("hotkey", v.hotkey)
        .set("activateOnLaunch", v.activateOnLaunch)
        .set("extraDockSettings", v.extraDockSettings)
        .set("modifiedAt", v.modifiedAt);
    return std::move(w).finish();
}

DisplayGroup JsonCodec<DisplayGroup>::decode(const Json& j, const CodingPath& path) {
    using Coding::decodePairs;
    const Coding::ObjectReader r(j, path);
    // Designated initializers must follow the declaration order of the struct, and the reads run
    // in that order too. `modifiedAt` is not stamped here, so a date with a fraction is left for
    // `stampAfter` to deal with at the next change.
    return DisplayGroup{
        .id = r.required<Uuid>("id"),
        .name = r.required<std::string>("name"),
        .symbol = r.required<std::string>("symbol"),
        .displays = r.required<std::vector<VirtualDisplaySpec>>("displays"),
        .mainDisplayRef = r.required<DisplayRef>("mainDisplayRef"),
        .layout = decodePairs<DisplayRef, Point>(r.require("layout"), r.pathFor("layout")),
        .includePhysicalDisplays = r.required<bool>("includePhysicalDisplays"),
        .modes = decodePairs<DisplayRef, DisplayModeInfo>(r.require("modes"), r.pathFor("modes")),
        .protectedDisplays = r.required<std::set<DisplayRef>>("protectedDisplays"),
        .hotkey = r.optional<KeyCombo>("hotkey"),
        .activateOnLaunch = r.required<bool>("activateOnLaunch"),
        .extraDockSettings = r.required<ExtraDockSettings>("extraDockSettings"),
        .modifiedAt = r.required<Date>("modifiedAt"),
    };
}

}  // namespace norvane::CoreTypes

std::size_t std::hash<norvane::CoreTypes::DisplayGroup>::operator()(
    const norvane::CoreTypes::DisplayGroup& g) const noexcept {
    using namespace norvane::CoreTypes;
    // A field left out here would still give a valid hash, since equal groups would go on hashing
    // alike, but groups differing only in that field would collide.
    std::size_t seed = hashValues(g.id, g.name, g.symbol);
    // Display order counts, as it does when equality compares the vectors.
    for (const auto& spec : g.displays) {
        hashCombine(seed, std::hash<VirtualDisplaySpec>{}(spec));
    }
    hashCombine(seed, std::hash<DisplayRef>{}(g.mainDisplayRef));
    // Maps and sets iterate in key order, so equal contents hash alike.
    for (const auto& [ref, point] : g.layout) {
        hashCombine(seed, hashValues(ref, point.x, point.y));
    }
    hashCombine(seed, std::hash<bool>{}(g.includePhysicalDisplays));
    for (const auto& [ref, mode] : g.modes) {
        hashCombine(seed, hashValues(ref, mode));
    }
    for (const auto& ref : g.protectedDisplays) {
        hashCombine(seed, std::hash<DisplayRef>{}(ref));
    }
    hashCombine(seed, hashValues(g.hotkey, g.activateOnLaunch, g.extraDockSettings,
                                 g.modifiedAt.secondsSinceReferenceDate));
    return seed;
}
