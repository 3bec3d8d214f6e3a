/*
 * Tests how a DisplayGroup is read from and written to JSON, compared and dated, and the defaults
 * of its ExtraDockSettings. sampleGroup() and kSampleText describe the same group, one as a value
 * and one as text, and the coding and equality tests start from them; a change to either must be
 * made to both. sampleWith() swaps or drops one member of the text, so a failing decode can be put
 * down to that member. The date tests need no sample: they check that change dates are whole
 * seconds and move forward.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "CoreTypes/Model/DisplayGroup.hpp"
#include "ModelTestSupport.hpp"

using namespace norvane::CoreTypes;
using namespace norvane::CoreTypes::testing;
using Kind = DecodingError::Kind;

namespace {

// parse returns an optional that is dereferenced unchecked, so these literals must stay
// well-formed UUIDs.
const Uuid kGroupID = *Uuid::parse("6A0B1C2D-3E4F-4A5B-8C6D-7E8F90A1B2C3");
const Uuid kSpecID = *Uuid::parse("5E1F7E57-0000-4000-8000-000000000001");
const DisplayRef kVirtual = DisplayRef::virtualDisplay(kSpecID);
const DisplayRef kBuiltin = DisplayRef::physical("37D8832A-2D66-02CA-B9F7-8F30A301B230");

DisplayGroup sampleGroup() {
    DisplayGroup g;
    g.id = kGroupID;
    g.name = "Desk";
    g.symbol = "display.2";
    g.displays = {VirtualDisplaySpec{.id = kSpecID,
                                     .name = "Wide",
                                     .pixelWidth = 3440,
                                     .pixelHeight = 1440,
                                     .refreshRate = 60,
                                     .hiDPI = false,
                                     .rotation = 0,
                                     .dynamicRange = DynamicRange::standard}};
    g.mainDisplayRef = kBuiltin;
    // The virtual display is 3440 wide, so at x = -3440 its right edge meets the built-in display
    // at 0. The negative, fractional y shows that points are kept as floating-point numbers.
    g.layout = {{kBuiltin, {0, 0}}, {kVirtual, {-3440, -120.5}}};
    g.includePhysicalDisplays = true;
    g.modes = {{kBuiltin, {3024, 1964, 1512, 982, 120}}};
    g.protectedDisplays = {kBuiltin};
    // Together the two flags give the modifiers value 2304 in kSampleText.
    g.hotkey = KeyCombo{18, KeyCombo::commandKey | KeyCombo::optionKey};
    g.activateOnLaunch = true;
    g.extraDockSettings = {ExtraDockMode::perDisplay, {kVirtual}, false};
    g.modifiedAt = Date{757382400};
    return g;
}

// The sample group as another writer might lay it out: pairs in the other
// order, a repeated protected display, lower-case UUIDs and unknown keys.
const char* const kSampleText = R"({
  "id": "6a0b1c2d-3e4f-4a5b-8c6d-7e8f90a1b2c3",
  "name": "Desk",
  "symbol": "display.2",
  "displays": [{"id": "5E1F7E57-0000-4000-8000-000000000001", "name": "Wide", "pixelWidth": 3440,
                "pixelHeight": 1440, "refreshRate": 60, "hiDPI": false, "rotation": 0,
                "dynamicRange": "standard"}],
  "mainDisplayRef": {"physical": {"colorSyncUUID": "37D8832A-2D66-02CA-B9F7-8F30A301B230"}},
  "layout": [{"virtual": {"_0": "5E1F7E57-0000-4000-8000-000000000001"}}, [-3440, -120.5],
             {"physical": {"colorSyncUUID": "37D8832A-2D66-02CA-B9F7-8F30A301B230"}}, [0, 0]],
  "includePhysicalDisplays": true,
  "modes": [{"physical": {"colorSyncUUID": "37D8832A-2D66-02CA-B9F7-8F30A301B230"}},
            {"pixelWidth": 3024, "pixelHeight": 1964, "pointWidth": 1512, "pointHeight": 982,
             "refreshRate": 120}],
  "protectedDisplays": [{"physical": {"colorSyncUUID": "37D8832A-2D66-02CA-B9F7-8F30A301B230"}},
                        {"physical": {"colorSyncUUID": "37D8832A-2D66-02CA-B9F7-8F30A301B230"}}],
  "hotkey": {"keyCode": 18, "modifiers": 2304},
  "activateOnLaunch": true,
  "extraDockSettings": {"mode": "perDisplay",
                        "enabledDisplays": [{"virtual": {"_0": "5E1F7E57-0000-4000-8000-000000000001"}}],
                        "hideOnNativeDockDisplay": false},
  "modifiedAt": 757382400,
  "notes": "ignored"
})";

/// The sample text with one top-level member replaced (or removed when
/// `value` is empty).
std::string sampleWith(const std::string& key, const std::string& value) {
    // `value` is JSON text, not a plain string: a string member needs its own quotes, and "null"
    // stores a null where an empty `value` removes the key.
    Json j = parseJson(kSampleText);
    if (value.empty()) {
        j.erase(key);
    } else {
        j[key] = parseJson(value);
    }
    return writeJson(j);
}

}  // namespace

TEST(DisplayGroup, DecodesAnyPairOrderAndRoundTrips) {
    // Equality with sampleGroup() shows that the differences in the text are lost in reading: the
    // order of pairs has no effect, the repeated protected display counts once, the lower-case id
    // is the same UUID and `notes` is dropped.
    EXPECT_EQ(decodeRoundTrip<DisplayGroup>(kSampleText), sampleGroup());
    expectEncodeRoundTrip(sampleGroup());
}

TEST(DisplayGroup, WritesKeysInFieldOrder) {
    const Json written = encodeJson(sampleGroup());
    std::vector<std::string> keys;
    for (const auto& item : written.items()) {
        keys.push_back(item.key());
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "symbol", "displays", "mainDisplayRef",
                                              "layout", "includePhysicalDisplays", "modes",
                                              "protectedDisplays", "hotkey", "activateOnLaunch",
                                              "extraDockSettings", "modifiedAt"}));
    EXPECT_EQ(written.at("id"), "6A0B1C2D-3E4F-4A5B-8C6D-7E8F90A1B2C3");
    // A map keyed by DisplayRef is written as one flat array, key then value, because a JSON
    // object can have only strings as keys.
    EXPECT_EQ(
        writeJson(written.at("modes")),
        R"([{"physical":{"colorSyncUUID":"37D8832A-2D66-02CA-B9F7-8F30A301B230"}},)"
        R"({"pixelWidth":3024,"pixelHeight":1964,"pointWidth":1512,"pointHeight":982,"refreshRate":120}])");
    EXPECT_EQ(writeJson(written.at("modifiedAt")), "757382400");
}

TEST(DisplayGroup, MissingOrNullHotkeyMeansNone) {
    auto expected = sampleGroup();
    expected.hotkey.reset();
    EXPECT_EQ(decodeRoundTrip<DisplayGroup>(sampleWith("hotkey", "")), expected);
    EXPECT_EQ(decodeRoundTrip<DisplayGroup>(sampleWith("hotkey", "null")), expected);
    // An absent hotkey is written by leaving the key out, not as null.
    EXPECT_FALSE(encodeJson(expected).contains("hotkey"));
}

TEST(DisplayGroup, RepeatedLayoutEntryKeepsTheLastPoint) {
    // Both pairs have the same key, with (1, 2) and then (3, 4); the second replaces the first
    // instead of failing the decode.
    const auto group = decodeJsonText<DisplayGroup>(sampleWith(
        "layout", R"([{"virtual":{"_0":"5E1F7E57-0000-4000-8000-000000000001"}},[1,2],)"
                  R"({"virtual":{"_0":"5E1F7E57-0000-4000-8000-000000000001"}},[3,4]])"));
    EXPECT_EQ(group.layout, (std::map<DisplayRef, Point>{{kVirtual, {3, 4}}}));
}

TEST(DisplayGroup, RejectsMalformedMembers) {
    // An absent member is keyNotFound, a value of the wrong JSON type is typeMismatch, and a right
    // type with unusable content is dataCorrupted. A layout of one element is corrupted because
    // its key has no point after it. The keyCode 4294967296 is 2^32, one more than 32 unsigned
    // bits hold. An empty mainDisplayRef object is a typeMismatch too, as it names no case.
    const MalformedCase cases[] = {
        {sampleWith("modifiedAt", ""), Kind::keyNotFound},
        {sampleWith("extraDockSettings", ""), Kind::keyNotFound},
        {sampleWith("modes", ""), Kind::keyNotFound},
        {sampleWith("protectedDisplays", ""), Kind::keyNotFound},
        {sampleWith("layout", ""), Kind::keyNotFound},
        {sampleWith("symbol", ""), Kind::keyNotFound},
        {sampleWith("layout", R"([{"physical":{"colorSyncUUID":"A"}}])"), Kind::dataCorrupted},
        {sampleWith("layout", R"([{"physical":{"colorSyncUUID":"A"}},{"x":1,"y":2}])"),
         Kind::typeMismatch},
        {sampleWith("layout", R"({})"), Kind::typeMismatch},
        {sampleWith("modes", R"([{"physical":{"colorSyncUUID":"A"}},{"pixelWidth":1}])"),
         Kind::keyNotFound},
        {sampleWith("protectedDisplays", R"([{"virtual":{"_0":"nope"}}])"), Kind::dataCorrupted},
        {sampleWith("mainDisplayRef", R"({})"), Kind::typeMismatch},
        {sampleWith("hotkey", R"({"keyCode":4294967296,"modifiers":0})"), Kind::dataCorrupted},
        {sampleWith("extraDockSettings",
                    R"({"mode":"Off","enabledDisplays":[],"hideOnNativeDockDisplay":true})"),
         Kind::dataCorrupted},
        {sampleWith("extraDockSettings", R"({"mode":"off","enabledDisplays":[]})"),
         Kind::keyNotFound},
        {sampleWith("id", R"("6A0B1C2D3E4F4A5B8C6D7E8F90A1B2C3")"), Kind::dataCorrupted},
        {sampleWith("modifiedAt", R"("2024-01-01T00:00:00Z")"), Kind::typeMismatch},
        {sampleWith("activateOnLaunch", "0"), Kind::typeMismatch},
        {sampleWith("displays", R"({})"), Kind::typeMismatch},
    };
    for (const auto& c : cases) {
        expectDecodingFails<DisplayGroup>(c);
    }
}

TEST(DisplayGroup, RefusesToWriteANonFinitePoint) {
    auto group = sampleGroup();
    // JSON has no way to write NaN, so encoding must throw rather than produce text that cannot be
    // read back.
    group.layout[kVirtual] = {std::numeric_limits<double>::quiet_NaN(), 0};
    EXPECT_THROW((void)encodeJson(group), EncodingError);
}

TEST(DisplayGroup, ChangeDateTakesPartInEquality) {
    const auto a = sampleGroup();
    auto b = sampleGroup();
    // The two groups are built separately, so this shows that the hash depends on content. Equal
    // groups must hash alike; unequal ones are not required to differ, so only inequality is
    // checked for them below.
    EXPECT_EQ(std::hash<DisplayGroup>{}(a), std::hash<DisplayGroup>{}(b));
    b.modifiedAt = a.modifiedAt.adding(1);
    EXPECT_NE(a, b);
    auto c = sampleGroup();
    c.extraDockSettings.enabledDisplays.clear();
    EXPECT_NE(a, c);
}

TEST(DisplayGroup, StampDropsTheFractionTowardThePast) {
    struct Case {
        double unixSeconds;
        double stampedUnix;
    };
    // Negative counts tell rounding down from cutting off: -0.5 goes to -1 and -1.5 to -2, where
    // dropping the digits would give 0 and -1.
    const Case cases[] = {
        {1735732800.999, 1735732800},  // 2025-01-01 12:00:00.999 UTC
        {1735732800, 1735732800},     {-0.5, -1}, {-1.5, -2}, {0, 0},
    };
    for (const auto& c : cases) {
        const Date stamped = DisplayGroup::stamp(Date::fromUnixSeconds(c.unixSeconds));
        EXPECT_EQ(stamped.unixSeconds(), c.stampedUnix) << c.unixSeconds;
        EXPECT_EQ(DisplayGroup::stamp(stamped), stamped);
    }
    // Just below a whole second: rounding through the Unix count would land
    // on the next second, a date in the future.
    EXPECT_EQ(DisplayGroup::stamp(Date{757382400.9999999}), Date{757382400});

    // The overload that takes a clock reads the time from it and drops the .75 in the same way.
    ManualWallClock clock(Date{757382400.75});
    EXPECT_EQ(DisplayGroup::stamp(clock), Date{757382400});
}

TEST(DisplayGroup, AChangeIsDatedAfterTheDateItReplaces) {
    struct Case {
        const char* what;
        double previous;
        double now;
        double dated;
    };
    // The result is the stamped clock time if that is later than the previous date, else the next
    // whole second after the previous date. With previous 1000 and now 1000.7 the stamp is 1000,
    // not later, so 1001. With previous 1000.5 it is 1001 again, not 1001.5. With -2 and -1.5 the
    // stamp is -2, so -1.
    const Case cases[] = {
        {"the clock has passed it", 1000, 1001.4, 1001},
        {"in the same second", 1000, 1000.7, 1001},
        {"the clock is behind it", 1000, 990.2, 1001},
        {"a previous date with a fraction", 1000.5, 1000.7, 1001},
        {"before the reference date", -2, -1.5, -1},
    };
    for (const auto& c : cases) {
        const Date dated = DisplayGroup::stampAfter(Date{c.previous}, Date{c.now});
        EXPECT_EQ(dated, Date{c.dated}) << c.what;
        EXPECT_EQ(DisplayGroup::stamp(dated), dated) << c.what;
    }
}

TEST(ExtraDockSettings, DefaultIsOffWithNothingEnabled) {
    EXPECT_EQ(ExtraDockSettings::defaults(), (ExtraDockSettings{ExtraDockMode::off, {}, true}));
    EXPECT_EQ(encodedText(ExtraDockSettings::defaults()),
              R"({"mode":"off","enabledDisplays":[],"hideOnNativeDockDisplay":true})");
    EXPECT_EQ(allCases<ExtraDockMode>(), (std::array{ExtraDockMode::off, ExtraDockMode::allDisplays,
                                                     ExtraDockMode::perDisplay}));
    // Raw values are matched by exact case: the lookup gives an empty result, while decoding a
    // wrong spelling throws.
    EXPECT_FALSE(fromRawValue<ExtraDockMode>("alldisplays"));
    expectDecodingFails<ExtraDockMode>({R"("PerDisplay")", Kind::dataCorrupted});
    EXPECT_EQ(decodeJsonText<ExtraDockMode>(R"("allDisplays")"), ExtraDockMode::allDisplays);
}
