#include "Persistence/ConfigFileFastPath.hpp"

#include <simdjson.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "CoreTypes/Coding/JsonCoding.hpp"
#include "CoreTypes/Coding/JsonTextWriter.hpp"
#include "CoreTypes/Model/RawValue.hpp"
#include "CoreTypes/UuidText.hpp"
#include "Persistence/WireConfig.hpp"

namespace norvane::Persistence::ConfigFileFastPath {

using namespace CoreTypes;

namespace {

// ---------------------------------------------------------------- writing

/// Writes the file form straight from the model, keys in byte order at every
/// level, as WireConfig's codecs and writeJson(kConfigFileWriteOptions) do.
class FileWriter {
public:
    explicit FileWriter(std::size_t reserve) : w_(kConfigFileWriteOptions, reserve) {}

    std::string take() && { return std::move(w_).take(); }

    void config(const Config& c) {
        w_.beginObject();
        if (c.activeGroupID) {
            w_.key("activeGroupID");
            uuid(*c.activeGroupID);
        }
        w_.key("deletedGroups");
        w_.beginObject();
        // Upper-case UUID texts sort as the UUIDs' bytes do, so the map's order is theirs.
        for (const auto& [id, date] : c.deletedGroups) {
            char text[kUuidTextLength];
            writeUuidText(id, text);
            w_.key(std::string_view(text, sizeof text));
            w_.number(date.secondsSinceReferenceDate);
        }
        w_.endObject();
        w_.key("groups");
        w_.beginArray();
        for (const auto& g : c.groups) {
            group(g);
        }
        w_.endArray();
        w_.key("schemaVersion");
        w_.integer(WireConfig::writtenSchemaVersion);
        w_.key("settings");
        settings(c.settings);
        w_.endObject();
    }

private:
    void uuid(const Uuid& id) {
        char text[kUuidTextLength];
        writeUuidText(id, text);
        w_.plainString(std::string_view(text, sizeof text));
    }

    /// The reference's key text, in a buffer reused from key to key.
    std::string_view keyText(const DisplayRef& ref) {
        scratch_ = DisplayRefKey::string(ref);
        return scratch_;
    }

    /// An object keyed by reference key text. Every "physical:" text sorts
    /// before every "virtual:" one, and within each kind the map's order is
    /// the text's, so two passes write the keys in order.
    template <class Map, class WriteValue>
    void keyedByRef(const Map& map, WriteValue writeValue) {
        w_.beginObject();
        for (const bool physical : {true, false}) {
            for (const auto& [ref, value] : map) {
                if (ref.isPhysical() == physical) {
                    w_.key(keyText(ref));
                    writeValue(value);
                }
            }
        }
        w_.endObject();
    }

    void keyCombo(const KeyCombo& k) {
        w_.beginObject();
        w_.key("keyCode");
        w_.unsignedInteger(k.keyCode);
        w_.key("modifiers");
        w_.unsignedInteger(k.modifiers);
        w_.endObject();
    }

    void displayRefObject(const DisplayRef& ref) {
        w_.beginObject();
        if (const Uuid* id = ref.virtualID()) {
            w_.key("virtual");
            w_.beginObject();
            w_.key("_0");
            uuid(*id);
        } else {
            w_.key("physical");
            w_.beginObject();
            w_.key("colorSyncUUID");
            w_.string(*ref.colorSyncUUID());
        }
        w_.endObject();
        w_.endObject();
    }

    void spec(const VirtualDisplaySpec& s) {
        w_.beginObject();
        if (s.catalogEntryID) {
            w_.key("catalogEntryID");
            w_.string(*s.catalogEntryID);
        }
        w_.key("dynamicRange");
        w_.string(rawValue(s.dynamicRange));
        w_.key("hiDPI");
        w_.boolean(s.hiDPI);
        w_.key("id");
        uuid(s.id);
        w_.key("name");
        w_.string(s.name);
        w_.key("pixelHeight");
        w_.integer(s.pixelHeight);
        w_.key("pixelWidth");
        w_.integer(s.pixelWidth);
        w_.key("refreshRate");
        w_.number(s.refreshRate);
        w_.key("rotation");
        w_.integer(s.rotation);
        if (s.targetPPIOverride) {
            w_.key("targetPPIOverride");
            w_.number(*s.targetPPIOverride);
        }
        w_.endObject();
    }

