/*
 * Converts the manifest of a support bundle to and from JSON, key by key; the environment and the
 * export date are nested values handled by their own codecs.
 */
#include "Diagnostics/DiagnosticsManifest.hpp"

#include "CoreTypes/Coding/JsonCoding.hpp"

namespace norvane::CoreTypes {

using Diagnostics::DiagnosticsManifest;

// The keys here and in decode must stay the same, since decode requires each of them: a manifest
// lacking even an empty "collectionNotes" list is rejected.
Json JsonCodec<DiagnosticsManifest>::encode(const DiagnosticsManifest& v) {
    return Coding::ObjectWriter()
        .set("product", v.product)
        .set("bundleIdentifier", v.bundleIdentifier)
        .set("environment", v.environment)
        .set("exportedAt", v.exportedAt)
        .set("contents", v.contents)
        .set("collectionNotes", v.collectionNotes)
        .finish();
}

DiagnosticsManifest JsonCodec<DiagnosticsManifest>::decode(const Json& j, const CodingPath& path) {
    const Coding::ObjectReader r(j, path);
    return DiagnosticsManifest{
        .product = r.required<std::string>("product"),
        .bundleIdentifier = r.required<std::string>("bundleIdentifier"),
        .environment = r.required<Diagnostics::DiagnosticsEnvironment>("environment"),
        .exportedAt = r.required<Date>("exportedAt"),
        .contents = r.required<std::vector<std::string>>("contents"),
        .collectionNotes = r.required<std::vector<std::string>>("collectionNotes"),
    };
}

}  // namespace norvane::CoreTypes
