#include "Persistence/ConfigFileFastPath.hpp"

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

#include "CoreTypes/Coding/JsonCoding.hpp"
#include "CoreTypes/Coding/JsonTextWriter.hpp"
#include "CoreTypes/Model/RawValue.hpp"
#include "CoreTypes/Support/RegularFile.hpp"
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
    FileWriter(std::size_t reserve, std::string buffer)
        : w_(kConfigFileWriteOptions, reserve, std::move(buffer)) {
        std::memcpy(virtualKey_.data(), kVirtualPrefix.data(), kVirtualPrefix.size());
    }

    std::string take() && { return std::move(w_).take(); }

    void config(const Config& c) {
        w_.beginObject();
        if (c.activeGroupID) {
            w_.plainKey("activeGroupID");
            uuid(*c.activeGroupID);
        }
        w_.plainKey("deletedGroups");
        w_.beginObject();
        // Upper-case UUID texts sort as the UUIDs' bytes do, so the map's order is theirs.
        for (const auto& [id, date] : c.deletedGroups) {
            char text[kUuidTextLength];
            writeUuidText(id, text);
            w_.plainKey(std::string_view(text, sizeof text));
            w_.number(date.secondsSinceReferenceDate);
        }
        w_.endObject();
        w_.plainKey("groups");
        w_.beginArray();
        for (const auto& g : c.groups) {
            group(g);
        }
        w_.endArray();
        w_.plainKey("schemaVersion");
        w_.integer(WireConfig::writtenSchemaVersion);
        w_.plainKey("settings");
        settings(c.settings);
        w_.endObject();
    }

