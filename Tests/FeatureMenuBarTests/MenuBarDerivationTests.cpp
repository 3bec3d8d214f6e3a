/*
 * Tests the derivations behind the menu: engine state and configuration into group items and
 * flags, errors and failed states into an error line and its wording, a setting into a
 * confirmation question, and configuration and state into the tray label. They are called directly
 * with plain values, with no engine, store or queue taking part, so most of the work lies in
 * tables of input and expected result. Groups get random ids from a shared helper, and the states
 * refer to them by id, which also makes it easy to build a state for a group that is not in the
 * configuration.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "FeatureMenuBar/ViewModel/MenuBarConfirmation.hpp"
#include "FeatureMenuBar/ViewModel/MenuBarContent.hpp"
#include "FeatureMenuBar/ViewModel/MenuBarLabel.hpp"
#include "MenuBarTestSupport.hpp"

using namespace norvane::FeatureMenuBar;
using namespace norvane::FeatureMenuBar::Testing;
using norvane::CoreTypes::GroupActivationError;
using norvane::CoreTypes::GroupEngineState;
using norvane::CoreTypes::Uuid;

namespace {

// Handed to derive() as the error already on show; the tests expect it back unchanged, whatever
// the state.
const MenuBarError kShown{MenuBarErrorKind::engineBusy, std::nullopt};

// Flattens a content value so that a table row can give the whole outcome on one line;
// `canCommand` stands for both the deactivate and the capture flag.
struct Flags {
    std::vector<bool> active;
    std::vector<bool> busy;
    bool isBusy;
    bool canCommand;
};

Flags flagsOf(const MenuBarContent& c) {
    Flags f{{}, {}, c.isBusy, c.canDeactivate};
    for (const auto& item : c.groups) {
        f.active.push_back(item.isActive);
        f.busy.push_back(item.isBusy);
    }
    // A row holds a single command flag, so the two flags are compared here for each state that
    // passes through. If one of them gets a condition of its own, this line fails first and the
    // rows need a second flag.
    EXPECT_EQ(c.canDeactivate, c.canCapture);
    return f;
}

}  // namespace

TEST(MenuBarContentDeriver, DerivesItemsAndFlagsFromTheEngineStateAlone) {
    const auto a = group("A", "laptopcomputer");
    const auto b = group("B");
    auto config = configWith({a, b});
    // Set to A so that a derivation that consulted it would mark A active in the idle row, which
    // expects no active item.
    config.activeGroupID = a.id;  // never read

    struct Case {
        const char* name;
        GroupEngineState state;
        Flags expected;
    };
    // Creating and rolling back make their group busy, while a failed state counts as rest. The
    // last row separates two rules: an active id that matches no group marks no item, yet commands
    // stay allowed, because that flag follows the state and not the lookup.
    const std::vector<Case> cases = {
        {"idle", GroupEngineState::idle(), {{false, false}, {false, false}, false, false}},
        {"creating A", GroupEngineState::creating(a.id), {{false, false}, {true, false}, true, false}},
        {"rolling back A", GroupEngineState::rollingBack(a.id),
         {{false, false}, {true, false}, true, false}},
        {"failed A", GroupEngineState::failed(a.id, "gone"),
         {{false, false}, {false, false}, false, false}},
        {"active B", GroupEngineState::active(b.id), {{false, true}, {false, false}, false, true}},
        {"active unknown", GroupEngineState::active(Uuid::random()),
         {{false, false}, {false, false}, false, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto content = MenuBarContentDeriver::derive(config, c.state, kShown);
        const auto f = flagsOf(content);
        EXPECT_EQ(f.active, c.expected.active);
        EXPECT_EQ(f.busy, c.expected.busy);
        EXPECT_EQ(f.isBusy, c.expected.isBusy);
        EXPECT_EQ(f.canCommand, c.expected.canCommand);
        EXPECT_EQ(content.error, kShown);
        // Fatal on purpose, because the lines below index into the groups, and a wrong size would
        // read past the end.
        ASSERT_EQ(content.groups.size(), 2U);
        EXPECT_EQ(content.groups[0], (MenuBarGroupItem{a.id, "A", "laptopcomputer",
                                                       f.active[0], f.busy[0]}));
        EXPECT_EQ(content.groups[1].id, b.id);
    }
}

TEST(MenuBarContentDeriver, EmptyConfigurationKeepsTheErrorAndNothingElse) {
    // The active state names a random id, so the loop also covers a state whose group cannot be
    // found in an empty list.
    for (const auto& state : {GroupEngineState::idle(), GroupEngineState::active(Uuid::random())}) {
        const auto content = MenuBarContentDeriver::derive(configWith({}), state, kShown);
        EXPECT_TRUE(content.groups.empty());
        EXPECT_FALSE(content.isBusy);
        EXPECT_EQ(content.error, kShown);
    }
    // With no groups, no error and an idle engine, the result must equal the plain empty value,
    // field for field.
    EXPECT_EQ(MenuBarContentDeriver::derive(configWith({}), GroupEngineState::idle(), std::nullopt),
              MenuBarContent::empty());
}

TEST(MenuBarError, MapsEveryActivationErrorAndDropsCancelled) {
    using K = MenuBarErrorKind;
    struct Case {
        GroupActivationError error;
        std::optional<K> kind;
    };
    // Several errors carry a reason or an id, but the expected values hold only a kind and a name.
    // An absent kind means that no line is shown, which applies to a cancellation alone.
    const std::vector<Case> cases = {
        {GroupActivationError::virtualDisplayFailed("x"), K::virtualDisplayFailed},
        {GroupActivationError::arrangementFailed("x"), K::arrangementFailed},
        {GroupActivationError::rollbackFailed("x"), K::rollbackFailed},
        {GroupActivationError::groupNotFound(Uuid::random()), K::groupMissing},
        {GroupActivationError::wouldLeaveZeroDisplays(), K::wouldLeaveZeroDisplays},
        {GroupActivationError::virtualDisplaysDisabled(), K::virtualDisplaysDisabled},
        {GroupActivationError::cancelled(), std::nullopt},
        {GroupActivationError::engineBusy(), K::engineBusy},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error.description());
        // Each error is mapped with a name and without one. The mapper passes on whatever name it
        // gets; whether the title shows it is decided later, by errorTitle().
        for (const auto& name : {std::optional<std::string>("Work"), std::optional<std::string>()}) {
            const auto mapped = MenuBarError::fromActivationError(c.error, name);
            if (c.kind) {
                EXPECT_EQ(mapped, (MenuBarError{*c.kind, name}));
            } else {
                EXPECT_FALSE(mapped.has_value());
            }
        }
    }
}

TEST(MenuBarError, FromStateNamesTheFailedGroupWhenItCan) {
    const auto work = group("Work");
    // The failed group stands second, so its name has to come from a match on the id and not from
    // its position.
    const std::vector groups{group("Home"), work};
    EXPECT_EQ(MenuBarError::fromState(GroupEngineState::failed(work.id, "r"), groups),
              (MenuBarError{MenuBarErrorKind::activationFailed, "Work"}));
    // There are two ways to have no name: the state carries no id, or its id matches no group.
    // Both must still produce an error, because dropping it would hide the failure from the user,
    // and the title then falls back to its general wording.
    for (const auto& unnamed : {GroupEngineState::failed(std::nullopt, "r"),
                                GroupEngineState::failed(Uuid::random(), "r")}) {
        const auto error = MenuBarError::fromState(unnamed, groups);
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(*error, (MenuBarError{MenuBarErrorKind::activationFailed, std::nullopt}));
        EXPECT_EQ(MenuBarStrings::errorTitle(*error).resolved(), "Couldn’t switch displays");
    }
    // Rolling back is not reported yet, though it can come before a failure; of the states tried
    // in this test only `failed` gives an error.
    for (const auto& other : {GroupEngineState::idle(), GroupEngineState::active(work.id),
                              GroupEngineState::rollingBack(work.id)}) {
        EXPECT_FALSE(MenuBarError::fromState(other, groups).has_value());
    }
}

TEST(MenuBarStrings, TitlesAreExactAndOnlyActivationFailedShowsTheName) {
    using K = MenuBarErrorKind;
    const std::optional<std::string> work = "Work";
    // Rows that carry "Work" but expect a title without it show that the name is dropped when the
    // title is built. activationFailed is listed twice because it has two wordings, chosen by
    // whether a name is present.
    const std::vector<std::pair<MenuBarError, std::string>> cases = {
        {{K::wouldLeaveZeroDisplays, work}, "That would leave no displays connected"},
        {{K::virtualDisplayFailed, work}, "A display in that group couldn’t be created"},
        {{K::arrangementFailed, work}, "That arrangement couldn’t be applied"},
        {{K::rollbackFailed, work}, "Couldn’t restore the previous arrangement"},
        {{K::engineBusy, work}, "Still switching — try again in a moment"},
        {{K::groupMissing, std::nullopt}, "That group no longer exists"},
        {{K::virtualDisplaysDisabled, work}, "Virtual displays are turned off in Settings"},
        {{K::activationFailed, work}, "Couldn’t switch to “Work”"},
        {{K::activationFailed, std::nullopt}, "Couldn’t switch displays"},
        {{K::configUnreadable, std::nullopt}, "Couldn’t read your groups"},
        {{K::configUnwritable, work}, "Couldn’t save the captured layout"},
    };
    for (const auto& [error, title] : cases) {
        EXPECT_EQ(MenuBarStrings::errorTitle(error).resolved(), title);
    }
    // A name is an argument, never part of the key.
    EXPECT_EQ(MenuBarStrings::errorTitle({K::activationFailed, "100% “R&D”"}).resolved(),
              "Couldn’t switch to “100% “R&D””");
    // The key keeps its %@ placeholder even for a name that ends in a percent sign, so one key
    // serves all group names and the name's own characters are not taken for format syntax.
    EXPECT_EQ(MenuBarStrings::errorTitle({K::activationFailed, "100%"}).key(),
              "Couldn’t switch to “%@”");
}

TEST(MenuBarConfirmation, GivesBothQuestionsOnlyWhenTheSettingAsks) {
    norvane::CoreTypes::AppSettings on;
    on.confirmBeforeSwitch = true;
    // Copied from `on`, so the two settings differ in this one field and nothing else can explain
    // a different answer.
    auto off = on;
    off.confirmBeforeSwitch = false;

    const auto activate = MenuBarIntent::activate("Work \"2\"");
    const auto switchTo = MenuBarConfirmationPolicy::confirmation(activate, on);
    ASSERT_TRUE(switchTo.has_value());
    // The question carries the intent it was built from, which tells a switch from a deactivation
    // and supplies the name for the title.
    EXPECT_EQ(switchTo->intent, activate);
    EXPECT_EQ(switchTo->title().resolved(), "Switch to “Work \"2\"”?");
    EXPECT_EQ(switchTo->message().resolved(),
              "Your displays will be rearranged. Windows may move between them.");
    EXPECT_EQ(switchTo->confirmButton().resolved(), "Switch");
    EXPECT_EQ(switchTo->cancelButton().resolved(), "Cancel");

    const auto deactivate =
        MenuBarConfirmationPolicy::confirmation(MenuBarIntent::deactivateAll(), on);
    ASSERT_TRUE(deactivate.has_value());
    EXPECT_EQ(deactivate->title().resolved(), "Deactivate the current display group?");
    EXPECT_EQ(deactivate->message().resolved(),
              "The group’s displays will be removed and your screens will return to normal.");
    EXPECT_EQ(deactivate->confirmButton().resolved(), "Deactivate");
    EXPECT_EQ(deactivate->cancelButton().resolved(), "Cancel");

    // An empty optional is how the policy says that no question is due; both intents are tried,
    // since each could be given its own rule.
    EXPECT_FALSE(MenuBarConfirmationPolicy::confirmation(activate, off).has_value());
    EXPECT_FALSE(
        MenuBarConfirmationPolicy::confirmation(MenuBarIntent::deactivateAll(), off).has_value());
}

TEST(MenuBarLabelDeriver, FollowsTheSubjectGroupAndSpeaksForIt) {
    const auto work = group("Work", "briefcase");
    const auto unnamed = group("", "house");
    // An empty name still belongs to a real group, so the label must follow it and not fall back
    // to idle.
    const auto on = configWith({work, unnamed}, false, true);
    const auto off = configWith({work, unnamed}, false, false);

    // The tray item shows the symbol, and the rest in its tooltip.
    struct Case {
        const char* name;
        norvane::CoreTypes::Config config;
        GroupEngineState state;
        MenuBarLabel expected;
        std::optional<std::string> text;
        std::string spoken;
        // Puts the visible text before the spoken label, joined by an em dash; with no visible
        // text it is the spoken label alone. For the empty name the text is present but empty, and
        // the tooltip gets no dash. The two spaces in "Norvane,  active" are the ones on either
        // side of the empty name.
        std::string toolTip;
    };
    // In each label the third value follows the show-label setting and the fourth is true only for
    // an active state. A group being validated or rolled back is already the subject, so its
    // symbol appears before the switch has finished. A failed state gives the idle label even when
    // its group is known, and so does an active id that matches no group.
    const std::vector<Case> cases = {
        {"idle", on, GroupEngineState::idle(), MenuBarLabel::idle(), std::nullopt,
         "Norvane, no group active", "Norvane, no group active"},
        {"validating, shown",
         on,
         GroupEngineState::validating(work.id),
         {"briefcase", "Work", true, false},
         "Work",
         "Norvane, switching to Work",
         "Work \u2014 Norvane, switching to Work"},
        {"validating, hidden",
         off,
         GroupEngineState::validating(work.id),
         {"briefcase", "Work", false, false},
         std::nullopt,
         "Norvane, switching to Work",
         "Norvane, switching to Work"},
        {"rolling back",
         on,
         GroupEngineState::rollingBack(work.id),
         {"briefcase", "Work", true, false},
         "Work",
         "Norvane, switching to Work",
         "Work \u2014 Norvane, switching to Work"},
        {"active",
         on,
         GroupEngineState::active(work.id),
         {"briefcase", "Work", true, true},
         "Work",
         "Norvane, Work active",
         "Work \u2014 Norvane, Work active"},
        {"active, hidden",
         off,
         GroupEngineState::active(work.id),
         {"briefcase", "Work", false, true},
         std::nullopt,
         "Norvane, Work active",
         "Norvane, Work active"},
        {"active, deleted group", on, GroupEngineState::active(Uuid::random()),
         MenuBarLabel::idle(), std::nullopt, "Norvane, no group active",
         "Norvane, no group active"},
        {"failed, known group", on, GroupEngineState::failed(work.id, "r"), MenuBarLabel::idle(),
         std::nullopt, "Norvane, no group active", "Norvane, no group active"},
        {"empty name",
         on,
         GroupEngineState::active(unnamed.id),
         {"house", "", true, true},
         std::string(),
         "Norvane,  active",
         "Norvane,  active"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto label = MenuBarLabelDeriver::derive(c.config, c.state);
        EXPECT_EQ(label, c.expected);
        EXPECT_EQ(label.text(), c.text);
        EXPECT_EQ(label.spokenLabel().resolved(), c.spoken);
        EXPECT_EQ(label.toolTip().resolved(), c.toolTip);
    }
    // The rows compare with idle() itself and would pass with another symbol, so the symbol is
    // pinned here.
    EXPECT_EQ(MenuBarLabel::idle().symbol, "display");
}