    void group(const DisplayGroup& g) {
        w_.beginObject();
        w_.key("activateOnLaunch");
        w_.boolean(g.activateOnLaunch);
        w_.key("displays");
        w_.beginArray();
        for (const auto& s : g.displays) {
            spec(s);
        }
        w_.endArray();
        w_.key("extraDockSettings");
        w_.beginObject();
        w_.key("enabledDisplays");
        w_.beginArray();
        for (const auto& ref : g.extraDockSettings.enabledDisplays) {
            displayRefObject(ref);
        }
        w_.endArray();
        w_.key("hideOnNativeDockDisplay");
        w_.boolean(g.extraDockSettings.hideOnNativeDockDisplay);
        w_.key("mode");
        w_.string(rawValue(g.extraDockSettings.mode));
        w_.endObject();
        if (g.hotkey) {
            w_.key("hotkey");
            keyCombo(*g.hotkey);
        }
        w_.key("id");
        uuid(g.id);
        w_.key("includePhysicalDisplays");
        w_.boolean(g.includePhysicalDisplays);
        w_.key("layout");
        keyedByRef(g.layout, [&](const Point& p) {
            w_.beginObject();
            w_.key("x");
            w_.number(p.x);
            w_.key("y");
            w_.number(p.y);
            w_.endObject();
        });
        w_.key("mainDisplayRef");
        w_.string(keyText(g.mainDisplayRef));
        w_.key("modes");
        keyedByRef(g.modes, [&](const DisplayModeInfo& m) {
            w_.beginObject();
            w_.key("pixelHeight");
            w_.integer(m.pixelHeight);
            w_.key("pixelWidth");
            w_.integer(m.pixelWidth);
            w_.key("pointHeight");
            w_.integer(m.pointHeight);
            w_.key("pointWidth");
            w_.integer(m.pointWidth);
            w_.key("refreshRate");
            w_.number(m.refreshRate);
            w_.endObject();
        });
        w_.key("modifiedAt");
        w_.number(g.modifiedAt.secondsSinceReferenceDate);
        w_.key("name");
        w_.string(g.name);
        w_.key("protectedDisplays");
        w_.beginArray();
        for (const auto& ref : g.protectedDisplays) {
            w_.string(keyText(ref));
        }
        w_.endArray();
        w_.key("symbol");
        w_.string(g.symbol);
        w_.endObject();
    }

    void settings(const AppSettings& s) {
        w_.beginObject();
        w_.key("autoCaptureLayout");
        w_.boolean(s.autoCaptureLayout);
        w_.key("automaticUpdateChecks");
        w_.boolean(s.automaticUpdateChecks);
        w_.key("confirmBeforeSwitch");
        w_.boolean(s.confirmBeforeSwitch);
        w_.key("interceptBrightnessKeys");
        w_.boolean(s.interceptBrightnessKeys);
        if (s.lastUpdateCheckAt) {
            w_.key("lastUpdateCheckAt");
            w_.number(s.lastUpdateCheckAt->secondsSinceReferenceDate);
        }
        w_.key("launchAtLogin");
        w_.boolean(s.launchAtLogin);
        w_.key("loginWindowService");
        w_.string(rawValue(s.loginWindowService));
        w_.key("showMenuBarLabel");
        w_.boolean(s.showMenuBarLabel);
        if (s.skippedUpdateVersion) {
            w_.key("skippedUpdateVersion");
            w_.string(*s.skippedUpdateVersion);
        }
        w_.key("sleepDisplaysHotkey");
        if (s.sleepDisplaysHotkey) {
            keyCombo(*s.sleepDisplaysHotkey);
        } else {
            w_.null();
        }
        w_.key("syncGroupsToICloud");
        w_.boolean(s.syncGroupsToICloud);
        w_.key("virtualDisplaysEnabled");
        w_.boolean(s.virtualDisplaysEnabled);
        w_.endObject();
    }

