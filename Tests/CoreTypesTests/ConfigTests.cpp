/*
 * Pins the JSON form of Config in both directions: what is written for an empty and a filled
 * document, what sparse text reads back as, which malformed members are refused and how the error
 * names their place. Many cases start from sampleConfig(), and configWith() replaces or drops one
 * top-level member of it, so that a failure can only come from that member. The last test switches
 * dates to text through a scope object and checks that numbers return once the object is
 * destroyed.
 */
#include <gtest/gtest.h>

#include <string>
#include <type_traits>

#include "CoreTypes/Model/Config.hpp"
#include "CoreTypes/Protocols/ConfigStoring.hpp"
#include "ModelTestSupport.hpp"

using namespace norvane::CoreTypes;
using namespace norvane::CoreTypes::testing;
using Kind = DecodingError::Kind;

namespace {

// Each parse result is dereferenced unchecked, so these literals must be valid UUIDs. The expected
// texts further down repeat them and must change with them.
const Uuid kConfigGroupID = *Uuid::parse("6A0B1C2D-3E4F-4A5B-8C6D-7E8F90A1B2C3");
const Uuid kGoneA = *Uuid::parse("00000000-0000-4000-8000-0000000000AA");
const Uuid kGoneB = *Uuid::parse("00000000-0000-4000-8000-0000000000BB");

// The tests count on exactly one group, at index 0, on an active ID that refers to it, and on a
// cleared hotkey.
Config sampleConfig() {
    DisplayGroup group;
    group.id = kConfigGroupID;
    group.name = "Solo";
    group.symbol = "display";
    group.mainDisplayRef = DisplayRef::physical("1552-41006-0");
    group.modifiedAt = Date{700000000};
    Config c;
    c.groups = {group};
    c.activeGroupID = kConfigGroupID;
    c.settings.launchAtLogin = true;
    c.settings.sleepDisplaysHotkey.reset();
    // Dates count seconds from 2001-01-01T00:00:00Z, so -5 stands for 2000-12-31T23:59:55Z and
    // covers a date before that origin.
    c.deletedGroups = {{kGoneA, Date{690000000}}, {kGoneB, Date{-5}}};
    return c;
}

// Returns the sample as text with one top-level member changed. The value is JSON source, so a
// string needs its own quotes inside it; an empty value removes the member instead.
std::string configWith(const std::string& key, const std::string& value) {
    Json j = encodeJson(sampleConfig());
    if (value.empty()) {
        j.erase(key);
    } else {
        j[key] = parseJson(value);
    }
    return writeJson(j);
}

}  // namespace

TEST(Config, EmptyDocument) {
    EXPECT_EQ(Config::empty(), Config{});
    EXPECT_EQ(Config::empty().schemaVersion, 4);
    const Json written = encodeJson(Config::empty());
    // An unset active group is left out of the text, not written as null, although null is
    // accepted on reading.
    EXPECT_FALSE(written.contains("activeGroupID"));
    EXPECT_EQ(writeJson(written.at("groups")), "[]");
    EXPECT_EQ(writeJson(written.at("deletedGroups")), "[]");
    EXPECT_EQ(written.at("schemaVersion"), 4);
    EXPECT_EQ(written.at("settings"), encodeJson(AppSettings::defaults()));
    EXPECT_EQ(decodeJson<Config>(written), Config::empty());
}

TEST(Config, FullDocumentRoundTrips) {
    const Json written = encodeJson(sampleConfig());
    // Collected in the order of writing, because the order is part of the format: sorted keys
    // would put activeGroupID first.
    std::vector<std::string> keys;
    for (const auto& item : written.items()) {
        keys.push_back(item.key());
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"schemaVersion", "groups", "activeGroupID",
                                              "settings", "deletedGroups"}));
    EXPECT_EQ(written.at("activeGroupID"), "6A0B1C2D-3E4F-4A5B-8C6D-7E8F90A1B2C3");
    // Unlike the active group, a cleared hotkey is written as an explicit null.
    EXPECT_EQ(written.at("settings").at("sleepDisplaysHotkey"), nullptr);
    EXPECT_EQ(decodeRoundTrip<Config>(writeJson(written)), sampleConfig());
}

TEST(Config, ReadsTombstonesInAnyOrderAndNullActiveGroup) {
    const auto config = decodeRoundTrip<Config>(
        R"({"schemaVersion":3,"groups":[],"activeGroupID":null,"settings":{},)"
        R"("deletedGroups":["00000000-0000-4000-8000-0000000000bb",-5,)"
        R"("00000000-0000-4000-8000-0000000000AA",690000000]})");
    // Decoding keeps the version it finds; it does not raise 3 to the current 4.
    EXPECT_EQ(config.schemaVersion, 3);
    EXPECT_FALSE(config.activeGroupID);
    EXPECT_EQ(config.settings, AppSettings::defaults());
    // The text lists the BB pair first and in lower case, so equality here shows that neither the
    // order of the pairs nor the letter case of an ID matters.
    EXPECT_EQ(config.deletedGroups, sampleConfig().deletedGroups);
}