private:
    void uuid(const Uuid& id) {
        char text[kUuidTextLength];
        writeUuidText(id, text);
        w_.plainString(std::string_view(text, sizeof text));
    }

    /// The reference's key text as DisplayRefKey::string spells it, in a
    /// buffer reused from key to key.
    std::string_view keyText(const DisplayRef& ref) {
        if (const Uuid* id = ref.virtualID()) {
            // The prefix stays from the constructor; only the UUID changes.
            writeUuidText(*id, virtualKey_.data() + kVirtualPrefix.size());
            return std::string_view(virtualKey_.data(), virtualKey_.size());
        }
        scratch_.assign("physical:");
        scratch_ += *ref.colorSyncUUID();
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
                    // A physical identifier may be anything; a virtual key is plain.
                    if (physical) {
                        w_.key(keyText(ref));
                    } else {
                        w_.plainKey(keyText(ref));
                    }
                    writeValue(value);
                }
            }
        }
        w_.endObject();
    }

    void keyCombo(const KeyCombo& k) {
        w_.beginObject();
        w_.plainKey("keyCode");
        w_.unsignedInteger(k.keyCode);
        w_.plainKey("modifiers");
        w_.unsignedInteger(k.modifiers);
        w_.endObject();
    }

    void displayRefObject(const DisplayRef& ref) {
        w_.beginObject();
        if (const Uuid* id = ref.virtualID()) {
            w_.plainKey("virtual");
            w_.beginObject();
            w_.plainKey("_0");
            uuid(*id);
        } else {
            w_.plainKey("physical");
            w_.beginObject();
            w_.plainKey("colorSyncUUID");
            w_.string(*ref.colorSyncUUID());
        }
        w_.endObject();
        w_.endObject();
    }

    void spec(const VirtualDisplaySpec& s) {
        w_.beginObject();
        if (s.catalogEntryID) {
            w_.plainKey("catalogEntryID");
            w_.string(*s.catalogEntryID);
        }
        w_.plainKey("dynamicRange");
        w_.string(rawValue(s.dynamicRange));
        w_.plainKey("hiDPI");
        w_.boolean(s.hiDPI);
        w_.plainKey("id");
        uuid(s.id);
        w_.plainKey("name");
        w_.string(s.name);
        w_.plainKey("pixelHeight");
        w_.integer(s.pixelHeight);
        w_.plainKey("pixelWidth");
        w_.integer(s.pixelWidth);
        w_.plainKey("refreshRate");
        w_.number(s.refreshRate);
        w_.plainKey("rotation");
        w_.integer(s.rotation);
        if (s.targetPPIOverride) {
            w_.plainKey("targetPPIOverride");
            w_.number(*s.targetPPIOverride);
        }
        w_.endObject();
    }

    void group(const DisplayGroup& g) {
        w_.beginObject();
        w_.plainKey("activateOnLaunch");
        w_.boolean(g.activateOnLaunch);
        w_.plainKey("displays");
        w_.beginArray();
        for (const auto& s : g.displays) {
            spec(s);
        }
        w_.endArray();
        w_.plainKey("extraDockSettings");
        w_.beginObject();
        w_.plainKey("enabledDisplays");
        w_.beginArray();
        for (const auto& ref : g.extraDockSettings.enabledDisplays) {
            displayRefObject(ref);
        }
        w_.endArray();
        w_.plainKey("hideOnNativeDockDisplay");
        w_.boolean(g.extraDockSettings.hideOnNativeDockDisplay);
        w_.plainKey("mode");
        w_.string(rawValue(g.extraDockSettings.mode));
        w_.endObject();
        if (g.hotkey) {
            w_.plainKey("hotkey");
            keyCombo(*g.hotkey);
        }
        w_.plainKey("id");
        uuid(g.id);
        w_.plainKey("includePhysicalDisplays");
        w_.boolean(g.includePhysicalDisplays);
        w_.plainKey("layout");
        keyedByRef(g.layout, [&](const Point& p) {
            w_.beginObject();
            w_.plainKey("x");
            w_.number(p.x);
            w_.plainKey("y");
            w_.number(p.y);
            w_.endObject();
        });
        w_.plainKey("mainDisplayRef");
        w_.string(keyText(g.mainDisplayRef));
        w_.plainKey("modes");
        keyedByRef(g.modes, [&](const DisplayModeInfo& m) {
            w_.beginObject();
            w_.plainKey("pixelHeight");
            w_.integer(m.pixelHeight);
            w_.plainKey("pixelWidth");
            w_.integer(m.pixelWidth);
            w_.plainKey("pointHeight");
            w_.integer(m.pointHeight);
            w_.plainKey("pointWidth");
            w_.integer(m.pointWidth);
            w_.plainKey("refreshRate");
            w_.number(m.refreshRate);
            w_.endObject();
        });
        w_.plainKey("modifiedAt");
        w_.number(g.modifiedAt.secondsSinceReferenceDate);
        w_.plainKey("name");
        w_.string(g.name);
        w_.plainKey("protectedDisplays");
        w_.beginArray();
        for (const auto& ref : g.protectedDisplays) {
            w_.string(keyText(ref));
        }
        w_.endArray();
        w_.plainKey("symbol");
        w_.string(g.symbol);
        w_.endObject();
    }

    void settings(const AppSettings& s) {
        w_.beginObject();
        w_.plainKey("autoCaptureLayout");
        w_.boolean(s.autoCaptureLayout);
        w_.plainKey("automaticUpdateChecks");
        w_.boolean(s.automaticUpdateChecks);
        w_.plainKey("confirmBeforeSwitch");
        w_.boolean(s.confirmBeforeSwitch);
        w_.plainKey("interceptBrightnessKeys");
        w_.boolean(s.interceptBrightnessKeys);
        if (s.lastUpdateCheckAt) {
            w_.plainKey("lastUpdateCheckAt");
            w_.number(s.lastUpdateCheckAt->secondsSinceReferenceDate);
        }
        w_.plainKey("launchAtLogin");
        w_.boolean(s.launchAtLogin);
        w_.plainKey("loginWindowService");
        w_.string(rawValue(s.loginWindowService));
        w_.plainKey("showMenuBarLabel");
        w_.boolean(s.showMenuBarLabel);
        if (s.skippedUpdateVersion) {
            w_.plainKey("skippedUpdateVersion");
            w_.string(*s.skippedUpdateVersion);
        }
        w_.plainKey("sleepDisplaysHotkey");
        if (s.sleepDisplaysHotkey) {
            keyCombo(*s.sleepDisplaysHotkey);
        } else {
            w_.null();
        }
        w_.plainKey("syncGroupsToICloud");
        w_.boolean(s.syncGroupsToICloud);
        w_.plainKey("virtualDisplaysEnabled");
        w_.boolean(s.virtualDisplaysEnabled);
        w_.endObject();
    }

    static constexpr std::string_view kVirtualPrefix = "virtual:";

    JsonTextWriter w_;
    std::string scratch_;
    std::array<char, kVirtualPrefix.size() + kUuidTextLength> virtualKey_{};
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
    // Only an INT64 gives one: a UINT64 is out of range, a DOUBLE of the wrong type.
    std::int64_t i = 0;
    if (e.get_int64().get(i) != simdjson::SUCCESS) {
        notVouched();
    }
    if constexpr (!std::is_same_v<Int, std::int64_t>) {
        if (i < static_cast<std::int64_t>(std::numeric_limits<Int>::min()) ||
            i > static_cast<std::int64_t>(std::numeric_limits<Int>::max())) {
            notVouched();
        }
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

/// The members of `o` named in `names`, by their index there; a name given
/// twice is not vouched for, as the general path keeps only the last of them.
/// Others are ignored, as the general path ignores them. `names` are in the
/// order this build writes them, where the search for each member starts
/// after the one before.
template <std::size_t N>
std::array<std::optional<element>, N> members(object o,
                                              const std::array<std::string_view, N>& names) {
    std::array<std::optional<element>, N> found{};
    std::size_t next = 0;
    for (const auto field : o) {
        for (std::size_t k = 0, i = next; k < N; ++k, i = (i + 1 == N ? 0 : i + 1)) {
            if (field.key == names[i]) {
                if (found[i]) {
                    notVouched();
                }
                found[i] = field.value;
                next = i + 1 == N ? 0 : i + 1;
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

/// An object keyed by reference key text, each key read by `toRef`. Two
/// keys of one reference (one text twice, or two texts of it) are rare
/// enough to leave to the general path, which settles which one wins.
template <class V, class ToRef, class Read>
std::map<DisplayRef, V> keyedByRef(element e, ToRef toRef, Read read) {
    std::map<DisplayRef, V> out;
    for (const auto field : asObject(e)) {
        const auto size = out.size();
        // This build writes them in order, so the end is the place.
        out.emplace_hint(out.end(), toRef(field.key), read(field.value));
        if (out.size() == size) {
            notVouched();
        }
    }
    return out;
}

/// The members of one object in the order this build writes them: each call
/// takes the named member when it is the next one. A member left over at the
/// end (a key out of that order, one given twice, one this build does not
/// write) is not vouched for.
class InOrder {
public:
    explicit InOrder(element e) {
        const object o = asObject(e);
        it_ = o.begin();
        end_ = o.end();
    }

    template <std::size_t N>
    bool has(const char (&key)[N]) {
        // The length is known here, so the comparison compiles to a few loads.
        if (it_ == end_ || it_.key_length() != N - 1 ||
            std::memcmp(it_.key_c_str(), key, N - 1) != 0) {
            return false;
        }
        value_ = it_.value();
        ++it_;
        return true;
    }

    /// Present and not null, as for the general path an optional key is.
    template <std::size_t N>
    bool given(const char (&key)[N]) {
        return has(key) && !isNull(value_);
    }

    template <std::size_t N>
    element need(const char (&key)[N]) {
        if (!has(key)) {
            notVouched();
        }
        return value_;
    }

    /// The value of the member last taken.
    element value() const { return value_; }

    void end() const {
        if (it_ != end_) {
            notVouched();
        }
    }

private:
    object::iterator it_;
    object::iterator end_;
    element value_;
};

/// Reads the file as this build writes it, straight down the document: every
/// key is where the writer puts it, so no member is looked for. FileReader
/// reads whatever this one declines.
class InOrderReader {
public:
    template <class Groups>
    Config config(element root, std::int64_t schemaVersion, Groups& groups) {
        Config c;
        InOrder m(root);
        if (m.given("activeGroupID")) {
            c.activeGroupID = uuid(m.value());
        }
        if (m.given("deletedGroups")) {
            tombstones(m.value(), c.deletedGroups);
        }
        const auto list = asArray(m.need("groups"));
        groups.reserve(c, list.size());
        for (const auto g : list) {
            groups.add(c, group(g));
        }
        c.schemaVersion = integer<std::int64_t>(m.need("schemaVersion"));
        if (c.schemaVersion != schemaVersion) {
            notVouched();
        }
        c.settings = settings(m.need("settings"));
        m.end();
        return c;
    }

private:
    /// A UUID from its text. The group's display ids come back as layout
    /// keys, mode keys and protected displays, and comparing a text with the
    /// ones seen costs less than parsing it again.
    Uuid uuidText(std::string_view t) {
        if (t.size() == kUuidTextLength) {
            for (const auto& [seen, id] : displayIDs_) {
                if (std::memcmp(seen.data(), t.data(), kUuidTextLength) == 0) {
                    return id;
                }
            }
        }
        const auto id = Uuid::parse(t);
        if (!id) {
            notVouched();
        }
        return *id;
    }

    /// DisplayRefKey::ref, with a virtual display's id looked up among the
    /// ones seen first.
    DisplayRef ref(std::string_view key) {
        if (key.size() > 8 && std::memcmp(key.data(), "virtual:", 8) == 0) {
            return DisplayRef::virtualDisplay(uuidText(key.substr(8)));
        }
        return refFromKey(key);
    }

    /// Upper-case UUID texts in order, as the writer puts them; anything else
    /// (a text twice, two texts of one UUID, a key that is no UUID) is
    /// FileReader's to settle.
    static void tombstones(element e, std::map<Uuid, Date>& into) {
        for (const auto field : asObject(e)) {
            const auto id = Uuid::parse(field.key);
            if (!id || (!into.empty() && !(std::prev(into.end())->first < *id))) {
                notVouched();
            }
            char written[kUuidTextLength];
            writeUuidText(*id, written);
            if (field.key != std::string_view(written, sizeof written)) {
                notVouched();
            }
            into.emplace_hint(into.end(), *id, Date{number(field.value)});
        }
    }

    static KeyCombo keyCombo(element e) {
        InOrder m(e);
        KeyCombo k{};
        k.keyCode = integer<std::uint32_t>(m.need("keyCode"));
        k.modifiers = integer<std::uint32_t>(m.need("modifiers"));
        m.end();
        return k;
    }

    DisplayRef displayRefObject(element e) {
        InOrder m(e);
        DisplayRef ref;
        if (m.has("physical")) {
            InOrder payload(m.value());
            ref = DisplayRef::physical(std::string(text(payload.need("colorSyncUUID"))));
            payload.end();
        } else {
            InOrder payload(m.need("virtual"));
            ref = DisplayRef::virtualDisplay(uuidText(text(payload.need("_0"))));
            payload.end();
        }
        m.end();
        return ref;
    }

    VirtualDisplaySpec spec(element e) {
        InOrder m(e);
        VirtualDisplaySpec s;
        if (m.given("catalogEntryID")) {
            s.catalogEntryID = std::string(text(m.value()));
        }
        s.dynamicRange = raw<DynamicRange>(m.need("dynamicRange"));
        s.hiDPI = boolean(m.need("hiDPI"));
        const std::string_view idText = text(m.need("id"));
        s.id = uuidText(idText);
        if (displayIDs_.size() < kRememberedIDs) {
            displayIDs_.emplace_back(idText, s.id);
        }
        s.name = text(m.need("name"));
        s.pixelHeight = integer<std::int64_t>(m.need("pixelHeight"));
        s.pixelWidth = integer<std::int64_t>(m.need("pixelWidth"));
        s.refreshRate = number(m.need("refreshRate"));
        s.rotation = integer<std::int64_t>(m.need("rotation"));
        if (m.given("targetPPIOverride")) {
            s.targetPPIOverride = number(m.value());
        }
        m.end();
        return s;
    }

    static Point point(element e) {
        InOrder m(e);
        Point p{};
        p.x = number(m.need("x"));
        p.y = number(m.need("y"));
        m.end();
        return p;
    }

    static DisplayModeInfo mode(element e) {
        InOrder m(e);
        DisplayModeInfo d{};
        d.pixelHeight = integer<std::int64_t>(m.need("pixelHeight"));
        d.pixelWidth = integer<std::int64_t>(m.need("pixelWidth"));
        d.pointHeight = integer<std::int64_t>(m.need("pointHeight"));
        d.pointWidth = integer<std::int64_t>(m.need("pointWidth"));
        d.refreshRate = number(m.need("refreshRate"));
        m.end();
        return d;
    }

    ExtraDockSettings extraDockSettings(element e) {
        InOrder m(e);
        ExtraDockSettings s;
        for (const auto ref : asArray(m.need("enabledDisplays"))) {
            s.enabledDisplays.insert(s.enabledDisplays.end(), displayRefObject(ref));
        }
        s.hideOnNativeDockDisplay = boolean(m.need("hideOnNativeDockDisplay"));
        s.mode = raw<ExtraDockMode>(m.need("mode"));
        m.end();
        return s;
    }

    DisplayGroup group(element e) {
        InOrder m(e);
        DisplayGroup g;
        displayIDs_.clear();
        g.activateOnLaunch = boolean(m.need("activateOnLaunch"));
        const auto specs = asArray(m.need("displays"));
        g.displays.reserve(specs.size());
        for (const auto s : specs) {
            g.displays.push_back(spec(s));
        }
        g.extraDockSettings = m.given("extraDockSettings") ? extraDockSettings(m.value())
                                                           : ExtraDockSettings::defaults();
        if (m.given("hotkey")) {
            g.hotkey = keyCombo(m.value());
        }
        g.id = uuid(m.need("id"));
        g.includePhysicalDisplays = boolean(m.need("includePhysicalDisplays"));
        const auto toRef = [this](std::string_view key) { return ref(key); };
        g.layout = keyedByRef<Point>(m.need("layout"), toRef, point);
        g.mainDisplayRef = ref(text(m.need("mainDisplayRef")));
        if (m.given("modes")) {
            g.modes = keyedByRef<DisplayModeInfo>(m.value(), toRef, mode);
        }
        g.modifiedAt = m.given("modifiedAt") ? Date{number(m.value())}
                                             : WireGroup::unknownModificationDate;
        g.name = text(m.need("name"));
        if (m.given("protectedDisplays")) {
            for (const auto key : asArray(m.value())) {
                g.protectedDisplays.insert(g.protectedDisplays.end(), ref(text(key)));
            }
        }
        g.symbol = text(m.need("symbol"));
        m.end();
        return g;
    }

    static AppSettings settings(element e) {
        InOrder m(e);
        AppSettings s;
        const auto flag = [&](const auto& key, bool& into) {
            if (m.given(key)) {
                into = boolean(m.value());
            }
        };
        flag("autoCaptureLayout", s.autoCaptureLayout);
        flag("automaticUpdateChecks", s.automaticUpdateChecks);
        flag("confirmBeforeSwitch", s.confirmBeforeSwitch);
        flag("interceptBrightnessKeys", s.interceptBrightnessKeys);
        if (m.given("lastUpdateCheckAt")) {
            s.lastUpdateCheckAt = Date{number(m.value())};
        }
        flag("launchAtLogin", s.launchAtLogin);
        if (m.given("loginWindowService")) {
            s.loginWindowService = raw<LoginWindowServiceConsent>(m.value());
        }
        flag("showMenuBarLabel", s.showMenuBarLabel);
        if (m.given("skippedUpdateVersion")) {
            s.skippedUpdateVersion = std::string(text(m.value()));
        }
        // Missing keeps the default shortcut; an explicit null is the user's removal.
        if (m.has("sleepDisplaysHotkey")) {
            s.sleepDisplaysHotkey = isNull(m.value())
                                        ? std::nullopt
                                        : std::optional<KeyCombo>(keyCombo(m.value()));
        }
        flag("syncGroupsToICloud", s.syncGroupsToICloud);
        flag("virtualDisplaysEnabled", s.virtualDisplaysEnabled);
        m.end();
        return s;
    }

    /// The current group's display ids, by the text they were read from
    /// (which stays in the parser's buffer while the document is read). A
    /// group of very many displays remembers the first few, so that a
    /// lookup never costs more than a parse.
    static constexpr std::size_t kRememberedIDs = 16;
    std::vector<std::pair<std::string_view, Uuid>> displayIDs_;
};

class FileReader {
public:
    template <class Groups>
    Config config(element root, std::int64_t schemaVersion, Groups& groups) {
        enum { activeGroupID, deletedGroups, groupsKey, version, settingsKey };
        const auto m = members(
            asObject(root), std::array<std::string_view, 5>{"activeGroupID", "deletedGroups",
                                                            "groups", "schemaVersion", "settings"});
        Config c;
        c.schemaVersion = integer<std::int64_t>(required(m[version]));
        if (c.schemaVersion != schemaVersion) {
            notVouched();
        }
        if (given(m[activeGroupID])) {
            c.activeGroupID = uuid(*m[activeGroupID]);
        }
        const auto list = asArray(required(m[groupsKey]));
        groups.reserve(c, list.size());
        for (const auto g : list) {
            groups.add(c, group(g));
        }
        c.settings = settings(required(m[settingsKey]));
        if (given(m[deletedGroups])) {
            const object tombstones = asObject(*m[deletedGroups]);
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
    static KeyCombo keyCombo(element e) {
        enum { keyCode, modifiers };
        const auto m =
            members(asObject(e), std::array<std::string_view, 2>{"keyCode", "modifiers"});
        return KeyCombo{.keyCode = integer<std::uint32_t>(required(m[keyCode])),
                        .modifiers = integer<std::uint32_t>(required(m[modifiers]))};
    }

    static DisplayRef displayRefObject(element e) {
        enum { physical, virtualCase };
        const auto m = members(asObject(e), std::array<std::string_view, 2>{"physical", "virtual"});
        if (m[physical].has_value() == m[virtualCase].has_value()) {
            notVouched();
        }
        if (m[virtualCase]) {
            const auto p =
                members(asObject(required(m[virtualCase])), std::array<std::string_view, 1>{"_0"});
            return DisplayRef::virtualDisplay(uuid(required(p[0])));
        }
        const auto p = members(asObject(required(m[physical])),
                               std::array<std::string_view, 1>{"colorSyncUUID"});
        return DisplayRef::physical(std::string(text(required(p[0]))));
    }

    static VirtualDisplaySpec spec(element e) {
        enum {
            catalogEntryID,
            dynamicRange,
            hiDPI,
            id,
            name,
            pixelHeight,
            pixelWidth,
            refreshRate,
            rotation,
            targetPPIOverride
        };
        const auto m = members(
            asObject(e), std::array<std::string_view, 10>{
                             "catalogEntryID", "dynamicRange", "hiDPI", "id", "name", "pixelHeight",
                             "pixelWidth", "refreshRate", "rotation", "targetPPIOverride"});
        VirtualDisplaySpec s{
            .id = uuid(required(m[id])),
            .name = std::string(text(required(m[name]))),
            .catalogEntryID = std::nullopt,
            .pixelWidth = integer<std::int64_t>(required(m[pixelWidth])),
            .pixelHeight = integer<std::int64_t>(required(m[pixelHeight])),
            .refreshRate = number(required(m[refreshRate])),
            .hiDPI = boolean(required(m[hiDPI])),
            .rotation = integer<std::int64_t>(required(m[rotation])),
            .dynamicRange = raw<DynamicRange>(required(m[dynamicRange])),
            .targetPPIOverride = std::nullopt,
        };
        if (given(m[catalogEntryID])) {
            s.catalogEntryID = std::string(text(*m[catalogEntryID]));
        }
        if (given(m[targetPPIOverride])) {
            s.targetPPIOverride = number(*m[targetPPIOverride]);
        }
        return s;
    }

    static Point point(element e) {
        enum { x, y };
        const auto m = members(asObject(e), std::array<std::string_view, 2>{"x", "y"});
        return Point{number(required(m[x])), number(required(m[y]))};
    }

    static DisplayModeInfo mode(element e) {
        enum { pixelHeight, pixelWidth, pointHeight, pointWidth, refreshRate };
        const auto m = members(
            asObject(e), std::array<std::string_view, 5>{"pixelHeight", "pixelWidth", "pointHeight",
                                                         "pointWidth", "refreshRate"});
        return DisplayModeInfo{.pixelWidth = integer<std::int64_t>(required(m[pixelWidth])),
                               .pixelHeight = integer<std::int64_t>(required(m[pixelHeight])),
                               .pointWidth = integer<std::int64_t>(required(m[pointWidth])),
                               .pointHeight = integer<std::int64_t>(required(m[pointHeight])),
                               .refreshRate = number(required(m[refreshRate]))};
    }

    static ExtraDockSettings extraDockSettings(element e) {
        enum { enabledDisplays, hideOnNativeDockDisplay, mode };
        const auto m = members(
            asObject(e),
            std::array<std::string_view, 3>{"enabledDisplays", "hideOnNativeDockDisplay", "mode"});
        ExtraDockSettings s;
        s.mode = raw<ExtraDockMode>(required(m[mode]));
        for (const auto ref : asArray(required(m[enabledDisplays]))) {
            s.enabledDisplays.insert(displayRefObject(ref));
        }
        s.hideOnNativeDockDisplay = boolean(required(m[hideOnNativeDockDisplay]));
        return s;
    }

    DisplayGroup group(element e) {
        enum {
            activateOnLaunch,
            displays,
            extraDock,
            hotkey,
            id,
            includePhysicalDisplays,
            layout,
            mainDisplayRef,
            modes,
            modifiedAt,
            name,
            protectedDisplays,
            symbol
        };
        const auto m =
            members(asObject(e), std::array<std::string_view, 13>{
                                     "activateOnLaunch", "displays", "extraDockSettings", "hotkey",
                                     "id", "includePhysicalDisplays", "layout", "mainDisplayRef",
                                     "modes", "modifiedAt", "name", "protectedDisplays", "symbol"});
        DisplayGroup g;
        g.id = uuid(required(m[id]));
        g.name = text(required(m[name]));
        g.symbol = text(required(m[symbol]));
        const auto specs = asArray(required(m[displays]));
        g.displays.reserve(specs.size());
        for (const auto s : specs) {
            g.displays.push_back(spec(s));
        }
        g.mainDisplayRef = refFromKey(text(required(m[mainDisplayRef])));
        g.layout = keyedByRef<Point>(required(m[layout]), refFromKey, point);
        g.includePhysicalDisplays = boolean(required(m[includePhysicalDisplays]));
        if (given(m[hotkey])) {
            g.hotkey = keyCombo(*m[hotkey]);
        }
        g.activateOnLaunch = boolean(required(m[activateOnLaunch]));
        g.extraDockSettings =
            given(m[extraDock]) ? extraDockSettings(*m[extraDock]) : ExtraDockSettings::defaults();
        if (given(m[modes])) {
            g.modes = keyedByRef<DisplayModeInfo>(*m[modes], refFromKey, mode);
        }
        if (given(m[protectedDisplays])) {
            for (const auto ref : asArray(*m[protectedDisplays])) {
                g.protectedDisplays.insert(g.protectedDisplays.end(), refFromKey(text(ref)));
            }
        }
        g.modifiedAt = given(m[modifiedAt]) ? Date{number(*m[modifiedAt])}
                                            : WireGroup::unknownModificationDate;
        return g;
    }

    static AppSettings settings(element e) {
        enum {
            autoCaptureLayout,
            automaticUpdateChecks,
            confirmBeforeSwitch,
            interceptBrightnessKeys,
            lastUpdateCheckAt,
            launchAtLogin,
            loginWindowService,
            showMenuBarLabel,
            skippedUpdateVersion,
            sleepDisplaysHotkey,
            syncGroupsToICloud,
            virtualDisplaysEnabled
        };
        const auto m =
            members(asObject(e),
                    std::array<std::string_view, 12>{
                        "autoCaptureLayout", "automaticUpdateChecks", "confirmBeforeSwitch",
                        "interceptBrightnessKeys", "lastUpdateCheckAt", "launchAtLogin",
                        "loginWindowService", "showMenuBarLabel", "skippedUpdateVersion",
                        "sleepDisplaysHotkey", "syncGroupsToICloud", "virtualDisplaysEnabled"});
        AppSettings s;
        const auto flag = [&](std::size_t i, bool& into) {
            if (given(m[i])) {
                into = boolean(*m[i]);
            }
        };
        flag(launchAtLogin, s.launchAtLogin);
        flag(virtualDisplaysEnabled, s.virtualDisplaysEnabled);
        flag(autoCaptureLayout, s.autoCaptureLayout);
        flag(showMenuBarLabel, s.showMenuBarLabel);
        flag(confirmBeforeSwitch, s.confirmBeforeSwitch);
        flag(interceptBrightnessKeys, s.interceptBrightnessKeys);
        flag(syncGroupsToICloud, s.syncGroupsToICloud);
        flag(automaticUpdateChecks, s.automaticUpdateChecks);
        if (given(m[loginWindowService])) {
            s.loginWindowService = raw<LoginWindowServiceConsent>(*m[loginWindowService]);
        }
        if (given(m[lastUpdateCheckAt])) {
            s.lastUpdateCheckAt = Date{number(*m[lastUpdateCheckAt])};
        }
        if (given(m[skippedUpdateVersion])) {
            s.skippedUpdateVersion = std::string(text(*m[skippedUpdateVersion]));
        }
        // Missing keeps the default shortcut; an explicit null is the user's removal.
        if (m[sleepDisplaysHotkey]) {
            s.sleepDisplaysHotkey =
                isNull(*m[sleepDisplaysHotkey])
                    ? std::nullopt
                    : std::optional<KeyCombo>(keyCombo(*m[sleepDisplaysHotkey]));
        }
        return s;
    }

    std::vector<std::string_view> keys_;
};

/// Keeps every group in the configuration read.
struct KeptGroups {
    static void reserve(Config& c, std::size_t count) { c.groups.reserve(count); }
    static void add(Config& c, DisplayGroup&& group) { c.groups.push_back(std::move(group)); }
};

/// Counts the groups and lets each go once it is read, so that a large
/// document never has more than one of them built at a time.
struct CountedGroups {
    static void reserve(Config&, std::size_t) {}
    void add(Config&, DisplayGroup&&) { ++count; }
    std::size_t count = 0;
};

/// Sets `parser` up to refuse documents nested deeper than the general
/// parser allows; false when it cannot.
bool limitDepth(simdjson::dom::parser& parser, std::size_t capacity) {
    return parser.allocate(capacity, kMaxJsonDepth) == simdjson::SUCCESS;
}

/// One parser per thread, kept for its buffers.
simdjson::dom::parser& threadParser() {
    thread_local simdjson::dom::parser parser = [] {
        simdjson::dom::parser p;
        // On failure the depth stays another, and read() declines.
        (void)limitDepth(p, simdjson::dom::MINIMAL_DOCUMENT_CAPACITY);
        return p;
    }();
    return parser;
}

}  // namespace

std::string write(const Config& config, std::string buffer) {
    // About 2 KB a group in practice; the writer grows past a guess.
    FileWriter writer(4096 + 2048 * config.groups.size(), std::move(buffer));
    writer.config(config);
    return std::move(writer).take();
}

bool handlesDates() {
    return ScopedJsonDateCoding::current() == JsonDateCoding::secondsSinceReferenceDate;
}

namespace {

static_assert(CoreTypes::kRegularFileSlack >= simdjson::SIMDJSON_PADDING,
              "files are read with room for simdjson to parse them in place");

/// `readable` bytes from text.data() on may be read; simdjson copies the text
/// into a buffer of its own unless that leaves it its padding.
template <class Groups>
std::optional<Config> readText(simdjson::dom::parser& parser, std::string_view text,
                               std::size_t readable, std::int64_t schemaVersion, Groups& groups) {
    if (!handlesDates()) {
        return std::nullopt;
    }
    if (parser.max_depth() != static_cast<std::size_t>(kMaxJsonDepth)) {
        return std::nullopt;
    }
    element root;
    const bool copy = readable - text.size() < simdjson::SIMDJSON_PADDING;
    if (parser.parse(text.data(), text.size(), copy).get(root) != simdjson::SUCCESS) {
        return std::nullopt;
    }
    try {
        Groups read;
        auto config = InOrderReader().config(root, schemaVersion, read);
        groups = std::move(read);
        return config;
    } catch (const NotVouched&) {
        // Not in the written form; read it member by member.
    }
    try {
        return FileReader().config(root, schemaVersion, groups);
    } catch (const NotVouched&) {
        return std::nullopt;
    }
}

}  // namespace

std::optional<Config> read(std::string_view text, std::int64_t schemaVersion) {
    KeptGroups groups;
    return readText(threadParser(), text, text.size(), schemaVersion, groups);
}

std::optional<Config> read(const std::string& text, std::int64_t schemaVersion) {
    KeptGroups groups;
    return readText(threadParser(), text, text.capacity(), schemaVersion, groups);
}

struct GroupCounter::Parser {
    // On failure the depth stays another, and count() declines. The parse
    // grows the buffers to each text, keeping the depth.
    Parser() { (void)limitDepth(parser, simdjson::dom::MINIMAL_DOCUMENT_CAPACITY); }

    simdjson::dom::parser parser;
};

GroupCounter::GroupCounter() : parser_(std::make_unique<Parser>()) {}

GroupCounter::~GroupCounter() = default;

std::optional<std::size_t> GroupCounter::count(const std::string& text,
                                               std::int64_t schemaVersion) {
    CountedGroups groups;
    if (!readText(parser_->parser, text, text.capacity(), schemaVersion, groups)) {
        return std::nullopt;
    }
    return groups.count;
}

std::optional<std::size_t> countGroups(const std::string& text, std::int64_t schemaVersion) {
    return GroupCounter().count(text, schemaVersion);
}

}  // namespace norvane::Persistence::ConfigFileFastPath