    JsonTextWriter w_;
    std::string scratch_;
};

// ---------------------------------------------------------------- reading

/// Thrown inside the reader when it cannot vouch for the document.
struct NotVouched {};

[[noreturn]] void notVouched() {
    throw NotVouched{};
}

using simdjson::dom::element;
using simdjson::dom::element_type;
using simdjson::dom::object;

bool isNull(element e) {
    return e.type() == element_type::NULL_VALUE;
}

std::string_view text(element e) {
    std::string_view s;
    if (e.get_string().get(s) != simdjson::SUCCESS) {
        notVouched();
    }
    return s;
}

bool boolean(element e) {
    bool b = false;
    if (e.get_bool().get(b) != simdjson::SUCCESS) {
        notVouched();
    }
    return b;
}

/// Any number, as the general path reads a Double.
double number(element e) {
    switch (e.type()) {
        case element_type::INT64:
            return static_cast<double>(e.get_int64().value_unsafe());
        case element_type::UINT64:
            return static_cast<double>(e.get_uint64().value_unsafe());
        case element_type::DOUBLE:
            return e.get_double().value_unsafe();
        default:
            notVouched();
    }
}

/// Plain integers only; whole floats and the like go the general way.
template <class Int>
Int integer(element e) {
    if (e.type() != element_type::INT64) {
        notVouched();
    }
    const std::int64_t i = e.get_int64().value_unsafe();
    if (i < static_cast<std::int64_t>(std::numeric_limits<Int>::min()) ||
        static_cast<std::uint64_t>(i) >
            static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) {
        notVouched();
    }
    return static_cast<Int>(i);
}

Uuid uuid(element e) {
    const auto id = Uuid::parse(text(e));
    if (!id) {
        notVouched();
    }
    return *id;
}

template <class E>
E raw(element e) {
    const auto value = fromRawValue<E>(text(e));
    if (!value) {
        notVouched();
    }
    return *value;
}

DisplayRef refFromKey(std::string_view key) {
    auto ref = DisplayRefKey::ref(key);
    if (!ref) {
        notVouched();
    }
    return std::move(*ref);
}

object asObject(element e) {
    object o;
    if (e.get_object().get(o) != simdjson::SUCCESS) {
        notVouched();
    }
    return o;
}

simdjson::dom::array asArray(element e) {
    simdjson::dom::array a;
    if (e.get_array().get(a) != simdjson::SUCCESS) {
        notVouched();
    }
    return a;
}

/// The members of `o` named in `names` (at most 32), by their index there;
/// a name given twice is not vouched for, as the general path keeps only the
/// last of them. Others are ignored, as the general path ignores them.
template <std::size_t N>
std::array<std::optional<element>, N> members(object o,
                                              const std::array<std::string_view, N>& names) {
    static_assert(N <= 32);
    std::array<std::optional<element>, N> found{};
    for (const auto field : o) {
        for (std::size_t i = 0; i < N; ++i) {
            if (field.key == names[i]) {
                if (found[i]) {
                    notVouched();
                }
                found[i] = field.value;
                break;
            }
        }
    }
    return found;
}

/// Present and not null.
bool given(const std::optional<element>& e) {
    return e && !isNull(*e);
}

element required(const std::optional<element>& e) {
    if (!given(e)) {
        notVouched();
    }
    return *e;
}

/// Refuses an object that names one key twice.
void requireUniqueKeys(object o, std::vector<std::string_view>& scratch) {
    scratch.clear();
    for (const auto field : o) {
        scratch.push_back(field.key);
    }
    std::sort(scratch.begin(), scratch.end());
    if (std::adjacent_find(scratch.begin(), scratch.end()) != scratch.end()) {
        notVouched();
    }
}

class FileReader {
public:
    Config config(element root, std::int64_t schemaVersion) {
        const auto m = members(
            asObject(root), std::array<std::string_view, 5>{"schemaVersion", "activeGroupID",
                                                            "groups", "settings", "deletedGroups"});
        Config c;
        c.schemaVersion = integer<std::int64_t>(required(m[0]));
        if (c.schemaVersion != schemaVersion) {
            notVouched();
        }
        if (given(m[1])) {
            c.activeGroupID = uuid(*m[1]);
        }
        const auto groups = asArray(required(m[2]));
        c.groups.reserve(groups.size());
        for (const auto g : groups) {
            c.groups.push_back(group(g));
        }
        c.settings = settings(required(m[3]));
        if (given(m[4])) {
            const object tombstones = asObject(*m[4]);
            requireUniqueKeys(tombstones, keys_);
            // The general path takes them in the order of their texts; of two
            // texts of one UUID the later wins.
            std::vector<std::pair<std::string_view, Date>> dates;
            for (const auto field : tombstones) {
                dates.emplace_back(field.key, Date{number(field.value)});
            }
            std::sort(dates.begin(), dates.end(),
                      [](const auto& a, const auto& b) { return a.first < b.first; });
            for (const auto& [key, date] : dates) {
                if (auto id = Uuid::parse(key)) {
                    c.deletedGroups.insert_or_assign(*id, date);
                }
            }
        }
        return c;
    }

private:
    KeyCombo keyCombo(element e) {
        const auto m =
            members(asObject(e), std::array<std::string_view, 2>{"keyCode", "modifiers"});
        return KeyCombo{.keyCode = integer<std::uint32_t>(required(m[0])),
                        .modifiers = integer<std::uint32_t>(required(m[1]))};
    }

