/*
 * Pins down the JSON text of a config file: what `WireConfig` writes byte for byte, what it fills
 * in, drops or refuses on reading, and that its results match the general JSON path. Small inputs
 * are built as text from `groupJson` and `fileWithGroup`, large ones as models from `richConfig`
 * and `variedConfig`. The later tests hold three routes against each other: `WireConfig`'s own
 * file calls, `ConfigFileFastPath`, and the generic encode and decode, whose output is the
 * reference. The check helpers give back a text that is compared with the empty string, so a
 * mismatch shows up in the test output.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>

#include "ConfigFileChecks.hpp"
#include "CoreTypes/Coding/JsonCoding.hpp"
#include "Persistence/ConfigFileFastPath.hpp"
#include "Persistence/WireConfig.hpp"
#include "PersistenceTestSupport.hpp"

using namespace norvane::CoreTypes;
using namespace norvane::Persistence;
using namespace norvane::Persistence::testing;

namespace {

/// A group object in the file form with every required key; `extra` is
/// spliced in after them (a leading comma included).
std::string groupJson(const std::string& extra = "") {
    // Keys spliced in through `extra` may repeat one already here. The tests that pass a second
    // `layout` count on the later one being read in place of the empty one above.
    return R"({"id":"AAAAAAAA-0000-4000-8000-000000000001","name":"G","symbol":"s",)"
           R"("displays":[],"mainDisplayRef":"physical:panel","layout":{},)"
           R"("includePhysicalDisplays":false,"activateOnLaunch":false)" +
           extra + "}";
}

// `group` is pasted between the array brackets as it is, so it may hold several objects joined by
// commas. `top` lands after the array and, like `extra`, has to bring its own leading comma.
std::string fileWithGroup(const std::string& group, const std::string& top = "") {
    return R"({"schemaVersion":4,"settings":{},"groups":[)" + group + "]" + top + "}";
}

/// Empty when equal, else where two long texts part.
std::string firstDifference(const std::string& a, const std::string& b) {
    // The form with four iterators stops at the end of the shorter text, so texts of different
    // length are fine. If one is a prefix of the other, only one iterator reaches its end and the
    // length of the shorter is reported as the place.
    const auto [ia, ib] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    if (ia == a.end() && ib == b.end()) {
        return {};
    }
    const auto at = static_cast<std::size_t>(ia - a.begin());
    // Starts the excerpt up to 80 bytes before the difference: one at byte 200 shows bytes 120 to
    // 279 of both texts, one at byte 30 starts at 0. Because `from` never exceeds `at`, which lies
    // within both texts, neither `substr` can throw.
    const std::size_t from = at < 80 ? 0 : at - 80;
    return "at byte " + std::to_string(at) + ":\n" + a.substr(from, 160) + "\n---\n" +
           b.substr(from, 160);
}

// Turns the outcome of a decode into text: the error's description, or the word "decoded" when
// nothing was thrown. Only `DecodingError` is caught, so an exception of another type escapes and
// fails the test that called this.
std::string decodeFailure(const std::string& text) {
    try {
        (void)WireConfig::decodeFile(text);
    } catch (const DecodingError& e) {
        return e.description();
    }
    return "decoded";
}

}  // namespace

TEST(WireConfig, RoundTripsEveryField) {
    const Config config = richConfig();
    const std::string text = WireConfig::encodeFile(config);
    EXPECT_EQ(WireConfig::decodeFile(text), config);
    // Encoding is deterministic, so a re-save of an unchanged file is identical.
    EXPECT_EQ(WireConfig::encodeFile(WireConfig::decodeFile(text)), text);
}

// Compares the full text, so key order, the space before each colon, the inner space of empty
// containers and the escaped slash are all part of the contract. A change to any of them alters
// every saved file and has to show up here.
TEST(WireConfig, WritesTheExactFileForm) {
    Config config;
    config.schemaVersion = 3;  // always written as 4
    DisplayGroup group;
    // Given in lower case but expected in upper case below: the text form of an id does not depend
    // on how it was typed.
    group.id = uuid("6a0b1c2d-3e4f-4a5b-8c6d-7e8f90a1b2c3");
    group.name = "A/B";
    group.symbol = "display";
    group.mainDisplayRef = DisplayRef::physical("panel");
    // One reference of each kind, to show both key prefixes, and a whole and a fractional
    // coordinate: 1512 is written without a decimal point, 0.5 with one.
    group.layout = {{DisplayRef::physical("panel"), Point{0, 0}},
                    {DisplayRef::virtualDisplay(uuid("11111111-2222-4333-8444-555555555555")),
                     Point{1512, 0.5}}};
    // Dates are written as seconds counted from the start of 2001, so the Unix epoch is negative:
    // 11323 days of 86400 seconds earlier gives -978307200.
    group.modifiedAt = Date{-978307200};
    config.groups = {group};
    // An unset hotkey in the settings is still written, as null. The group's own unset `hotkey`
    // and the unset `activeGroupID` are left out of the text altogether, so the two kinds of
    // optional must not be unified.
    config.settings.sleepDisplaysHotkey.reset();

    EXPECT_EQ(WireConfig::encodeFile(config), R"({
  "deletedGroups" : { },
  "groups" : [
    {
      "activateOnLaunch" : false,
      "displays" : [ ],
      "extraDockSettings" : {
        "enabledDisplays" : [ ],
        "hideOnNativeDockDisplay" : true,
        "mode" : "off"
      },
      "id" : "6A0B1C2D-3E4F-4A5B-8C6D-7E8F90A1B2C3",
      "includePhysicalDisplays" : false,
      "layout" : {
        "physical:panel" : {
          "x" : 0,
          "y" : 0
        },
        "virtual:11111111-2222-4333-8444-555555555555" : {
          "x" : 1512,
          "y" : 0.5
        }
      },
      "mainDisplayRef" : "physical:panel",
      "modes" : { },
      "modifiedAt" : -978307200,
      "name" : "A\/B",
      "protectedDisplays" : [ ],
      "symbol" : "display"
    }
  ],
  "schemaVersion" : 4,
  "settings" : {
    "autoCaptureLayout" : false,
    "automaticUpdateChecks" : true,
    "confirmBeforeSwitch" : true,
    "interceptBrightnessKeys" : false,
    "launchAtLogin" : false,
    "loginWindowService" : "notAsked",
    "showMenuBarLabel" : false,
    "sleepDisplaysHotkey" : null,
    "syncGroupsToICloud" : true,
    "virtualDisplaysEnabled" : true
  }
})");
}

TEST(WireConfig, WritesTheOptionalKeysAsTheFileFormWants) {
    Config config = richConfig();
    Json written = parseJson(WireConfig::encodeFile(config));
    EXPECT_EQ(written.at("activeGroupID"), "AAAAAAAA-0000-4000-8000-000000000001");
    // Seen present here first, so that its absence after the reset below proves the key was
    // dropped and not that it was never written.
    EXPECT_TRUE(written.at("groups").at(0).contains("hotkey"));
    EXPECT_EQ(written.at("deletedGroups").size(), 1u);
    // Display references inside the extra-dock settings keep their object form.
    EXPECT_TRUE(
        written.at("groups").at(0).at("extraDockSettings").at("enabledDisplays").at(0).is_object());

    config.activeGroupID.reset();
    config.groups[0].hotkey.reset();
    written = parseJson(WireConfig::encodeFile(config));
    EXPECT_FALSE(written.contains("activeGroupID"));
    EXPECT_FALSE(written.at("groups").at(0).contains("hotkey"));
}

// Reading fills the optional parts with defaults, and writing then spells those defaults out. A
// file with few keys therefore grows on its first save without changing its meaning.
TEST(WireConfig, MinimalFileReadsWithDefaultsAndWritesThemBack) {
    const Config config = WireConfig::decodeFile(fixture("config-minimal.json"));
    ASSERT_EQ(config.groups.size(), 1u);
    const DisplayGroup& group = config.groups[0];
    EXPECT_FALSE(config.activeGroupID);
    EXPECT_TRUE(config.deletedGroups.empty());
    EXPECT_EQ(config.settings, AppSettings::defaults());
    EXPECT_FALSE(group.hotkey);
    EXPECT_TRUE(group.modes.empty());
    EXPECT_TRUE(group.protectedDisplays.empty());
    EXPECT_EQ(group.extraDockSettings, ExtraDockSettings::defaults());
    EXPECT_EQ(group.modifiedAt, Date::fromUnixSeconds(0));
    EXPECT_EQ(group.mainDisplayRef, DisplayRef::physical("37D8832A-2D66-02CA-B9F7-8F30A301B230"));
    ASSERT_EQ(group.displays.size(), 1u);
    // A layout entry for a virtual display is found through the id of that display, so the
    // reference is built from the decoded display instead of a literal.
    const DisplayRef spec = DisplayRef::virtualDisplay(group.displays[0].id);
    EXPECT_EQ(group.layout.at(spec), (Point{1512, 0}));

    const Json written = parseJson(WireConfig::encodeFile(config));
    const Json& g = written.at("groups").at(0);
    EXPECT_EQ(written.at("deletedGroups"), Json::object());
    EXPECT_EQ(g.at("modes"), Json::object());
    EXPECT_EQ(g.at("protectedDisplays"), Json::array());
    EXPECT_EQ(g.at("modifiedAt"), -978307200);
    EXPECT_EQ(g.at("extraDockSettings").at("mode"), "off");
    // Both sides go through the same writer options, so the comparison covers each settings key
    // and value without listing them here.
    EXPECT_EQ(writeJson(written.at("settings"), kConfigFileWriteOptions),
              writeJson(encodeJson(AppSettings::defaults()), kConfigFileWriteOptions));
}

// For optional group keys an explicit null has to mean the same as no key. Both texts run through
// the same expectations, and the top-level `deletedGroups` gets its null case after the loop.
TEST(WireConfig, MissingAndNullOptionalGroupKeysReadAsDefaults) {
    const std::string missing = fileWithGroup(groupJson());
    const std::string nulls = fileWithGroup(
        groupJson(R"(,"modes":null,"protectedDisplays":null,"extraDockSettings":null,)"
                  R"("modifiedAt":null,"hotkey":null)"));
    for (const auto& text : {missing, nulls}) {
        const Config config = WireConfig::decodeFile(text);
        const DisplayGroup& group = config.groups.at(0);
        EXPECT_TRUE(group.modes.empty());
        EXPECT_TRUE(group.protectedDisplays.empty());
        EXPECT_EQ(group.extraDockSettings, ExtraDockSettings::defaults());
        // The default date is the Unix epoch, the same value the minimal fixture test names as
        // `Date::fromUnixSeconds(0)`.
        EXPECT_EQ(group.modifiedAt, Date{-978307200});
        EXPECT_FALSE(group.hotkey);
        EXPECT_TRUE(config.deletedGroups.empty());
    }
    EXPECT_TRUE(WireConfig::decodeFile(fileWithGroup(groupJson(), R"(,"deletedGroups":null)"))
                    .deletedGroups.empty());
}

// One bad value anywhere fails the whole decode; no partly filled config comes back. Where a
// description is given, it also fixes the path in the message, down to the array index or the key.
TEST(WireConfig, RejectsTheWholeDocumentForOneBadValue) {
    struct Case {
        const char* what;
        std::string text;
        std::string description;  // exact, or empty to only require a failure
    };
    // Complete but for `symbol`. It is placed second in the array, after a valid group, so the
    // expected path reads `groups[1]` and shows that the index is really counted.
    const std::string noSymbol =
        R"({"id":"AAAAAAAA-0000-4000-8000-000000000001","name":"G","displays":[],)"
        R"("mainDisplayRef":"physical:p","layout":{},"includePhysicalDisplays":false,)"
        R"("activateOnLaunch":false})";
    // Swaps the 14 characters of "physical:panel" for a reference with an unknown prefix. The
    // position is searched in a second call's result, which is the same text, so it fits the copy
    // being edited.
    const std::string badMain =
        std::string(groupJson()).replace(groupJson().find("physical:panel"), 14, "screen:1");
    const std::vector<Case> cases = {
        {"a required group key missing", fileWithGroup(groupJson() + "," + noSymbol),
         "keyNotFound at groups[1].symbol: No value associated with key \"symbol\"."},
        {"a main display reference with neither prefix", fileWithGroup(badMain),
         "dataCorrupted at groups[0].mainDisplayRef: malformed display reference \"screen:1\""},
        {"a layout key whose virtual part is no UUID",
         fileWithGroup(groupJson(R"(,"layout":{"virtual:nope":{"x":0,"y":0}})")),
         "dataCorrupted at groups[0].layout: malformed layout key \"virtual:nope\""},
        {"a modes key without a colon",
         fileWithGroup(
             groupJson(R"(,"modes":{"nocolon":{"pixelWidth":1,"pixelHeight":1,"pointWidth":1,)"
                       R"("pointHeight":1,"refreshRate":60}})")),
         "dataCorrupted at groups[0].modes: malformed mode key \"nocolon\""},
        {"a protected display that is no key",
         fileWithGroup(groupJson(R"(,"protectedDisplays":["virtual:"])")),
         "dataCorrupted at groups[0].protectedDisplays[0]: malformed display reference "
         "\"virtual:\""},
        {"a point without y", fileWithGroup(groupJson(R"(,"layout":{"physical:p":{"x":0}})")), ""},
        {"an optional key of the wrong type", fileWithGroup(groupJson(R"(,"modes":[])")), ""},
        {"tombstones of the wrong type", fileWithGroup(groupJson(), R"(,"deletedGroups":[])"), ""},
        {"a tombstone date that is no number",
         fileWithGroup(groupJson(), R"(,"deletedGroups":{"x":"yesterday"})"), ""},
        {"an active group that is no UUID",
         fileWithGroup(groupJson(), R"(,"activeGroupID":"nope")"), ""},
        {"extra-dock displays as key text",
         fileWithGroup(groupJson(
             R"(,"extraDockSettings":{"mode":"perDisplay","enabledDisplays":["physical:p"],)"
             R"("hideOnNativeDockDisplay":true})")),
         ""},
        {"no settings key", R"({"schemaVersion":4,"groups":[]})", ""},
        {"groups null", R"({"schemaVersion":4,"groups":null,"settings":{}})", ""},
    };
    for (const auto& c : cases) {
        const std::string failure = decodeFailure(c.text);
        EXPECT_NE(failure, "decoded") << c.what;
        // Runs for the refused texts too: the check is expected to report nothing even though the
        // decode fails.
        EXPECT_EQ(checkBackupFileBytes(c.text), "") << c.what;
        if (!c.description.empty()) {
            EXPECT_EQ(failure, c.description) << c.what;
        }
    }
}

// The counterpart of the rejections above: unknown keys, lower-case ids, an empty physical
// identifier and a tombstone under a key that is no UUID do not fail the read. The second half
// shows what a save then does with them.
TEST(WireConfig, ReadsLeniently) {
    const std::string group =
        groupJson(R"(,"layout":{"physical:":{"x":1,"y":2}},"unknownGroupKey":1)");
    // The second group is the first helper text with its id changed. Offset 7 is the first
    // character after `{"id":"`, and 8 is the length of the id's first block, so only AAAAAAAA
    // becomes bbbbbbbb.
    const std::string text = fileWithGroup(
        group + "," + std::string(groupJson()).replace(7, 8, "bbbbbbbb"),  // lower-case id
        R"(,"activeGroupID":"aaaaaaaa-0000-4000-8000-000000000001","leftOver":[1],)"
        R"("deletedGroups":{"dddddddd-0000-4000-8000-000000000009":5,"not a uuid":6})");
    const Config config = WireConfig::decodeFile(text);
    ASSERT_EQ(config.groups.size(), 2u);
    // The physical prefix with an empty identifier is a reference.
    EXPECT_EQ(config.groups[0].layout.at(DisplayRef::physical("")), (Point{1, 2}));
    EXPECT_EQ(config.activeGroupID, uuid("AAAAAAAA-0000-4000-8000-000000000001"));
    // The tombstone that is not keyed by a UUID vanishes without an error.
    EXPECT_EQ(config.deletedGroups,
              (std::map<Uuid, Date>{{uuid("DDDDDDDD-0000-4000-8000-000000000009"), Date{5}}}));

    // A load followed by a save loses keys the model has no place for, and puts ids and tombstone
    // keys into upper case.
    const std::string written = WireConfig::encodeFile(config);
    EXPECT_EQ(written.find("unknownGroupKey"), std::string::npos);
    EXPECT_EQ(written.find("leftOver"), std::string::npos);
    EXPECT_NE(written.find("\"BBBBBBBB-0000-4000-8000-000000000001\""), std::string::npos);
    EXPECT_NE(written.find("\"DDDDDDDD-0000-4000-8000-000000000009\" : 5"), std::string::npos);
}

namespace {

/// `groups` groups varied in every field the file form has: physical and
/// virtual references, escapes, non-ASCII text, fractions, optional keys
/// present and absent.
Config variedConfig(int groups) {
    Config config = richConfig();
    // Copied out before `groups` is cleared, since each new group starts from this one and changes
    // only what should vary.
    const DisplayGroup desk = config.groups[0];
    config.groups.clear();
    for (int g = 0; g < groups; ++g) {
        DisplayGroup group = desk;
        // Spreads the group number over the last two bytes of the id, high byte first: 499 gives 1
        // and 243. One byte alone would repeat after 256 groups and make ids collide.
        group.id.bytes[14] = static_cast<std::uint8_t>(g >> 8);
        group.id.bytes[15] = static_cast<std::uint8_t>(g);
        // Every third name carries a dash, curly quotes and an umlaut besides a backslash, a tab
        // and a slash, so both non-ASCII text and escapes are exercised. "Group 1" stays plain,
        // and a later test searches for exactly that name.
        group.name = "Group " + std::to_string(g) + (g % 3 == 0 ? " — “Büro” \\ \t/" : "");
        group.displays[0].id.bytes[15] = static_cast<std::uint8_t>(g);
        group.displays[0].refreshRate = 23.976 + g;
        group.displays[0].rotation = g % 4 == 1 ? -90 : 90;
        // Even groups lack the optional keys and odd ones keep what the template has, so a reader
        // meets both shapes in turn within one file.
        if (g % 2 == 0) {
            group.displays[0].catalogEntryID.reset();
            group.displays[0].targetPPIOverride.reset();
            group.hotkey.reset();
        }
        // Seven different references in rotation; group 8 uses "vendor-1-1-2" again, as group 1
        // did.
        const DisplayRef extra = DisplayRef::physical("vendor-" + std::to_string(g % 7) + "-1-2");
        // Large negative and very small numbers: group 1 gets x -3840.5 and y 1e-7, while group 0
        // has a y of zero.
        group.layout[extra] = Point{-1920.25 * (g + 1), 1e-7 * g};
        group.modes[extra] = DisplayModeInfo{1920, 1080, 1920, 1080, 59.94};
        group.protectedDisplays.insert(extra);
        group.extraDockSettings.enabledDisplays.insert(extra);
        // Eighths of a second are exact in binary, so group 3 ends in .375 and the equality checks
        // do not hinge on rounding.
        group.modifiedAt = Date{787000000.0 + g / 8.0};
        config.groups.push_back(std::move(group));
        // The same key is assigned on each pass, so the last group's number remains: 2 for three
        // groups, 499 for five hundred. The tests that edit the text rely on this key being there.
        config.deletedGroups[uuid("DDDDDDDD-0000-4000-8000-000000000000")] = Date{1.0 * g};
    }
    return config;
}

}  // namespace

// Writer and reader are each held against the general path, and then against each other. The
// number of groups is above 256, so both id bytes set by `variedConfig` come into play.
TEST(WireConfig, FiveHundredGroupsRoundTripByteForByte) {
    const Config config = variedConfig(500);
    const std::string text = WireConfig::encodeFile(config);
    // The general path's bytes are the file's definition.
    EXPECT_EQ(
        firstDifference(text, writeJson(encodeJson(WireConfig(config)), kConfigFileWriteOptions)),
        "");
    const Config read = WireConfig::decodeFile(text);
    EXPECT_TRUE(read == config);
    // Reads the same text by the generic decoder. Agreement with the line above means both readers
    // produce one model, not just that each accepts the text.
    EXPECT_TRUE(read == decodeJsonText<WireConfig>(text).model());
    // What this build writes is what the fast reader is for.
    EXPECT_TRUE(ConfigFileFastPath::read(text, WireConfig::writtenSchemaVersion) == config);
    EXPECT_EQ(firstDifference(WireConfig::encodeFile(read), text), "");
    // Written over an earlier text, longer or shorter, as a store's saves are.
    const std::string few = WireConfig::encodeFile(variedConfig(3));
    // The second argument is the earlier text. It must not influence the result: no tail of the
    // long text may remain here, and the short one may not cut off the next.
    EXPECT_EQ(WireConfig::encodeFile(variedConfig(3), text), few);
    EXPECT_EQ(firstDifference(WireConfig::encodeFile(config, few), text), "");
}

TEST(WireConfig, TheFastReaderReadsWhatThisBuildWritesCompactOrPretty) {
    for (const Config& config : {variedConfig(500), richConfig(), Config::empty()}) {
        Config expected = config;
        // The file carries the written version whatever the model held, so the expected value has
        // to take it over before comparing.
        expected.schemaVersion = WireConfig::writtenSchemaVersion;
        const std::string text = WireConfig::encodeFile(config);
        const auto fast = [](const std::string& t) {
            return ConfigFileFastPath::read(t, WireConfig::writtenSchemaVersion);
        };
        // Also fails if the fast reader declines the text, since an empty result does not equal a
        // config. A quiet fall back to the general path would thus be noticed.
        EXPECT_TRUE(fast(text) == expected);
        // Any JSON whitespace, none at all included.
        EXPECT_TRUE(fast(parseJson(text).dump()) == expected);
        EXPECT_TRUE(fast("\r\n\t" + parseJson(text).dump(1, '\t') + "\n\n") == expected);
        // And counts its groups without the general path.
        EXPECT_EQ(ConfigFileFastPath::countGroups(text, WireConfig::writtenSchemaVersion),
                  config.groups.size());
        EXPECT_EQ(ConfigFileFastPath::countGroups(parseJson(text).dump(),
                                                  WireConfig::writtenSchemaVersion),
                  config.groups.size());
    }
}

// Each case makes one edit to a valid text and lets the checks compare the outcomes. What matters
// is agreement, not acceptance: some edits are still readable and others have to be refused.
TEST(WireConfig, EveryOtherFormReadsAsTheGeneralPathReadsIt) {
    // The fast reader takes the written form straight down; each of these
    // leaves that form, and whoever reads it must read what the general
    // path reads, or refuse it as the general path does.
    const std::string text = WireConfig::encodeFile(variedConfig(3));
    // `from` is searched in the written text and its first occurrence is replaced by `to`; `what`
    // names the case in a failure.
    struct Case {
        const char* what;
        std::string from;
        std::string to;
    };
    const std::vector<Case> cases = {
        {"a key this build does not write", "\"groups\" : [", "\"aaa\" : 1, \"groups\" : ["},
        {"keys in another order",
         "\"autoCaptureLayout\" : false,\n    \"automaticUpdateChecks\" : true,",
         "\"automaticUpdateChecks\" : true,\n    \"autoCaptureLayout\" : false,"},
        {"a key given twice", "\"hiDPI\" : true,", "\"hiDPI\" : true, \"hiDPI\" : false,"},
        {"an optional key as null", "\"launchAtLogin\"",
         "\"lastUpdateCheckAt\" : null, \"launchAtLogin\""},
        {"an escaped key", "\"name\" : \"Group 1\"", "\"n\\u0061me\" : \"Group 1\""},
        {"text after the root", "\n}", "\n} x"},
        {"an integer of 19 digits", "\"rotation\" : 90", "\"rotation\" : 1000000000000000000"},
        {"an integer with an exponent", "\"pixelHeight\" : 2160", "\"pixelHeight\" : 2e3"},
        {"a lower-case tombstone", "\"DDDDDDDD-0000-4000-8000-000000000000\"",
         "\"dddddddd-0000-4000-8000-000000000000\""},
        {"tombstones out of order", "\"DDDDDDDD-0000-4000-8000-000000000000\"",
         "\"EEEEEEEE-0000-4000-8000-000000000000\" : 1, "
         "\"DDDDDDDD-0000-4000-8000-000000000000\""},
        {"a tombstone that is no UUID", "\"DDDDDDDD-0000-4000-8000-000000000000\"",
         "\"not a uuid\" : 1, \"DDDDDDDD-0000-4000-8000-000000000000\""},
        {"a layout key given twice", "\"layout\" : {",
         "\"layout\" : {\"virtual:AAAAAAAA-0000-4000-8000-000000000001\" : {\"x\" : 0, \"y\" : 0}, "
         "\"virtual:aaaaaaaa-0000-4000-8000-000000000001\" : {\"x\" : 1, \"y\" : 1},"},
        {"a layout key of neither kind", "\"layout\" : {",
         "\"layout\" : {\"screen:1\" : {\"x\" : 0, \"y\" : 0},"},
        {"another schema version", "\"schemaVersion\" : 4", "\"schemaVersion\" : 3"},
    };
    for (const auto& c : cases) {
        std::string edited = text;
        const auto at = edited.find(c.from);
        // If the written form changes, a pattern may no longer occur. Stopping here keeps the case
        // from going on without its edit, and `replace` from being called with a position outside
        // the text.
        ASSERT_NE(at, std::string::npos) << c.what;
        edited.replace(at, c.from.size(), c.to);
        EXPECT_EQ(checkConfigFileBytes(edited), "") << c.what;
        EXPECT_EQ(checkBackupFileBytes(edited), "") << c.what;
    }
    // Nothing, the opening brace alone, half the text, and all but the closing brace. The fast
    // reader must give no result for any of them, even when only the last byte is absent.
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, text.size() / 2, text.size() - 1}) {
        EXPECT_FALSE(ConfigFileFastPath::read(text.substr(0, size), WireConfig::writtenSchemaVersion))
            << "cut at " << size;
    }
}

TEST(WireConfig, EveryFixtureLoadsAndWritesAsTheGeneralPathDoes) {
    // Each is loaded (and migrated), compared between both readers, written
    // by both writers and read back.
    for (const char* name :
         {"config-minimal.json", "config-v1.json", "config-v2.json", "config-v3.json"}) {
        EXPECT_EQ(checkConfigFileBytes(fixture(name)), "") << name;
        EXPECT_EQ(checkBackupFileBytes(fixture(name)), "") << name;
    }
}

TEST(WireConfig, RefusesNonFiniteNumbersWithTheGeneralPathsText) {
    Config config = variedConfig(3);
    // JSON has no form for infinity, so a writer must refuse it. It sits in the last of three
    // groups, which makes the index in the error path worth checking.
    config.groups[2].layout.begin()->second.y = std::numeric_limits<double>::infinity();
    std::string expected;
    try {
        (void)writeJson(encodeJson(WireConfig(config)), kConfigFileWriteOptions);
    } catch (const EncodingError& e) {
        expected = e.description();
    }
    // Were the general path to accept the number, `expected` would still be empty. This stops the
    // test there and also shows that the message leads to the right group and field.
    ASSERT_NE(expected.find("invalidValue at groups[2].layout."), std::string::npos) << expected;
    try {
        (void)WireConfig::encodeFile(config);
        // Reached only when the writer did not throw. It ends the test as failed, since a missing
        // exception would otherwise pass unnoticed.
        FAIL() << "wrote a non-finite number";
    } catch (const EncodingError& e) {
        EXPECT_EQ(e.description(), expected);
    }
}