TEST(Config, RejectsMalformedMembers) {
    // The kind tells a missing key from a wrong JSON type and from a value of the right type that
    // cannot be converted. The text "4" is a type mismatch, while 4.5 is a number but no integer,
    // so it is corrupted data. So is a tombstone list of odd length, which leaves an ID without
    // its date.
    const MalformedCase cases[] = {
        {configWith("deletedGroups", ""), Kind::keyNotFound},
        {configWith("settings", ""), Kind::keyNotFound},
        {configWith("groups", ""), Kind::keyNotFound},
        {configWith("schemaVersion", ""), Kind::keyNotFound},
        {configWith("schemaVersion", "4.5"), Kind::dataCorrupted},
        {configWith("schemaVersion", R"("4")"), Kind::typeMismatch},
        {configWith("deletedGroups", R"(["00000000-0000-4000-8000-0000000000AA"])"),
         Kind::dataCorrupted},
        {configWith("deletedGroups", R"(["not a uuid", 5])"), Kind::dataCorrupted},
        {configWith("deletedGroups", R"({})"), Kind::typeMismatch},
        {configWith("activeGroupID", "42"), Kind::typeMismatch},
        {configWith("settings", R"({"launchAtLogin":"yes"})"), Kind::typeMismatch},
        {configWith("groups", R"([{}])"), Kind::keyNotFound},
    };
    for (const auto& c : cases) {
        expectDecodingFails<Config>(c);
    }
}

// The storage contract stays an interface that the store implements.
static_assert(std::is_abstract_v<ConfigStoring>);

TEST(Config, ErrorsNameThePathToTheBadValue) {
    // Changes one member of the sample's only group, which is why the expected paths begin with
    // groups[0].
    const auto withGroup = [](const char* key, const char* value) {
        Json j = encodeJson(sampleConfig());
        j["groups"][0][key] = parseJson(value);
        return writeJson(j);
    };
    struct Case {
        std::string json;
        std::string description;
    };
    // Indexes count positions in the flat arrays that hold keys and values in turn. In
    // layout[1][1] the first 1 is the value that follows the first key, and the second 1 is the
    // text inside it. Likewise deletedGroups[1] is the first tombstone's date.
    const Case cases[] = {
        {withGroup("layout", R"([{"physical":{"colorSyncUUID":"A"}},[0,"1"]])"),
         "typeMismatch at groups[0].layout[1][1]: Expected to decode Double but found a string "
         "instead."},
        {withGroup("extraDockSettings",
                   R"({"mode":"some","enabledDisplays":[],"hideOnNativeDockDisplay":true})"),
         "dataCorrupted at groups[0].extraDockSettings.mode: Cannot initialize ExtraDockMode from "
         "invalid String value some"},
        {configWith("settings", R"({"loginWindowService":"x"})"),
         "dataCorrupted at settings.loginWindowService: Cannot initialize "
         "LoginWindowServiceConsent from invalid String value x"},
        {configWith("deletedGroups", R"(["00000000-0000-4000-8000-0000000000AA","x"])"),
         "typeMismatch at deletedGroups[1]: Expected to decode Double but found a string instead."},
    };
    for (const auto& c : cases) {
        const auto error = decodingError<Config>(c.json);
        ASSERT_TRUE(error) << c.json;
        EXPECT_EQ(error->description(), c.description);
    }
}

TEST(Config, DatesCanBeWrittenAsIsoTextForOneScope) {
    Config config = sampleConfig();
    config.settings.lastUpdateCheckAt = Date{700000000.75};
    Json written;
    {
        const ScopedJsonDateCoding iso(JsonDateCoding::iso8601);
        written = encodeJson(config);
        EXPECT_EQ(written.at("groups").at(0).at("modifiedAt"), "2023-03-08T20:26:40Z");
        EXPECT_EQ(written.at("settings").at("lastUpdateCheckAt"), "2023-03-08T20:26:40Z")
            << "whole seconds";
        EXPECT_EQ(written.at("deletedGroups"),
                  parseJson(R"(["00000000-0000-4000-8000-0000000000AA", "2022-11-13T02:40:00Z",
                                "00000000-0000-4000-8000-0000000000BB", "2000-12-31T23:59:55Z"])"));
        // The .75 was dropped in writing, so the expected value must lose it too before the
        // comparison.
        config.settings.lastUpdateCheckAt = Date{700000000};
        EXPECT_EQ(decodeJson<Config>(written), config);

        for (const char* bad : {"2023-03-08 20:26:40Z", "2023-02-30T00:00:00Z", "2023-03-08T20:26:40",
                                "2023-03-08T20:26:40.5Z"}) {
            // Only this date is replaced, and the others stay readable, so the throw comes from
            // the bad text: a space for the T, a day that does not exist, a missing Z, or a
            // fraction of a second.
            written["groups"][0]["modifiedAt"] = bad;
            EXPECT_THROW((void)decodeJson<Config>(written), DecodingError) << bad;
        }
    }
    EXPECT_EQ(encodeJson(sampleConfig()).at("groups").at(0).at("modifiedAt"), 700000000)
        << "numbers again after the scope";
}