    DisplayRef displayRefObject(element e) {
        const auto m = members(asObject(e), std::array<std::string_view, 2>{"virtual", "physical"});
        if (m[0].has_value() == m[1].has_value()) {
            notVouched();
        }
        if (m[0]) {
            const auto p = members(asObject(required(m[0])), std::array<std::string_view, 1>{"_0"});
            return DisplayRef::virtualDisplay(uuid(required(p[0])));
        }
        const auto p =
            members(asObject(required(m[1])), std::array<std::string_view, 1>{"colorSyncUUID"});
        return DisplayRef::physical(std::string(text(required(p[0]))));
    }

    VirtualDisplaySpec spec(element e) {
        const auto m = members(asObject(e), std::array<std::string_view, 10>{
                                                "id", "name", "catalogEntryID", "pixelWidth",
                                                "pixelHeight", "refreshRate", "hiDPI", "rotation",
                                                "dynamicRange", "targetPPIOverride"});
        VirtualDisplaySpec s{
            .id = uuid(required(m[0])),
            .name = std::string(text(required(m[1]))),
            .catalogEntryID = std::nullopt,
            .pixelWidth = integer<std::int64_t>(required(m[3])),
            .pixelHeight = integer<std::int64_t>(required(m[4])),
            .refreshRate = number(required(m[5])),
            .hiDPI = boolean(required(m[6])),
            .rotation = integer<std::int64_t>(required(m[7])),
            .dynamicRange = raw<DynamicRange>(required(m[8])),
            .targetPPIOverride = std::nullopt,
        };
        if (given(m[2])) {
            s.catalogEntryID = std::string(text(*m[2]));
        }
        if (given(m[9])) {
            s.targetPPIOverride = number(*m[9]);
        }
        return s;
    }

    /// An object keyed by reference key text, read in document order; a
    /// later text of the same reference wins, as in the general path.
    template <class V, class Read>
    std::map<DisplayRef, V> keyedByRef(element e, Read read) {
        const object o = asObject(e);
        requireUniqueKeys(o, keys_);
        std::map<DisplayRef, V> out;
        for (const auto field : o) {
            out.insert_or_assign(refFromKey(field.key), read(field.value));
        }
        return out;
    }

    static Point point(element e) {
        const auto m = members(asObject(e), std::array<std::string_view, 2>{"x", "y"});
        return Point{number(required(m[0])), number(required(m[1]))};
    }

    static DisplayModeInfo mode(element e) {
        const auto m = members(
            asObject(e), std::array<std::string_view, 5>{"pixelWidth", "pixelHeight", "pointWidth",
                                                         "pointHeight", "refreshRate"});
        return DisplayModeInfo{.pixelWidth = integer<std::int64_t>(required(m[0])),
                               .pixelHeight = integer<std::int64_t>(required(m[1])),
                               .pointWidth = integer<std::int64_t>(required(m[2])),
                               .pointHeight = integer<std::int64_t>(required(m[3])),
                               .refreshRate = number(required(m[4]))};
    }

    ExtraDockSettings extraDockSettings(element e) {
        const auto m = members(
            asObject(e),
            std::array<std::string_view, 3>{"mode", "enabledDisplays", "hideOnNativeDockDisplay"});
        ExtraDockSettings s;
        s.mode = raw<ExtraDockMode>(required(m[0]));
        for (const auto ref : asArray(required(m[1]))) {
            s.enabledDisplays.insert(displayRefObject(ref));
        }
        s.hideOnNativeDockDisplay = boolean(required(m[2]));
        return s;
    }

