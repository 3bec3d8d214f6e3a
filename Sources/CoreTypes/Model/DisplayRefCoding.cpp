// Kept apart from DisplayRef.cpp so that users of the reference who never
// code it don't link the JSON machinery.
#include "CoreTypes/Coding/JsonCoding.hpp"
#include "CoreTypes/Model/DisplayRef.hpp"

namespace norvane::CoreTypes {

Json JsonCodec<DisplayRef>::encode(const DisplayRef& ref) {
    Coding::ObjectWriter payload;
    if (const Uuid* id = ref.virtualID()) {
        payload.set("_0", *id);
        return Coding::caseObject("virtual", std::move(payload).finish());
    }
    payload.set("colorSyncUUID", *ref.colorSyncUUID());
    return Coding::caseObject("physical", std::move(payload).finish());
}

DisplayRef JsonCodec<DisplayRef>::decode(const Json& json, const CodingPath& path) {
    const std::string name = Coding::caseKey(json, {"virtual", "physical"}, path);
    const Coding::ObjectReader payload = Coding::casePayload(json, name, path);
    if (name == "virtual") {
        return DisplayRef::virtualDisplay(payload.required<Uuid>("_0"));
    }
    return DisplayRef::physical(payload.required<std::string>("colorSyncUUID"));
}

}  // namespace norvane::CoreTypes
