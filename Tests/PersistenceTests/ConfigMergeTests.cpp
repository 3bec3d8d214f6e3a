/*
 * Checks how two copies of a display-group library, one local and one shared, are merged without a
 * central arbiter. Small helpers build groups that differ only in number, name and date, so a test
 * can read the outcome from the list of names or from the tombstone map. The rules build on one
 * another: the later date wins, equal dates fall back to comparing encoded bytes, and tombstones
 * remove groups until they expire. The current time is passed in as an argument, so results do not
 * depend on the clock. Later tests cover recording a deletion and the JSON form of the shared
 * part.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "CoreTypes/Coding/JsonCoding.hpp"
#include "Persistence/Cloud/ConfigMerge.hpp"

using namespace norvane::CoreTypes;
namespace ConfigMerge = norvane::Persistence::ConfigMerge;
using ConfigMerge::Shared;

namespace {

// 2025-01-01 10:00:00 UTC and friends, as seconds since 2001.
constexpr double k10h = 757418400;
constexpr double kHour = 3600;
constexpr double kDay = 86400;

// Thirty-six characters plus the terminating null fill the buffer exactly: a prefix of 24 and
// twelve zero-padded digits. A negative or longer number would break the format, and the parse
// result is dereferenced unchecked, so pass small non-negative numbers.
Uuid uuid(int n) {
    char text[37];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
    return *Uuid::parse(text);
}

// Two groups made with the same number share an id and differ at most in name and date. Whatever
// the merge then picks can only be due to those two values, as the other fields set here are
// constant.
DisplayGroup group(int n, std::string name, double modifiedAt) {
    DisplayGroup g;
    g.id = uuid(n);
    g.name = std::move(name);
    g.symbol = "display";
    g.mainDisplayRef = DisplayRef::physical("BUILTIN");
    g.layout = {{DisplayRef::physical("BUILTIN"), {0, 0}}};
    g.modes = {{DisplayRef::physical("BUILTIN"), {3024, 1964, 1512, 982, 120}}};
    g.protectedDisplays = {DisplayRef::physical("BUILTIN")};
    g.extraDockSettings.enabledDisplays = {DisplayRef::physical("BUILTIN")};
    g.modifiedAt = Date{modifiedAt};
    return g;
}

Config localConfig(std::vector<DisplayGroup> groups, std::map<Uuid, Date> tombstones = {}) {
    Config c;
    c.groups = std::move(groups);
    c.deletedGroups = std::move(tombstones);
    return c;
}

// Keeps the order of the groups, so one comparison checks both which copy won and where it was
// placed.
std::vector<std::string> names(const Config& c) {
    std::vector<std::string> out;
    for (const auto& g : c.groups) {
        out.push_back(g.name);
    }
    return out;
}

TEST(ConfigMerge, TheLaterChangeWinsAndTakesTheLocalPlace) {
    const auto first = group(1, "First", k10h);
    struct Case {
        double localDate;
        double remoteDate;
        const char* winner;
    };
    for (const Case& c : {Case{k10h, k10h + 5, "Remote"}, Case{k10h + 5, k10h, "Local"}}) {
        const auto local = localConfig({first, group(2, "Local", c.localDate)});
        // The remote list has "Other" ahead of group 2, yet the result is First, winner, Other.
        // Group 2 keeps its local second place even when the remote copy wins, and the group
        // unknown locally goes to the end.
        const Shared remote({group(3, "Other", k10h), group(2, "Remote", c.remoteDate)}, {});
        const auto merged = ConfigMerge::merge(local, remote, Date{k10h});
        EXPECT_EQ(names(merged), (std::vector<std::string>{"First", c.winner, "Other"}));
    }
}

TEST(ConfigMerge, EqualDatesPickTheBytewiseSmallerCopyFromEitherSide) {
    struct Case {
        const char* a;
        const char* b;
        const char* winner;
    };
    // The bytes decide, closing quote included: "Desk" beats "Desks", but a
    // space sorts below the quote, so "Desk 2" beats "Desk".
    for (const Case& c : {Case{"Alpha", "Beta", "Alpha"}, Case{"Desks", "Desk", "Desk"},
                          Case{"Desk 2", "Desk", "Desk 2"}, Case{"Same", "Same", "Same"}}) {
        // Each pair is merged in both directions, as two Macs would do it. If the choice favoured
        // the local side, each would keep its own copy and they would never agree.
        for (const bool swapped : {false, true}) {
            const auto local = localConfig({group(1, swapped ? c.b : c.a, k10h)});
            const Shared remote({group(1, swapped ? c.a : c.b, k10h)}, {});
            const auto merged = ConfigMerge::merge(local, remote, Date{k10h});
            EXPECT_EQ(names(merged), std::vector<std::string>{c.winner})
                << c.a << " / " << c.b << (swapped ? " swapped" : "");
        }
    }
}

TEST(ConfigMerge, TieBreakBytesAreSortedCompactAndEscaped) {
    auto g = group(1, "Desk/Left", k10h);
    const auto bytes = ConfigMerge::tieBreakBytes(g);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_TRUE(
        bytes->starts_with(R"({"activateOnLaunch":false,"displays":[],"extraDockSettings":{)"))
        << *bytes;
    // The slash is written as an escaped slash. These bytes decide ties, so changing the escaping,
    // key order, spacing or number format could change which copy wins.
    EXPECT_NE(bytes->find(R"("name":"Desk\/Left")"), std::string::npos) << *bytes;
    // This search covers the whole text, string values included, so it only works because no value
    // in this group contains a space. A name such as "Desk 2" would make it fail.
    EXPECT_EQ(bytes->find_first_of(" \n"), std::string::npos) << *bytes;
    EXPECT_NE(bytes->find(R"("modifiedAt":757418400)"), std::string::npos) << *bytes;
}

TEST(ConfigMerge, TieBreakBytesDoNotDependOnTheOrderSetsAndDictionariesAreWrittenIn) {
    // How another writer may order the members of "layout", "modes",
    // "protectedDisplays" and "enabledDisplays" must not change the bytes, or
    // two Macs could each keep their own copy forever.
    const Json v1 = {{"virtual", {{"_0", "00000000-0000-4000-8000-000000000001"}}}};
    const Json v2 = {{"virtual", {{"_0", "00000000-0000-4000-8000-000000000002"}}}};
    const Json p = {{"physical", {{"colorSyncUUID", "BUILTIN"}}}};
    const Json pointA = Json::array({0, 0});
    const Json pointB = Json::array({1512, 0});
    const Json pointC = Json::array({-1920, 0});
    const auto encoded = [&](bool reversed) {
        Json g = encodeJson(group(1, "Desk", k10h));
        // A layout is written as one flat array in which a display is followed by its point. The
        // other ordering therefore moves whole pairs: sorting the elements one by one would
        // separate points from their displays.
        g["layout"] = reversed ? Json::array({v2, pointC, v1, pointB, p, pointA})
                               : Json::array({p, pointA, v1, pointB, v2, pointC});
        g["protectedDisplays"] = reversed ? Json::array({v2, p, v1}) : Json::array({p, v1, v2});
        g["extraDockSettings"]["enabledDisplays"] =
            reversed ? Json::array({v1, p}) : Json::array({p, v1});
        // Here the argument is JSON rather than a group, which lets the test feed in array orders
        // that encoding a group might not produce.
        return *ConfigMerge::tieBreakBytes(g);
    };
    EXPECT_EQ(encoded(false), encoded(true));
    // Pairs stay pairs: each point still follows its own display.
    EXPECT_NE(encoded(true).find(
                  R"("layout":[{"physical":{"colorSyncUUID":"BUILTIN"}},[0,0],{"virtual")"),
              std::string::npos)
        << encoded(true);
}

TEST(ConfigMerge, CopiesThatDifferInManyLayoutEntriesConvergeOnOneWinner) {
    const auto refA = DisplayRef::virtualDisplay(uuid(7));
    const auto refB = DisplayRef::physical("EXTERNAL");
    auto mine = group(1, "Desk", k10h);
    mine.layout = {
        {refA, {1512, 0}}, {refB, {-1920, 0}}, {DisplayRef::physical("BUILTIN"), {0, 0}}};
    auto theirs = mine;
    // Only the vertical position of one of three entries differs, 0 against -200. Id and date are
    // equal, so the tie-break bytes must settle it, and both directions must return identical
    // groups.
    theirs.layout[refB] = {-1920, -200};
    const auto onThisMac =
        ConfigMerge::merge(localConfig({mine}), Shared({theirs}, {}), Date{k10h});
    const auto onThatMac =
        ConfigMerge::merge(localConfig({theirs}), Shared({mine}, {}), Date{k10h});
    ASSERT_EQ(onThisMac.groups.size(), 1U);
    EXPECT_EQ(onThisMac.groups, onThatMac.groups);
}

TEST(ConfigMerge, ATombstoneDropsGroupsNotChangedAfterIt) {
    const double nine = k10h - kHour;
    struct Case {
        double tombstone;
        bool groupStays;
    };
    // The group was changed at 09:00:00. A tombstone of the same second removes it, as does one a
    // second later; with one from 08:59:59 the group is the newer and stays.
    for (const Case& c : {Case{nine, false}, Case{nine - 1, true}, Case{nine + 1, false}}) {
        const auto local = localConfig({group(1, "Desk", nine)});
        const Shared remote({}, {{uuid(1), Date{c.tombstone}}});
        const auto merged = ConfigMerge::merge(local, remote, Date{k10h});
        EXPECT_EQ(merged.groups.size(), c.groupStays ? 1U : 0U) << c.tombstone;
        // The tombstone is kept even when the group outlives it, so dropping a group and retaining
        // its tombstone are separate decisions.
        EXPECT_EQ(merged.deletedGroups, (std::map<Uuid, Date>{{uuid(1), Date{c.tombstone}}}));
    }
}

TEST(ConfigMerge, TombstonesExpireAfterExactly180Days) {
    const Date now{k10h};
    struct Case {
        double age;
        bool living;
    };
    // 180 days of 86400 seconds make 15552000. At exactly that age a tombstone has expired, and
    // one second less still lives. A negative age, meaning a date ahead of the clock, counts as
    // living.
    for (const Case& c : {Case{15552000, false}, Case{15552000 - 1, true},
                          Case{15552000 + 1, false}, Case{0, true}, Case{-kDay, true}}) {
        const Date date{k10h - c.age};
        EXPECT_EQ(ConfigMerge::isLiving(date, now), c.living) << c.age;
        // Local and remote tombstones expire alike.
        const auto fromLocal =
            ConfigMerge::merge(localConfig({}, {{uuid(1), date}}), Shared({}, {}), now);
        const auto fromRemote =
            ConfigMerge::merge(localConfig({}), Shared({}, {{uuid(1), date}}), now);
        EXPECT_EQ(fromLocal.deletedGroups.size(), c.living ? 1U : 0U) << c.age;
        EXPECT_EQ(fromRemote.deletedGroups, fromLocal.deletedGroups) << c.age;
    }
    EXPECT_EQ(ConfigMerge::tombstoneLife, 180 * kDay);
}

TEST(ConfigMerge, EachTombstoneKeepsTheLaterOfItsTwoDates) {
    const Date day3{k10h + 3 * kDay};
    const Date day5{k10h + 5 * kDay};
    // Day 6 lies after both dates but well within 180 days, so neither tombstone expires and only
    // the choice between them is tested.
    const Date now{k10h + 6 * kDay};
    const std::map<Uuid, Date> expected{{uuid(1), day5}};
    EXPECT_EQ(
        ConfigMerge::merge(localConfig({}, {{uuid(1), day3}}), Shared({}, {{uuid(1), day5}}), now)
            .deletedGroups,
        expected);
    EXPECT_EQ(
        ConfigMerge::merge(localConfig({}, {{uuid(1), day5}}), Shared({}, {{uuid(1), day3}}), now)
            .deletedGroups,
        expected);
}

TEST(ConfigMerge, GroupsNewToThisMacFollowByAscendingDate) {
    const auto local = localConfig({group(1, "Local B", k10h + kHour), group(2, "Local A", k10h)});
    // Groups 3, 4 and 5 arrive as 10:00, 08:00, 09:00 and are appended oldest first. Group 6,
    // changed at 09:00:00, falls to its tombstone of 09:00:01. Local groups are not sorted by
    // date: "Local A newer", now dated 12:00, stays second.
    const Shared remote({group(3, "10:00", k10h), group(4, "08:00", k10h - 2 * kHour),
                         group(2, "Local A newer", k10h + 2 * kHour),
                         group(5, "09:00", k10h - kHour), group(6, "tombstoned", k10h - kHour)},
                        {{uuid(6), Date{k10h - kHour + 1}}});
    const auto merged = ConfigMerge::merge(local, remote, Date{k10h});
    EXPECT_EQ(names(merged),
              (std::vector<std::string>{"Local B", "Local A newer", "08:00", "09:00", "10:00"}));
}

TEST(ConfigMerge, RepeatedIdsInOneListLeaveOneWinnerAtTheFirstPlace) {
    const auto local =
        localConfig({group(1, "Old", k10h), group(2, "Other", k10h), group(1, "New", k10h + 1)});
    // Duplicates within one list are resolved by the same later-date rule. "New" is a second
    // younger and moves up to the place where id 1 first appeared, ahead of "Other".
    const auto merged = ConfigMerge::merge(local, Shared({}, {}), Date{k10h});
    EXPECT_EQ(names(merged), (std::vector<std::string>{"New", "Other"}));
}

TEST(ConfigMerge, AnEmptyRemoteLibraryOnlyExpiresLocalTombstones) {
    auto local = localConfig({group(2, "B", k10h), group(1, "A", k10h - kDay)},
                             {{uuid(8), Date{k10h - 200 * kDay}}, {uuid(9), Date{k10h - kDay}}});
    local.activeGroupID = uuid(2);
    local.settings.launchAtLogin = true;
    const auto merged = ConfigMerge::merge(local, Shared({}, {}), Date{k10h});
    auto expected = local;
    // Of the two tombstones only the one aged 200 days goes; the one aged a day stays. The groups
    // keep their order although the second is older than the first.
    expected.deletedGroups.erase(uuid(8));
    EXPECT_EQ(merged, expected);
}

TEST(ConfigMerge, TheLocalActiveGroupAndSettingsSurviveEvenWhenTheGroupIsDropped) {
    auto local = localConfig({group(1, "Desk", k10h)});
    local.activeGroupID = uuid(1);
    local.schemaVersion = 3;
    const auto merged =
        ConfigMerge::merge(local, Shared({}, {{uuid(1), Date{k10h + 1}}}), Date{k10h + 2});
    EXPECT_TRUE(merged.groups.empty());
    // The active id may name a group that is no longer in the list after a merge, so code using
    // the result has to expect that lookup to fail.
    EXPECT_EQ(merged.activeGroupID, uuid(1));
    EXPECT_EQ(merged.schemaVersion, 3);
    EXPECT_EQ(merged.settings, local.settings);
}

TEST(ConfigMerge, RecordingADeletionStampsWholeSeconds) {
    const auto config = localConfig(
        {group(1, "A", k10h), group(2, "B", k10h), group(1, "A again", k10h), group(3, "C", k10h)},
        {{uuid(1), Date{k10h - kDay}}});
    // Both groups with id 1 go, not just the first. The fraction is cut, so 7200.750 becomes 7200,
    // and the new date replaces the tombstone from a day earlier.
    const auto after = ConfigMerge::recordDeletion(uuid(1), config, Date{k10h + 7200.750});
    EXPECT_EQ(names(after), (std::vector<std::string>{"B", "C"}));
    EXPECT_EQ(after.deletedGroups, (std::map<Uuid, Date>{{uuid(1), Date{k10h + 7200}}}));

    // Deleting an id with no group leaves the groups alone but still records a tombstone.
    const auto unknown = ConfigMerge::recordDeletion(uuid(42), config, Date{k10h});
    EXPECT_EQ(unknown.groups, config.groups);
    EXPECT_EQ(unknown.deletedGroups.at(uuid(42)), Date{k10h});

    // A group changed twice this second is dated ahead of the clock: its
    // tombstone is dated after it. A tombstone dated later stays as it is.
    const auto ahead = localConfig({group(1, "A", k10h + 2)}, {{uuid(2), Date{k10h + 5}}});
    // The clock gives 0.75, cut to 0, but the group is dated 2, so the tombstone becomes 3. Dated
    // 0, it would lose to the group in a merge and the deletion would be undone.
    EXPECT_EQ(ConfigMerge::recordDeletion(uuid(1), ahead, Date{k10h + 0.75}).deletedGroups,
              (std::map<Uuid, Date>{{uuid(1), Date{k10h + 3}}, {uuid(2), Date{k10h + 5}}}));
    EXPECT_EQ(ConfigMerge::recordDeletion(uuid(2), ahead, Date{k10h + 0.75}).deletedGroups,
              ahead.deletedGroups);
}

TEST(ConfigMerge, SharedRoundTripsAndNeedsBothKeys) {
    const Shared shared({group(1, "A/B", k10h), group(2, "C", k10h)}, {{uuid(3), Date{k10h}}});
    const std::string text = writeJson(encodeJson(shared));
    EXPECT_TRUE(text.starts_with(R"({"groups":[)")) << text;
    // Tombstones are written as a flat array of id and date in turn, not as an object keyed by id.
    // That is why an object in this place is rejected below.
    EXPECT_NE(text.find(R"("deletedGroups":["00000000-0000-4000-8000-000000000003",757418400])"),
              std::string::npos)
        << text;
    EXPECT_EQ(decodeJsonText<Shared>(text), shared);

    // Unknown keys are ignored, while leaving out either list is an error rather than being read
    // as an empty one.
    EXPECT_EQ(decodeJsonText<Shared>(R"({"groups":[],"deletedGroups":[],"extra":1})"), Shared());
    EXPECT_THROW((void)decodeJsonText<Shared>(R"({"groups":[]})"), DecodingError);
    EXPECT_THROW((void)decodeJsonText<Shared>(R"({"deletedGroups":[]})"), DecodingError);
    EXPECT_THROW((void)decodeJsonText<Shared>(R"({"groups":[],"deletedGroups":{}})"),
                 DecodingError);
}

TEST(ConfigMerge, SharedTakesOnlyTheLibraryOfAConfig) {
    auto config = localConfig({group(1, "A", k10h)}, {{uuid(2), Date{k10h}}});
    config.activeGroupID = uuid(1);
    config.settings.launchAtLogin = true;
    const Shared shared(config);
    EXPECT_EQ(shared.groups, config.groups);
    EXPECT_EQ(shared.deletedGroups, config.deletedGroups);
}

}  // namespace