    DisplayGroup group(element e) {
        const auto m = members(
            asObject(e), std::array<std::string_view, 13>{
                             "id", "name", "symbol", "displays", "mainDisplayRef", "layout",
                             "includePhysicalDisplays", "hotkey", "activateOnLaunch",
                             "extraDockSettings", "modes", "protectedDisplays", "modifiedAt"});
        DisplayGroup g;
        g.id = uuid(required(m[0]));
        g.name = text(required(m[1]));
        g.symbol = text(required(m[2]));
        const auto displays = asArray(required(m[3]));
        g.displays.reserve(displays.size());
        for (const auto s : displays) {
            g.displays.push_back(spec(s));
        }
        g.mainDisplayRef = refFromKey(text(required(m[4])));
        g.layout = keyedByRef<Point>(required(m[5]), point);
        g.includePhysicalDisplays = boolean(required(m[6]));
        if (given(m[7])) {
            g.hotkey = keyCombo(*m[7]);
        }
        g.activateOnLaunch = boolean(required(m[8]));
        g.extraDockSettings =
            given(m[9]) ? extraDockSettings(*m[9]) : ExtraDockSettings::defaults();
        if (given(m[10])) {
            g.modes = keyedByRef<DisplayModeInfo>(*m[10], mode);
        }
        if (given(m[11])) {
            for (const auto ref : asArray(*m[11])) {
                g.protectedDisplays.insert(refFromKey(text(ref)));
            }
        }
        g.modifiedAt = given(m[12]) ? Date{number(*m[12])} : WireGroup::unknownModificationDate;
        return g;
    }

    AppSettings settings(element e) {
        const auto m = members(
            asObject(e), std::array<std::string_view, 12>{
                             "launchAtLogin", "virtualDisplaysEnabled", "autoCaptureLayout",
                             "showMenuBarLabel", "confirmBeforeSwitch", "interceptBrightnessKeys",
                             "syncGroupsToICloud", "automaticUpdateChecks", "loginWindowService",
                             "lastUpdateCheckAt", "skippedUpdateVersion", "sleepDisplaysHotkey"});
        AppSettings s;
        const auto flag = [&](std::size_t i, bool& into) {
            if (given(m[i])) {
                into = boolean(*m[i]);
            }
        };
        flag(0, s.launchAtLogin);
        flag(1, s.virtualDisplaysEnabled);
        flag(2, s.autoCaptureLayout);
        flag(3, s.showMenuBarLabel);
        flag(4, s.confirmBeforeSwitch);
        flag(5, s.interceptBrightnessKeys);
        flag(6, s.syncGroupsToICloud);
        flag(7, s.automaticUpdateChecks);
        if (given(m[8])) {
            s.loginWindowService = raw<LoginWindowServiceConsent>(*m[8]);
        }
        if (given(m[9])) {
            s.lastUpdateCheckAt = Date{number(*m[9])};
        }
        if (given(m[10])) {
            s.skippedUpdateVersion = std::string(text(*m[10]));
        }
        // Missing keeps the default shortcut; an explicit null is the user's removal.
        if (m[11]) {
            s.sleepDisplaysHotkey =
                isNull(*m[11]) ? std::nullopt : std::optional<KeyCombo>(keyCombo(*m[11]));
        }
        return s;
    }

    std::vector<std::string_view> keys_;
};

/// One parser per thread, kept for its buffers; it refuses documents nested
/// deeper than the general parser allows.
simdjson::dom::parser& threadParser() {
    thread_local simdjson::dom::parser parser = [] {
        simdjson::dom::parser p;
        // On failure the depth stays another, and read() declines.
        [[maybe_unused]] const auto error =
            p.allocate(simdjson::dom::MINIMAL_DOCUMENT_CAPACITY, kMaxJsonDepth);
        return p;
    }();
    return parser;
}

}  // namespace

std::string write(const Config& config) {
    // About 2 KB a group in practice; the writer grows past a guess.
    FileWriter writer(4096 + 2048 * config.groups.size());
    writer.config(config);
    return std::move(writer).take();
}

bool handlesDates() {
    return ScopedJsonDateCoding::current() == JsonDateCoding::secondsSinceReferenceDate;
}

std::optional<Config> read(std::string_view text, std::int64_t schemaVersion) {
    if (!handlesDates()) {
        return std::nullopt;
    }
    simdjson::dom::parser& parser = threadParser();
    if (parser.max_depth() != static_cast<std::size_t>(kMaxJsonDepth)) {
        return std::nullopt;
    }
    element root;
    if (parser.parse(text.data(), text.size(), /*realloc_if_needed=*/true).get(root) !=
        simdjson::SUCCESS) {
        return std::nullopt;
    }
    try {
        return FileReader().config(root, schemaVersion);
    } catch (const NotVouched&) {
        return std::nullopt;
    }
}

}  // namespace norvane::Persistence::ConfigFileFastPath
