/*
 * Turns the live display topology into a plain record with a capture date, and converts that
 * record to and from JSON. The constructor copies the values and derives one flag; after that the
 * record no longer depends on the topology. The codecs nest: the snapshot's covers its displays,
 * and a display's covers its bounds and mode. Encoding and decoding share their key strings, so a
 * key renamed on one side alone makes written files unreadable.
 */
#include "Diagnostics/TopologySnapshot.hpp"

#include "CoreTypes/AppIdentity.hpp"
#include "CoreTypes/Coding/JsonCoding.hpp"

namespace norvane::Diagnostics {

TopologySnapshot::TopologySnapshot(const CoreTypes::DisplayTopology& topology,
                                   CoreTypes::Date capturedAt)
    : capturedAt(capturedAt) {
    displays.reserve(topology.displays.size());
    for (const auto& live : topology.displays) {
        // Designated initializers must follow the order in which Display declares its fields. The
        // app-created flag is worked out by comparing vendor numbers. The bounds are flattened:
        // origin (1920, 0) with size 1280 by 720 becomes x 1920, y 0, width 1280, height 720.
        displays.push_back(Display{
            .displayID = live.displayID,
            .reference = CoreTypes::DisplayRefKey::string(live.ref),
            .name = live.name,
            .vendorNumber = live.vendorNumber,
            .modelNumber = live.modelNumber,
            .serialNumber = live.serialNumber,
            .isBuiltin = live.isBuiltin,
            .isMain = live.isMain,
            .isAsleep = live.isAsleep,
            .isAppCreatedVirtualDisplay =
                live.vendorNumber == CoreTypes::AppIdentity::virtualDisplayVendorID,
            .bounds = Bounds{live.bounds.origin.x, live.bounds.origin.y, live.bounds.size.width,
                             live.bounds.size.height},
            .currentMode = live.currentMode,
        });
    }
}

}  // namespace norvane::Diagnostics

namespace norvane::CoreTypes {

using Diagnostics::TopologySnapshot;

Json JsonCodec<TopologySnapshot::Bounds>::encode(const TopologySnapshot::Bounds& v) {
    return Coding::ObjectWriter()
        .set("x", v.x)
        .set("y", v.y)
        .set("width", v.width)
        .set("height", v.height)
        .finish();
}

TopologySnapshot::Bounds JsonCodec<TopologySnapshot::Bounds>::decode(const Json& j,
                                                                     const CodingPath& path) {
    const Coding::ObjectReader r(j, path);
    // The values fill Bounds by position, and as all four are doubles, a swapped pair would still
    // compile.
    return {r.required<double>("x"), r.required<double>("y"), r.required<double>("width"),
            r.required<double>("height")};
}

// A field written with setOptional here has to be read with optional in decode, since its key may
// be missing.
Json JsonCodec<TopologySnapshot::Display>::encode(const TopologySnapshot::Display& v) {
    return Coding::ObjectWriter()
        .set("displayID", v.displayID)
        .set("reference", v.reference)
        .setOptional("name", v.name)
        .set("vendorNumber", v.vendorNumber)
        .set("modelNumber", v.modelNumber)
        .set("serialNumber", v.serialNumber)
        .set("isBuiltin", v.isBuiltin)
        .set("isMain", v.isMain)
        .set("isAsleep", v.isAsleep)
        .set("isAppCreatedVirtualDisplay", v.isAppCreatedVirtualDisplay)
        .set("bounds", v.bounds)
        .setOptional("currentMode", v.currentMode)
        .finish();
}

// The app-created flag is read as stored and not worked out again from the vendor number, so an
// old snapshot keeps what was recorded even if the app's vendor number changes.
TopologySnapshot::Display JsonCodec<TopologySnapshot::Display>::decode(const Json& j,
                                                                       const CodingPath& path) {
    const Coding::ObjectReader r(j, path);
    return TopologySnapshot::Display{
        .displayID = r.required<std::uint32_t>("displayID"),
        .reference = r.required<std::string>("reference"),
        .name = r.optional<std::string>("name"),
        .vendorNumber = r.required<std::uint32_t>("vendorNumber"),
        .modelNumber = r.required<std::uint32_t>("modelNumber"),
        .serialNumber = r.required<std::uint32_t>("serialNumber"),
        .isBuiltin = r.required<bool>("isBuiltin"),
        .isMain = r.required<bool>("isMain"),
        .isAsleep = r.required<bool>("isAsleep"),
        .isAppCreatedVirtualDisplay = r.required<bool>("isAppCreatedVirtualDisplay"),
        .bounds = r.required<TopologySnapshot::Bounds>("bounds"),
        .currentMode = r.optional<TopologySnapshot::Mode>("currentMode"),
    };
}

// The date's form follows the coding in force. The bundle writes whole seconds, so a snapshot read
// back from there can differ from the original in its fraction of a second.
Json JsonCodec<TopologySnapshot>::encode(const TopologySnapshot& v) {
    return Coding::ObjectWriter().set("capturedAt", v.capturedAt).set("displays", v.displays).finish();
}

TopologySnapshot JsonCodec<TopologySnapshot>::decode(const Json& j, const CodingPath& path) {
    const Coding::ObjectReader r(j, path);
    // The constructor that takes the date first stores the displays as read; the one that takes a
    // topology first would build them anew.
    return TopologySnapshot(r.required<Date>("capturedAt"),
                            r.required<std::vector<TopologySnapshot::Display>>("displays"));
}

}  // namespace norvane::CoreTypes
