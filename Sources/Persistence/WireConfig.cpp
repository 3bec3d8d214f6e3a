/*
 * Converts the configuration between the in-memory Config and the text of the configuration file.
 * Writing goes from Config straight to text through the fast path, or else through WireConfig, its
 * JsonCodec and the JSON writer; reading goes the opposite way, with the general decoder taking
 * over whenever the fast path gives no result. The wire structs hold what the file says, including
 * which optional keys were absent, and their model() methods fill in the defaults. The codecs at
 * the end fix the key names and decide which keys are required.
 */
#include "Persistence/WireConfig.hpp"

#include "CoreTypes/Coding/JsonCoding.hpp"
#include "CoreTypes/Text/TextForm.hpp"
#include "Persistence/ConfigFileFastPath.hpp"

namespace norvane::Persistence {

using namespace CoreTypes;

namespace {

/// An object keyed by reference key text, read into a map; a key that names
/// no reference fails with `what` and the quoted key.
template <class V, class Read>
std::map<DisplayRef, V> decodeKeyedObject(const Json& j, const CodingPath& path,
                                          std::string_view what, Read read) {
    if (!j.is_object()) {
        Coding::throwTypeMismatch(path, "an object", j);
    }
    std::map<DisplayRef, V> out;
    for (const auto& [key, value] : j.items()) {
        auto ref = DisplayRefKey::ref(key);
        if (!ref) {
            // This error carries the path of the object itself and names the key in its message;
            // an error inside a value gets the key appended to its path instead.
            Coding::throwDataCorrupted(path, std::string(what) + " " + quotedTextForm(key));
        }
        // If two key texts parse to the same reference, the one visited later replaces the
        // earlier.
        out.insert_or_assign(std::move(*ref), read(value, Coding::appending(path, key)));
    }
    return out;
}

/// The counterpart of decodeKeyedObject: one member per entry, named by
/// `keyText`; a value that cannot be written fails with its key in the path.
template <class Map, class KeyText>
Json encodeKeyedObject(const Map& map, KeyText keyText) {
    Coding::ObjectWriter w;
    for (const auto& [key, value] : map) {
        w.set(keyText(key), value);
    }
    return w.finish();
}

}  // namespace

// Engages every optional field except possibly hotkey, so a group without modes or protected
// displays still carries an empty map and an empty list. That is why the body can push into
// protectedDisplays without a check.
WireGroup::WireGroup(const DisplayGroup& group)
    : id(group.id),
      name(group.name),
      symbol(group.symbol),
      displays(group.displays),
      mainDisplayRef{group.mainDisplayRef},
      includePhysicalDisplays(group.includePhysicalDisplays),
      hotkey(group.hotkey),
      activateOnLaunch(group.activateOnLaunch),
      extraDockSettings(group.extraDockSettings),
      modes(WireModes{group.modes}),
      protectedDisplays(std::vector<WireDisplayRef>{}),
      modifiedAt(group.modifiedAt) {
    for (const auto& [ref, point] : group.layout) {
        layout.points.emplace(ref, WirePoint{point.x, point.y});
    }
    for (const auto& ref : group.protectedDisplays) {
        protectedDisplays->push_back(WireDisplayRef{ref});
    }
}

// Layout points and protected displays are copied one by one after the rest because their wire
// element types differ from the model's. An absent modes object and an empty one both give an
// empty map, so that difference is lost here.
DisplayGroup WireGroup::model() const {
    DisplayGroup group{
        .id = id,
        .name = name,
        .symbol = symbol,
        .displays = displays,
        .mainDisplayRef = mainDisplayRef.ref,
        .layout = {},
        .includePhysicalDisplays = includePhysicalDisplays,
        .modes = modes ? modes->byRef : std::map<DisplayRef, DisplayModeInfo>{},
        .protectedDisplays = {},
        .hotkey = hotkey,
        .activateOnLaunch = activateOnLaunch,
        .extraDockSettings = extraDockSettings.value_or(ExtraDockSettings::defaults()),
        .modifiedAt = modifiedAt.value_or(unknownModificationDate),
    };
    for (const auto& [ref, point] : layout.points) {
        group.layout.emplace(ref, Point{point.x, point.y});
    }
    if (protectedDisplays) {
        for (const auto& wire : *protectedDisplays) {
            group.protectedDisplays.insert(wire.ref);
        }
    }
    return group;
}

// schemaVersion is left to its member initialiser, so a config that was read as version 3 goes out
// as 4. deletedGroups is engaged from the start so that the loop can add to it.
WireConfig::WireConfig(const Config& config)
    : activeGroupID(config.activeGroupID),
      settings(config.settings),
      deletedGroups(std::map<std::string, Date>{}) {
    groups.reserve(config.groups.size());
    for (const auto& group : config.groups) {
        groups.emplace_back(group);
    }
    for (const auto& [id, date] : config.deletedGroups) {
        deletedGroups->emplace(id.string(), date);
    }
}

Config WireConfig::model() const {
    Config config;
    // Keeps the number the file carried, such as 3, so a caller can still see it after decoding.
    config.schemaVersion = schemaVersion;
    config.groups.reserve(groups.size());
    for (const auto& group : groups) {
        config.groups.push_back(group.model());
    }
    config.activeGroupID = activeGroupID;
    config.settings = settings;
    if (deletedGroups) {
        for (const auto& [key, date] : *deletedGroups) {
            // A key that is not a UUID is skipped without an error; when two keys parse to the
            // same UUID, the later one visited wins.
            if (auto id = Uuid::parse(key)) {
                config.deletedGroups.insert_or_assign(*id, date);
            }
        }
    }
    return config;
}

std::string WireConfig::encodeFile(const Config& config, std::string buffer) {
    // When the fast path cannot handle dates, buffer goes unused and the general path builds its
    // own text.
    if (ConfigFileFastPath::handlesDates()) {
        try {
            return ConfigFileFastPath::write(config, std::move(buffer));
        } catch (const EncodingError&) {
            // The general path says where the value is that cannot be written.
        }
    }
    // Also reached after a failed fast write, when buffer has already been handed over. The whole
    // config is encoded again, and an EncodingError thrown here does leave the function.
    return writeJson(encodeJson(WireConfig(config)), kConfigFileWriteOptions);
}

Config WireConfig::decodeFile(std::string_view text) {
    // An empty result is not yet an error: the general decoder then reads the same text from the
    // start and either succeeds or throws.
    if (auto config = ConfigFileFastPath::read(text, writtenSchemaVersion)) {
        return std::move(*config);
    }
    return decodeJsonText<WireConfig>(text).model();
}

std::size_t WireConfig::groupCountOfFile(const std::string& text,
                                         ConfigFileFastPath::GroupCounter& counter) {
    // A count of 0 is still a result, since the optional is tested and not the number; only an
    // empty optional leads to the full decode.
    if (const auto count = counter.count(text, writtenSchemaVersion)) {
        return *count;
    }
    // The wire groups can be counted without calling model(), because that step makes exactly one
    // group from each of them.
    return decodeJsonText<WireConfig>(text).groups.size();
}

}  // namespace norvane::Persistence

