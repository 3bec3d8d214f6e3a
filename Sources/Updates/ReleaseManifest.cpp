/*
 * Turns the site's release description into a ReleaseManifest and decides what it means for this
 * machine. Decoding reads the JSON object field by field, and the encoders write the same keys
 * back. The decision then compares the offered version with the installed one and, for a newer
 * release only, the system with the release's minimum. It keeps no state and reports versions it
 * cannot parse as a Failed result.
 */
#include "Updates/ReleaseManifest.hpp"

#include "CoreTypes/Coding/JsonCoding.hpp"

namespace norvane::CoreTypes {

using Updates::ReleaseManifest;

Json JsonCodec<ReleaseManifest::Signing>::encode(const ReleaseManifest::Signing& v) {
    return Coding::ObjectWriter().set("team", v.team).set("notarised", v.notarised).finish();
}

ReleaseManifest::Signing JsonCodec<ReleaseManifest::Signing>::decode(const Json& j,
                                                                     const CodingPath& path) {
    const Coding::ObjectReader r(j, path);
    // Filled by position, so the order must follow the fields of Signing.
    return {r.required<std::string>("team"), r.required<bool>("notarised")};
}

// The keys must stay the same as those in decode, or a written manifest could not be read back.
Json JsonCodec<ReleaseManifest>::encode(const ReleaseManifest& v) {
    return Coding::ObjectWriter()
        .set("version", v.version)
        .set("url", v.url)
        .set("sha256", v.sha256)
        .set("bytes", v.bytes)
        .set("minimumMacOS", v.minimumMacOS)
        .set("signing", v.signing)
        .setOptional("notes", v.notes)
        .finish();
}

ReleaseManifest JsonCodec<ReleaseManifest>::decode(const Json& j, const CodingPath& path) {
    const Coding::ObjectReader r(j, path);
    // Designated initialisers must keep the order in which the struct declares its fields.
    return {.version = r.required<std::string>("version"),
            .url = r.required<std::string>("url"),
            .sha256 = r.required<std::string>("sha256"),
            .bytes = r.required<std::int64_t>("bytes"),
            .minimumMacOS = r.required<std::string>("minimumMacOS"),
            .signing = r.required<ReleaseManifest::Signing>("signing"),
            .notes = r.optional<std::string>("notes")};
}

}  // namespace norvane::CoreTypes

namespace norvane::Updates {

ReleaseManifest ReleaseManifest::decode(std::string_view jsonText) {
    return CoreTypes::decodeJsonText<ReleaseManifest>(jsonText);
}

UpdateAvailability UpdateDecision::evaluate(const ReleaseManifest& manifest,
                                            std::string_view installedVersion,
                                            std::string_view systemVersion) {
    const auto offered = manifest.releaseVersion();
    if (!offered) {
        return {UpdateAvailability::Failed{"the site is offering a version this app cannot read"}};
    }
    const auto installed = Version::parse(installedVersion);
    if (!installed) {
        return {UpdateAvailability::Failed{"this build has a version this app cannot read"}};
    }
    // An equal or older offer ends here, so the updater does not go back a version. It also means
    // that an unreadable system requirement matters only for a newer release.
    if (*installed >= *offered) {
        return {UpdateAvailability::UpToDate{}};
    }
    const auto minimum = Version::parse(manifest.minimumMacOS);
    const auto system = Version::parse(systemVersion);
    if (!minimum || !system) {
        return {UpdateAvailability::Failed{"the macOS requirement could not be compared"}};
    }
    // A system equal to the minimum is enough: with a minimum of 14.5.0, 14.4.0 is refused and
    // 14.5.0 goes on to Available.
    if (*system < *minimum) {
        return {UpdateAvailability::RequiresNewerMacOS{manifest, manifest.minimumMacOS}};
    }
    return {UpdateAvailability::Available{manifest}};
}

}  // namespace norvane::Updates
