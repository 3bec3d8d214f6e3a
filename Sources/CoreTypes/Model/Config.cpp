/*
 * Supplies the empty configuration, dates the tombstones of deleted groups and codes the whole
 * document as JSON.
 */
#include "CoreTypes/Model/Config.hpp"

#include "CoreTypes/Coding/JsonCoding.hpp"

namespace norvane::CoreTypes {

// A function-local static is initialised once, even with concurrent first calls, and the reference
// stays valid until program exit.
const Config& Config::empty() {
    static const Config value{};
    return value;
}

Date tombstoneDate(const Config& config, const Uuid& id, Date now) {
    Date date = DisplayGroup::stamp(now);
    for (const auto& group : config.groups) {
        if (group.id == id) {
            // The loop goes on after a match, so if several copies share the id, the latest date
            // wins.
            date = std::max(date, DisplayGroup::stampAfter(group.modifiedAt, now));
        }
    }
    if (const auto it = config.deletedGroups.find(id); it != config.deletedGroups.end()) {
        // With a clock set back to 11:00, a tombstone already dated 12:00 keeps 12:00.
        date = std::max(date, it->second);
    }
    return date;
}

Json JsonCodec<Config>::encode(const Config& v) {
    Coding::ObjectWriter w;
    w.set("schemaVersion", v.schemaVersion)
        .set("groups", v.groups)
        .setOptional("activeGroupID", v.activeGroupID)
        .set("settings", v.settings)
        .setJson("deletedGroups", Coding::encodePairs<Uuid, Date>(v.deletedGroups));
    return std::move(w).finish();
}

Config JsonCodec<Config>::decode(const Json& j, const CodingPath& path) {
    const Coding::ObjectReader r(j, path);
    // Braced initialisers run in order, so keys are read in field order. The schema version is
    // taken as read, without comparison to currentSchemaVersion.
    return Config{
        .schemaVersion = r.required<std::int64_t>("schemaVersion"),
        .groups = r.required<std::vector<DisplayGroup>>("groups"),
        .activeGroupID = r.optional<Uuid>("activeGroupID"),
        .settings = r.required<AppSettings>("settings"),
        .deletedGroups =
            Coding::decodePairs<Uuid, Date>(r.require("deletedGroups"), r.pathFor("deletedGroups")),
    };
}

}  // namespace norvane::CoreTypes
