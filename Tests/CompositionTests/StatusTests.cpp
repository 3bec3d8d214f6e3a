/*
 * Checks how the app's problems are stored and how they become rows of text. AppStatus holds
 * observable values, which apply fills from a settings change, a list of hotkey conflicts or a
 * launch report. SettingsProblemList turns that state and a separate save failure into ordered
 * items, and SettingsProblemCopy turns an item into its message. The tests follow that path in the
 * same order, and table rows that need a status build their own, so no row sees what another left
 * behind.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Composition/Status/AppStatus.hpp"
#include "Composition/Status/SettingsProblems.hpp"
#include "CompositionTestSupport.hpp"
#include "CoreTypes/Text/Localization.hpp"

namespace norvane::Composition {
namespace {

using namespace norvane::CoreTypes;
using Automation::BrightnessInterceptionOutcome;
using testing::uuidNumber;
using Problem = SettingsEffectProblem;

const Problem loginItemProblem =
    Problem::launchAtLoginFailed(AutomationError::launchAtLoginFailed("no"));
// Same kind as the problem above but with another message, so a test can tell a replaced problem
// from one that was kept.
const Problem newLoginItemProblem =
    Problem::launchAtLoginFailed(AutomationError::launchAtLoginFailed("still no"));
const Problem serviceProblem =
    Problem::loginWindowServiceFailed(AutomationError::loginWindowServiceFailed("unsigned"));
const Problem permissionProblem = Problem::brightnessInterceptionUnavailable(
    BrightnessInterceptionOutcome::accessibilityPermissionMissing);
// Shares its kind with permissionProblem and differs only in the outcome, so a change to
// brightness interception must replace either one with the other.
const Problem tapProblem =
    Problem::brightnessInterceptionUnavailable(BrightnessInterceptionOutcome::eventTapUnavailable);

HotkeyConflict conflict(std::uint8_t n, std::string name) {
    return HotkeyConflict{uuidNumber(n), std::move(name), AutomationError::hotkeyConflict()};
}

// Both sides start from the default settings, so they differ just in what edit touches. Setting a
// field to its default would therefore count as no change. The parameter is a plain function
// pointer, so a lambda passed here cannot capture.
SettingsChange changing(void (*edit)(AppSettings&)) {
    AppSettings next;
    edit(next);
    return SettingsChange{AppSettings{}, next};
}

TEST(AppStatus, TheProblemsOfAChangeReplaceOnlyTheKindsItChanged) {
    struct Row {
        const char* name;
        std::vector<Problem> before;
        SettingsChange change;
        std::vector<Problem> problems;
        std::vector<Problem> after;
    };
    // Problems of the changed kind are dropped, the others keep their order, and the new ones go
    // at the end. In "consent changed", service, login item, tap becomes login item, tap, service:
    // the service problem is equal before and after, yet it moves to the end. In "unrelated", no
    // problem belongs to the changed setting, so the list stays as it was.
    const Row rows[] = {
        {"login item again",
         {loginItemProblem, serviceProblem},
         changing([](AppSettings& s) { s.launchAtLogin = true; }),
         {newLoginItemProblem},
         {serviceProblem, newLoginItemProblem}},
        {"login item fixed",
         {loginItemProblem, tapProblem},
         changing([](AppSettings& s) { s.launchAtLogin = true; }),
         {},
         {tapProblem}},
        {"consent changed",
         {serviceProblem, loginItemProblem, tapProblem},
         changing([](AppSettings& s) { s.loginWindowService = LoginWindowServiceConsent::wanted; }),
         {serviceProblem},
         {loginItemProblem, tapProblem, serviceProblem}},
        {"brightness keys",
         {permissionProblem, loginItemProblem},
         changing([](AppSettings& s) { s.interceptBrightnessKeys = true; }),
         {tapProblem},
         {loginItemProblem, tapProblem}},
        {"unrelated",
         {loginItemProblem, serviceProblem},
         changing([](AppSettings& s) { s.showMenuBarLabel = true; }),
         {},
         {loginItemProblem, serviceProblem}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AppStatus status;
        status.effectProblems.set(row.before);
        int notifications = 0;
        // Observing begins after the starting problems are set, so the count covers apply alone.
        const auto seen = status.effectProblems.observe([&](const auto&) { ++notifications; });

        status.apply(row.problems, row.change);

        EXPECT_EQ(status.effectProblems.get(), row.after);
        // Two notices leave room for removing the old problems and adding the new ones in separate
        // steps. A list that ends up equal must cause none, not even a passing one.
        EXPECT_LE(notifications, 2);
        if (row.after == row.before) {
            EXPECT_EQ(notifications, 0);
        }
    }
}

TEST(AppStatus, NotifiesOnlyOfValuesThatDiffer) {
    AppStatus status;
    std::vector<std::string> seen;
    const auto a =
        status.hotkeyConflicts.observe([&](const auto&) { seen.push_back("conflicts"); });
    // Reading the reason without a check works because this observer runs just for the unavailable
    // values set below. A callback with the starting value, which is available, would have no
    // reason to read.
    const auto b = status.virtualDisplayAvailability.observe(
        [&](const VirtualDisplayAvailability& v) { seen.push_back(*v.reason()); });

    status.apply(std::vector<HotkeyConflict>{conflict(1, "Desk")});
    // An equal list built afresh: the comparison is by value, so this call adds nothing to seen.
    status.apply(std::vector<HotkeyConflict>{conflict(1, "Desk")});
    status.virtualDisplayAvailability.set(VirtualDisplayAvailability::unavailable("old system"));
    status.virtualDisplayAvailability.set(VirtualDisplayAvailability::unavailable("old system"));
    status.virtualDisplayAvailability.set(VirtualDisplayAvailability::unavailable("no classes"));

    // Five writes give three entries, since the second of each equal pair is silent. The list has
    // no earlier entries, so observe does not report the value already held.
    EXPECT_EQ(seen, (std::vector<std::string>{"conflicts", "old system", "no classes"}));
}

TEST(AppStatus, TakesThreeFieldsOfTheLaunchReport) {
    LaunchReport report;
    // Neither this count nor the activated group below has a counterpart among the values checked
    // on the status. They are filled in to show that apply accepts a full report.
    report.orphansReleased = 3;
    report.effectProblems = {loginItemProblem};
    report.hotkeyConflicts = {conflict(1, "Desk"), conflict(2, "Sofa")};
    report.activatedGroupID = uuidNumber(1);
    report.cliServerStarted = true;

    AppStatus status;
    status.apply(report);

    EXPECT_EQ(status.effectProblems.get(), report.effectProblems);
    EXPECT_EQ(status.hotkeyConflicts.get(), report.hotkeyConflicts);
    EXPECT_TRUE(status.isCLIAvailable.get());
    // The report says nothing about virtual displays, so the status keeps its starting value,
    // which is available.
    EXPECT_TRUE(status.virtualDisplayAvailability.get().isAvailable());
}

// Comparing IDs checks which rows appear and in what order, and leaves their wording to the test
// of the messages.
std::vector<std::string> idsOf(const std::vector<SettingsProblemItem>& items) {
    std::vector<std::string> ids;
    for (const auto& item : items) {
        ids.push_back(item.id());
    }
    return ids;
}

TEST(SettingsProblems, RowsComeInTheirFixedOrder) {
    struct Row {
        const char* name;
        std::vector<Problem> problems;
        std::vector<HotkeyConflict> conflicts;
        bool cli;
        std::optional<std::string> unavailable;
        std::optional<SettingsFailure> failure;
        std::vector<std::string> ids;
    };
    // A save failure comes first, then the effect problems, the hotkey conflicts, virtual displays
    // and the command line. Within a group the given order is kept, not sorted: "everything"
    // passes Sofa before Desk and expects hotkey-Sofa before hotkey-Desk. An interception outcome
    // of started is no problem and yields no row.
    const Row rows[] = {
        {"fresh", {}, {}, true, {}, {}, {}},
        {"save failure, no socket",
         {},
         {},
         false,
         {},
         SettingsFailure("writeFailed(reason: \"x\")"),
         {"settingsWrite", "cli"}},
        {"interception started",
         {Problem::brightnessInterceptionUnavailable(BrightnessInterceptionOutcome::started)},
         {},
         true,
         {},
         {},
         {}},
        {"everything",
         {serviceProblem, permissionProblem, loginItemProblem, tapProblem},
         {conflict(2, "Sofa"), conflict(1, "Desk")},
         false,
         "too old",
         SettingsFailure("e"),
         {"settingsWrite", "loginWindowService", "brightnessPermission", "launchAtLogin",
          "brightnessTap", "hotkey-Sofa", "hotkey-Desk", "virtualDisplays", "cli"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AppStatus status;
        status.effectProblems.set(row.problems);
        status.hotkeyConflicts.set(row.conflicts);
        status.isCLIAvailable.set(row.cli);
        // Without a reason the status is left at its available default, which adds no row.
        if (row.unavailable) {
            status.virtualDisplayAvailability.set(
                VirtualDisplayAvailability::unavailable(*row.unavailable));
        }
        // The save failure is passed beside the status because AppStatus does not hold it.
        EXPECT_EQ(idsOf(SettingsProblemList::items(status, row.failure)), row.ids);
    }
}

TEST(SettingsProblems, EachRowHasItsText) {
    using Item = SettingsProblemItem;
    // The first three items carry text that is inserted into their message; the other five have a
    // fixed one. So the reason inside a launch-at-login failure does not reach the reader.
    const std::pair<Item, std::string> rows[] = {
        {Item(Item::HotkeyConflict{"Sleep all displays"}),
         "Another app already uses the shortcut for Sleep all displays."},
        {Item(Item::VirtualDisplaysUnavailable{"needs macOS 14"}),
         "Virtual displays are unavailable on this Mac: needs macOS 14"},
        {Item(Item::SettingsNotSaved{R"(writeFailed(reason: "disk full"))"}),
         R"(That setting could not be saved: writeFailed(reason: "disk full"))"},
        {Item(Item::LaunchAtLoginFailed{}), "macOS refused to open Norvane at login."},
        {Item(Item::LoginWindowServiceFailed{}),
         "macOS would not set up the background service. Look for Norvane under Login Items in "
         "System Settings; a build that is not signed for distribution cannot register one at "
         "all."},
        {Item(Item::BrightnessNeedsPermission{}),
         "Brightness keys need accessibility permission in System Settings \u203A Privacy & "
         "Security."},
        {Item(Item::BrightnessTapUnavailable{}),
         "The brightness keys could not be intercepted on this Mac."},
        {Item(Item::CLIUnavailable{}), "nvctl cannot reach the app: its socket is in use."},
    };
    for (const auto& [item, text] : rows) {
        EXPECT_EQ(SettingsProblemCopy::message(item).resolved(), text) << item.id();
    }

    // The inserted text is an argument of the looked-up text.
    const ScopedLocalizationTable german(
        LocalizationTable{{"Another app already uses the shortcut for %@.",
                           "Eine andere App verwendet bereits den Kurzbefehl für %@."}});
    // Were the name inserted before the lookup, the key would end in "Desk." and miss the table's
    // %@ entry, and the English text would come back.
    EXPECT_EQ(SettingsProblemCopy::message(Item(Item::HotkeyConflict{"Desk"})).resolved(),
              "Eine andere App verwendet bereits den Kurzbefehl für Desk.");
}

}  // namespace
}  // namespace norvane::Composition
