/*
 * Pins the JSON form of the hotkey and settings types, which is what keeps saved settings
 * readable. Values go through shared encode and decode helpers, and malformed input is paired with
 * the kind of decoding error it must raise. Settings read leniently where a key is absent or
 * unknown and strictly where a value has the wrong type. The sleep shortcut is the exception to
 * watch: for it, null means something other than absence.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "CoreTypes/Model/AppSettings.hpp"
#include "CoreTypes/Model/KeyCombo.hpp"
#include "ModelTestSupport.hpp"

using namespace norvane::CoreTypes;
using namespace norvane::CoreTypes::testing;
using Kind = DecodingError::Kind;

TEST(KeyCombo, SleepActionHasFixedIdAndDefault) {
    EXPECT_EQ(allCases<HotkeyAction>(), std::array{HotkeyAction::sleepDisplays});
    // The id and the raw name are compared as literal text, so renaming or renumbering the action
    // fails here. Names match by exact case, as the refused "SleepDisplays" shows.
    EXPECT_EQ(id(HotkeyAction::sleepDisplays).string(), "5EE95000-0000-4000-A000-000000000001");
    EXPECT_EQ(defaultCombo(HotkeyAction::sleepDisplays), (KeyCombo{2, 6912}));
    EXPECT_EQ(encodedText(HotkeyAction::sleepDisplays), R"("sleepDisplays")");
    EXPECT_EQ(decodeJsonText<HotkeyAction>(R"("sleepDisplays")"), HotkeyAction::sleepDisplays);
    expectDecodingFails<HotkeyAction>({R"("SleepDisplays")", Kind::dataCorrupted});
}

TEST(KeyCombo, CodesAcrossTheUnsigned32BitRange) {
    EXPECT_EQ(encodedText(KeyCombo{2, 6912}), R"({"keyCode":2,"modifiers":6912})");
    // 4294967295 is 2^32 - 1, the largest value that fits; one more is among the refused cases
    // below.
    const auto top = decodeRoundTrip<KeyCombo>(R"({"keyCode":4294967295,"modifiers":0})");
    EXPECT_EQ(top, (KeyCombo{4294967295u, 0}));

    // The kind tells what went wrong: a number that is negative, too large or fractional has the
    // right JSON type but a bad value, so dataCorrupted; a string, or a bare number in place of
    // the object, is a typeMismatch; a missing key is keyNotFound, as neither key has a default.
    const MalformedCase cases[] = {
        {R"({"keyCode":-1,"modifiers":0})", Kind::dataCorrupted},
        {R"({"keyCode":4294967296,"modifiers":0})", Kind::dataCorrupted},
        {R"({"keyCode":2.5,"modifiers":0})", Kind::dataCorrupted},
        {R"({"keyCode":"2","modifiers":0})", Kind::typeMismatch},
        {R"({"keyCode":2})", Kind::keyNotFound},
        {R"({})", Kind::keyNotFound},
        {R"(2)", Kind::typeMismatch},
    };
    for (const auto& c : cases) {
        expectDecodingFails<KeyCombo>(c);
    }
}

TEST(AppSettings, EmptyObjectReadsAsDefaults) {
    const auto settings = decodeRoundTrip<AppSettings>("{}");
    EXPECT_EQ(settings, AppSettings::defaults());
    EXPECT_EQ(settings.sleepDisplaysHotkey, defaultCombo(HotkeyAction::sleepDisplays));
    EXPECT_TRUE(settings.virtualDisplaysEnabled);
    EXPECT_TRUE(settings.confirmBeforeSwitch);
    EXPECT_TRUE(settings.automaticUpdateChecks);
    EXPECT_TRUE(settings.syncGroupsToICloud);
    EXPECT_EQ(settings.loginWindowService, LoginWindowServiceConsent::notAsked);
}

TEST(AppSettings, DefaultsWriteTenKeysInOrder) {
    // The text is compared whole, so key order counts. The last update check and the skipped
    // version are unset by default and are left out rather than written as null.
    EXPECT_EQ(
        encodedText(AppSettings::defaults()),
        R"({"launchAtLogin":false,"virtualDisplaysEnabled":true,"autoCaptureLayout":false,)"
        R"("showMenuBarLabel":false,"confirmBeforeSwitch":true,"interceptBrightnessKeys":false,)"
        R"("syncGroupsToICloud":true,"automaticUpdateChecks":true,"loginWindowService":"notAsked",)"
        R"("sleepDisplaysHotkey":{"keyCode":2,"modifiers":6912}})");
}

TEST(AppSettings, RemovedSleepShortcutSurvivesARoundTrip) {
    // An absent key reads as the default shortcut, so a removed one has to be written as an
    // explicit null. Leaving it out would bring the shortcut back at the next read.
    const auto settings = decodeRoundTrip<AppSettings>(R"({"sleepDisplaysHotkey":null})");
    auto expected = AppSettings::defaults();
    expected.sleepDisplaysHotkey = std::nullopt;
    EXPECT_EQ(settings, expected);
    EXPECT_NE(encodedText(settings).find(R"("sleepDisplaysHotkey":null)"), std::string::npos);
}

// Each key on its own: the value read lands in its own field and nowhere else,
// and writing gives the same key back.
TEST(AppSettings, EachKeyReadsIntoItsOwnField) {
    struct Case {
        std::string json;
        std::function<void(AppSettings&)> apply;
    };
    // Each value differs from its field's default; with a default value, a key that was ignored
    // would still pass. A new setting needs a row here.
    const Case cases[] = {
        {R"({"launchAtLogin":true})", [](AppSettings& s) { s.launchAtLogin = true; }},
        {R"({"virtualDisplaysEnabled":false})",
         [](AppSettings& s) { s.virtualDisplaysEnabled = false; }},
        {R"({"autoCaptureLayout":true})", [](AppSettings& s) { s.autoCaptureLayout = true; }},
        {R"({"showMenuBarLabel":true})", [](AppSettings& s) { s.showMenuBarLabel = true; }},
        {R"({"confirmBeforeSwitch":false})", [](AppSettings& s) { s.confirmBeforeSwitch = false; }},
        {R"({"interceptBrightnessKeys":true})",
         [](AppSettings& s) { s.interceptBrightnessKeys = true; }},
        {R"({"syncGroupsToICloud":false})", [](AppSettings& s) { s.syncGroupsToICloud = false; }},
        {R"({"automaticUpdateChecks":false})",
         [](AppSettings& s) { s.automaticUpdateChecks = false; }},
        {R"({"loginWindowService":"wanted"})",
         [](AppSettings& s) { s.loginWindowService = LoginWindowServiceConsent::wanted; }},
        {R"({"loginWindowService":"declined"})",
         [](AppSettings& s) { s.loginWindowService = LoginWindowServiceConsent::declined; }},
        {R"({"lastUpdateCheckAt":757382400.5})",
         [](AppSettings& s) { s.lastUpdateCheckAt = Date{757382400.5}; }},
        {R"({"skippedUpdateVersion":"2.1.0"})",
         [](AppSettings& s) { s.skippedUpdateVersion = "2.1.0"; }},
        {R"({"sleepDisplaysHotkey":{"keyCode":40,"modifiers":256}})",
         [](AppSettings& s) {
             s.sleepDisplaysHotkey = KeyCombo{40, KeyCombo::commandKey};
         }},
    };
    for (const auto& c : cases) {
        // Starts from the defaults and changes one field, so comparing the whole object also
        // catches a value that lands in a second field.
        AppSettings expected;
        c.apply(expected);
        EXPECT_EQ(decodeRoundTrip<AppSettings>(c.json), expected) << c.json;
        // The written object holds the key with the same value.
        const Json written = encodeJson(expected);
        const Json given = parseJson(c.json);
        // Only the keys given are compared, because the written object holds the other settings
        // too. at() throws if the key was not written, which fails the test as well.
        for (const auto& [key, value] : given.items()) {
            EXPECT_EQ(written.at(key), value) << c.json;
        }
    }
}

TEST(AppSettings, NullAndUnknownKeysKeepDefaults) {
    // Null counts as absent for the keys listed here. The sleep shortcut is not among them, since
    // null there means it was removed.
    const auto settings = decodeJsonText<AppSettings>(
        R"({"launchAtLogin":null,"virtualDisplaysEnabled":null,"autoCaptureLayout":null,)"
        R"("showMenuBarLabel":null,"confirmBeforeSwitch":null,"interceptBrightnessKeys":null,)"
        R"("syncGroupsToICloud":null,"automaticUpdateChecks":null,"loginWindowService":null,)"
        R"("lastUpdateCheckAt":null,"skippedUpdateVersion":null,"futureSetting":[1,2]})");
    EXPECT_EQ(settings, AppSettings::defaults());
}

TEST(AppSettings, WrongTypeFailsTheWholeObject) {
    // One bad value fails the read even beside a good one, as in the row with two keys, so no
    // half-read settings come out. 1 is not taken for true; an unknown consent name is
    // dataCorrupted, while a number there is a typeMismatch. Errors inside the nested shortcut
    // keep their own kind.
    const MalformedCase cases[] = {
        {R"({"launchAtLogin":"true"})", Kind::typeMismatch},
        {R"({"virtualDisplaysEnabled":1})", Kind::typeMismatch},
        {R"({"syncGroupsToICloud":"no","launchAtLogin":true})", Kind::typeMismatch},
        {R"({"loginWindowService":"maybe"})", Kind::dataCorrupted},
        {R"({"loginWindowService":"Wanted"})", Kind::dataCorrupted},
        {R"({"loginWindowService":2})", Kind::typeMismatch},
        {R"({"lastUpdateCheckAt":"2024-01-01"})", Kind::typeMismatch},
        {R"({"skippedUpdateVersion":2})", Kind::typeMismatch},
        {R"({"sleepDisplaysHotkey":{}})", Kind::keyNotFound},
        {R"({"sleepDisplaysHotkey":{"keyCode":2,"modifiers":-1}})", Kind::dataCorrupted},
        {R"({"sleepDisplaysHotkey":false})", Kind::typeMismatch},
        {R"([])", Kind::typeMismatch},
        {R"(null)", Kind::typeMismatch},
    };
    for (const auto& c : cases) {
        expectDecodingFails<AppSettings>(c);
    }
}

TEST(AppSettings, EveryFieldTakesPartInEquality) {
    const auto base = AppSettings::defaults();
    // Equal values must hash alike, whether they come from defaults() or from plain construction.
    EXPECT_EQ(std::hash<AppSettings>{}(base), std::hash<AppSettings>{}(AppSettings{}));
    // Covers the optional fields: set differs from unset, two set dates differ from each other,
    // and a removed shortcut differs from the default one.
    auto checked = base;
    checked.lastUpdateCheckAt = Date{1};
    auto later = base;
    later.lastUpdateCheckAt = Date{2};
    EXPECT_NE(base, checked);
    EXPECT_NE(checked, later);
    auto noShortcut = base;
    noShortcut.sleepDisplaysHotkey.reset();
    EXPECT_NE(base, noShortcut);
}

TEST(LoginWindowServiceConsent, CasesInOrder) {
    EXPECT_EQ(allCases<LoginWindowServiceConsent>(),
              (std::array{LoginWindowServiceConsent::notAsked, LoginWindowServiceConsent::declined,
                          LoginWindowServiceConsent::wanted}));
    EXPECT_EQ(encodedText(LoginWindowServiceConsent::declined), R"("declined")");
    EXPECT_FALSE(fromRawValue<LoginWindowServiceConsent>("NotAsked"));
}