namespace norvane::CoreTypes {

using namespace Persistence;

Json JsonCodec<WirePoint>::encode(const WirePoint& v) {
    return Coding::ObjectWriter().set("x", v.x).set("y", v.y).finish();
}

WirePoint JsonCodec<WirePoint>::decode(const Json& j, const CodingPath& path) {
    const Coding::ObjectReader r(j, path);
    return WirePoint{r.required<double>("x"), r.required<double>("y")};
}

Json JsonCodec<WireDisplayRef>::encode(const WireDisplayRef& v) {
    return Json(DisplayRefKey::string(v.ref));
}

WireDisplayRef JsonCodec<WireDisplayRef>::decode(const Json& j, const CodingPath& path) {
    const std::string text = Coding::readString(j, path);
    auto ref = DisplayRefKey::ref(text);
    if (!ref) {
        Coding::throwDataCorrupted(path, "malformed display reference " + quotedTextForm(text));
    }
    return WireDisplayRef{std::move(*ref)};
}

Json JsonCodec<WireLayout>::encode(const WireLayout& v) {
    return encodeKeyedObject(v.points,
                             [](const DisplayRef& ref) { return DisplayRefKey::string(ref); });
}

WireLayout JsonCodec<WireLayout>::decode(const Json& j, const CodingPath& path) {
    // A bad point fails with its layout key in the path, because decodeKeyedObject hands the
    // extended path to this callback as p.
    return WireLayout{decodeKeyedObject<WirePoint>(
        j, path, "malformed layout key",
        [](const Json& v, const CodingPath& p) { return decodeJson<WirePoint>(v, p); })};
}

Json JsonCodec<WireModes>::encode(const WireModes& v) {
    return encodeKeyedObject(v.byRef,
                             [](const DisplayRef& ref) { return DisplayRefKey::string(ref); });
}

WireModes JsonCodec<WireModes>::decode(const Json& j, const CodingPath& path) {
    return WireModes{decodeKeyedObject<DisplayModeInfo>(
        j, path, "malformed mode key",
        [](const Json& v, const CodingPath& p) { return decodeJson<DisplayModeInfo>(v, p); })};
}

Json JsonCodec<WireGroup>::encode(const WireGroup& v) {
    Coding::ObjectWriter w;
    // These names must match the ones read in decode below; renaming a required key on both sides
    // would make that decoder reject files already written.
    w.set("id", v.id)
        .set("name", v.name)
        .set("symbol", v.symbol)
        .set("displays", v.displays)
        .set("mainDisplayRef", v.mainDisplayRef)
        .set("layout", v.layout)
        .set("includePhysicalDisplays", v.includePhysicalDisplays)
        .setOptional("hotkey", v.hotkey)
        .set("activateOnLaunch", v.activateOnLaunch)
        .setOptional("extraDockSettings", v.extraDockSettings)
        .setOptional("modes", v.modes)
        .setOptional("protectedDisplays", v.protectedDisplays)
        .setOptional("modifiedAt", v.modifiedAt);
    return w.finish();
}

WireGroup JsonCodec<WireGroup>::decode(const Json& j, const CodingPath& path) {
    const Coding::ObjectReader r(j, path);
    // Keys are read one after another, so with several bad ones the first in this order decides
    // the error. Optional fields stay empty here, and their defaults are chosen later in model().
    WireGroup g;
    g.id = r.required<Uuid>("id");
    g.name = r.required<std::string>("name");
    g.symbol = r.required<std::string>("symbol");
    g.displays = r.required<std::vector<VirtualDisplaySpec>>("displays");
    g.mainDisplayRef = r.required<WireDisplayRef>("mainDisplayRef");
    g.layout = r.required<WireLayout>("layout");
    g.includePhysicalDisplays = r.required<bool>("includePhysicalDisplays");
    g.hotkey = r.optional<KeyCombo>("hotkey");
    g.activateOnLaunch = r.required<bool>("activateOnLaunch");
    g.extraDockSettings = r.optional<ExtraDockSettings>("extraDockSettings");
    g.modes = r.optional<WireModes>("modes");
    g.protectedDisplays = r.optional<std::vector<WireDisplayRef>>("protectedDisplays");
    g.modifiedAt = r.optional<Date>("modifiedAt");
    return g;
}

Json JsonCodec<WireConfig>::encode(const WireConfig& v) {
    Coding::ObjectWriter w;
    w.set("schemaVersion", v.schemaVersion)
        .setOptional("activeGroupID", v.activeGroupID)
        .set("groups", v.groups)
        .set("settings", v.settings);
    if (v.deletedGroups) {
        try {
            w.setJson("deletedGroups", encodeKeyedObject(*v.deletedGroups,
                                                         [](const std::string& id) { return id; }));
        } catch (const EncodingError& e) {
            // encodeKeyedObject sees only the inner object, so its error path starts at the
            // tombstone's key; prepending the outer name gives deletedGroups, then the key.
            throw e.prepending("deletedGroups");
        }
    }
    return w.finish();
}

WireConfig JsonCodec<WireConfig>::decode(const Json& j, const CodingPath& path) {
    const Coding::ObjectReader r(j, path);
    WireConfig c;
    c.schemaVersion = r.required<std::int64_t>("schemaVersion");
    c.activeGroupID = r.optional<Uuid>("activeGroupID");
    c.groups = r.required<std::vector<WireGroup>>("groups");
    c.settings = r.required<AppSettings>("settings");
    // A missing key and an explicit null both leave deletedGroups empty; any other value must be
    // an object.
    if (const Json* tombstones = r.find("deletedGroups"); tombstones && !tombstones->is_null()) {
        const CodingPath at = r.pathFor("deletedGroups");
        if (!tombstones->is_object()) {
            Coding::throwTypeMismatch(at, "an object", *tombstones);
        }
        std::map<std::string, Date> dates;
        for (const auto& [key, value] : tombstones->items()) {
            // Keys are kept as raw text even when they are not UUIDs, and model() drops those
            // later. A bad date, unlike a bad key, fails the whole decode.
            dates.insert_or_assign(key, decodeJson<Date>(value, Coding::appending(at, key)));
        }
        c.deletedGroups = std::move(dates);
    }
    return c;
}

}  // namespace norvane::CoreTypes
