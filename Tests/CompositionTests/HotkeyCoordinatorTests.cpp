/*
 * Tests which shortcuts HotkeyCoordinator registers, and which refusals it reports, for groups and
 * for app actions. Most tests use the real registrar and installer over a simulated hot-key
 * centre. The two kinds are synced by separate calls, each replacing its own kind, but they
 * compete for the same combinations, so the kind synced first keeps a contested one. A press goes
 * from the centre to the main queue and from there to a callback, so the queue must be drained
 * first. The last test follows a press on into the task pool.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Automation/Hotkeys/CarbonHotkeyInstaller.hpp"
#include "Automation/Hotkeys/HotkeyRegistrar.hpp"
#include "Composition/Hotkeys/HotkeyCoordinator.hpp"
#include "CompositionTestSupport.hpp"
#include "CoreTypes/Errors/DisplayError.hpp"
#include "CoreTypes/Logging/CaptureSink.hpp"
#include "Platform/Input/SimulatedHotKeyCenter.hpp"

namespace norvane::Composition {
namespace {

using namespace norvane::CoreTypes;
using Platform::HotKeyCenter;
using Platform::SimulatedHotKeyCenter;
using testing::namedGroup;
using testing::settle;
using testing::uuidNumber;

constexpr KeyCombo c1{18, KeyCombo::commandKey};
constexpr KeyCombo c2{19, KeyCombo::commandKey};
constexpr KeyCombo sleepCombo = defaultCombo(HotkeyAction::sleepDisplays);
const Uuid sleepOwner = id(HotkeyAction::sleepDisplays);

/// The real registrar over the simulated hot-key centre.
struct HotkeysTest : ::testing::Test {
    /// The combinations the system holds for this app, in registration order.
    [[nodiscard]] std::vector<KeyCombo> held() const {
        // Read from the centre and not from the coordinator, so a combination that was forgotten
        // but not released still shows.
        std::vector<KeyCombo> combos;
        for (const auto& r : center->registrations()) {
            combos.push_back(KeyCombo{r.keyCode, r.modifiers});
        }
        return combos;
    }
    /// Presses `combo` and runs the handler it posts.
    void press(const KeyCombo& combo) {
        center->press(combo.keyCode, combo.modifiers);
        mainQueue->drain();
    }
    static std::vector<ActionHotkey> sleepAction(std::optional<KeyCombo> combo) {
        // Goes through AppSettings so that the list is built as it is from the user's settings.
        // Without a combination the action has no shortcut.
        AppSettings settings;
        settings.sleepDisplaysHotkey = combo;
        return ActionHotkey::all(settings);
    }

    std::shared_ptr<SimulatedHotKeyCenter> center = std::make_shared<SimulatedHotKeyCenter>();
    std::shared_ptr<ManualMainQueue> mainQueue = std::make_shared<ManualMainQueue>();
    std::shared_ptr<Automation::HotkeyRegistrar> registrar =
        std::make_shared<Automation::HotkeyRegistrar>(
            std::make_shared<Automation::CarbonHotkeyInstaller>(center), mainQueue);
    std::vector<Uuid> activated;
    std::vector<HotkeyAction> performed;
    // Declared last, since it is built from the registrar and its callbacks write to the two lists
    // above.
    HotkeyCoordinator hotkeys{registrar, [this](const Uuid& id) { activated.push_back(id); },
                              [this](HotkeyAction a) { performed.push_back(a); }};
};

TEST_F(HotkeysTest, OfTwoGroupsWithOneShortcutTheFirstHoldsItAndTheSecondIsReportedEachTime) {
    const std::vector<DisplayGroup> groups = {namedGroup(1, "Desk", c1), namedGroup(2, "Sofa", c1)};
    const std::vector<HotkeyConflict> expected = {
        {uuidNumber(2), "Sofa", AutomationError::hotkeyConflict()}};

    EXPECT_EQ(hotkeys.sync(groups), expected);
    // The repeat must report the conflict again although nothing has changed. A caller that
    // replaces its list of conflicts with each result would otherwise lose it.
    EXPECT_EQ(hotkeys.sync(groups), expected);
    EXPECT_EQ(held(), std::vector<KeyCombo>{c1});
    EXPECT_EQ(hotkeys.registeredGroupIDs(), std::set<Uuid>{uuidNumber(1)});

    press(c1);
    EXPECT_EQ(activated, std::vector<Uuid>{uuidNumber(1)});
}

TEST_F(HotkeysTest, AChangedShortcutMovesAndAFailedMoveLeavesTheGroupWithout) {
    hotkeys.sync({namedGroup(1, "Desk", c1)});
    EXPECT_TRUE(hotkeys.sync({namedGroup(1, "Desk", c2)}).empty());
    EXPECT_EQ(held(), std::vector<KeyCombo>{c2});

    // The first move has released c1, so it can now be taken from outside the app. Moving back to
    // it then fails.
    center->takeSystemWide(c1.keyCode, c1.modifiers);
    const auto conflicts = hotkeys.sync({namedGroup(1, "Desk", c1)});
    // The reason carries the system's status, unlike hotkeyConflict, which is for a combination
    // already held within the app. The old shortcut c2 is not restored, so the group ends up with
    // none.
    EXPECT_EQ(conflicts, (std::vector<HotkeyConflict>{{uuidNumber(1), "Desk",
                                                       AutomationError::hotkeyRegistrationFailed(
                                                           HotKeyCenter::hotKeyExistsStatus)}}));
    EXPECT_TRUE(held().empty());
    EXPECT_TRUE(hotkeys.registeredGroupIDs().empty());
}

TEST_F(HotkeysTest, ShortcutsNoLongerWantedAreReleased) {
    const std::vector<std::pair<const char*, std::vector<DisplayGroup>>> rows = {
        {"group deleted", {namedGroup(2, "Sofa", c2)}},
        {"shortcut removed", {namedGroup(1, "Desk"), namedGroup(2, "Sofa", c2)}},
    };
    for (const auto& [name, after] : rows) {
        // Registers both shortcuts again, as the row before has dropped c1.
        hotkeys.sync({namedGroup(1, "Desk", c1), namedGroup(2, "Sofa", c2)});
        EXPECT_TRUE(hotkeys.sync(after).empty()) << name;
        EXPECT_EQ(held(), std::vector<KeyCombo>{c2}) << name;
        EXPECT_EQ(hotkeys.registeredGroupIDs(), std::set<Uuid>{uuidNumber(2)}) << name;
    }
}

TEST_F(HotkeysTest, ASecondSyncWithNothingChangedRegistersNothing) {
    const std::vector<DisplayGroup> groups = {namedGroup(1, "Desk", c1)};
    hotkeys.sync(groups);
    const auto before = center->registrations();

    // The id and the shortcut stay the same, so a new name alone must leave the registrations as
    // they were.
    auto renamed = groups;
    renamed[0].name = "Desk at home";
    EXPECT_TRUE(hotkeys.sync(renamed).empty());
    EXPECT_EQ(center->registrations(), before);
}

TEST_F(HotkeysTest, AtLaunchAGroupWinsTheSleepShortcutAndTheActionIsReported) {
    ScopedLogCapture capture;
    EXPECT_TRUE(hotkeys.sync({namedGroup(1, "Desk", sleepCombo)}).empty());
    // The group was synced first and holds the combination, so the action is the one refused.
    const auto conflicts = hotkeys.sync(sleepAction(sleepCombo));

    ASSERT_EQ(conflicts.size(), 1u);
    // Spelled out instead of taken from sleepOwner, so that a change to the action's fixed id
    // makes the test fail.
    EXPECT_EQ(conflicts[0].ownerID, Uuid::parse("5EE95000-0000-4000-A000-000000000001"));
    EXPECT_EQ(conflicts[0].ownerName, "Sleep all displays");
    EXPECT_EQ(conflicts[0].reason, AutomationError::hotkeyConflict());
    EXPECT_EQ(
        capture->lines(),
        (std::vector<CapturedLine>{
            {"app", LogLevel::error, "hotkey for Sleep all displays refused: hotkeyConflict"}}));
    EXPECT_TRUE(hotkeys.registeredActionCombos().empty());
}

TEST_F(HotkeysTest, AGroupAskingForTheActionsShortcutLaterGetsTheConflict) {
    EXPECT_TRUE(hotkeys.sync(sleepAction(sleepCombo)).empty());
    const auto conflicts = hotkeys.sync({namedGroup(1, "Desk", sleepCombo)});

    EXPECT_EQ(
        conflicts,
        (std::vector<HotkeyConflict>{{uuidNumber(1), "Desk", AutomationError::hotkeyConflict()}}));
    // The press still reaches the action, so the group's refused request has not pushed it out.
    press(sleepCombo);
    EXPECT_EQ(performed, std::vector<HotkeyAction>{HotkeyAction::sleepDisplays});
    EXPECT_TRUE(activated.empty());
}

TEST_F(HotkeysTest, ActionSyncReplacesOnlyTheActionConflictsAfterTheGroupOnes) {
    AppStatus status;
    // Desk gets c1, Sofa is refused because of it, and Bed gets the sleep shortcut. The action
    // synced next is therefore refused as well.
    const auto groupConflicts = hotkeys.sync(
        {namedGroup(1, "Desk", c1), namedGroup(2, "Sofa", c1), namedGroup(3, "Bed", sleepCombo)});
    auto actionConflicts = hotkeys.sync(sleepAction(sleepCombo));
    ASSERT_EQ(actionConflicts.size(), 1u);
    auto all = groupConflicts;
    all.insert(all.end(), actionConflicts.begin(), actionConflicts.end());
    // An action conflict first, as an older list may hold it.
    all.insert(all.begin(), actionConflicts.front());
    // The status now lists the action, Sofa and the action again.
    status.apply(all);

    AppSettings settings;
    // Held by Desk, so the action is refused once more. Both of its old entries make way for one
    // new entry after Sofa's.
    settings.sleepDisplaysHotkey = c1;
    syncActionHotkeys(hotkeys, status, settings);
    EXPECT_EQ(status.hotkeyConflicts.get(),
              (std::vector<HotkeyConflict>{
                  groupConflicts[0],
                  {sleepOwner, "Sleep all displays", AutomationError::hotkeyConflict()}}));

    // No group holds c2, so the action gets it, and Sofa's conflict is the one that remains.
    settings.sleepDisplaysHotkey = c2;
    syncActionHotkeys(hotkeys, status, settings);
    EXPECT_EQ(status.hotkeyConflicts.get(), std::vector<HotkeyConflict>{groupConflicts[0]});
    EXPECT_EQ(hotkeys.registeredActionCombos(),
              (std::map<HotkeyAction, KeyCombo>{{HotkeyAction::sleepDisplays, c2}}));

    settings.sleepDisplaysHotkey.reset();
    syncActionHotkeys(hotkeys, status, settings);
    EXPECT_TRUE(hotkeys.registeredActionCombos().empty());
    // Clearing the setting releases c2 and leaves the combinations of Desk and Bed alone.
    EXPECT_EQ(held(), (std::vector<KeyCombo>{c1, sleepCombo}));
}

TEST_F(HotkeysTest, AfterUnregisteringEverythingASyncRegistersEverythingAgain) {
    const std::vector<DisplayGroup> groups = {namedGroup(1, "Desk", c1), namedGroup(2, "Sofa", c2)};
    hotkeys.sync(groups);
    hotkeys.sync(sleepAction(sleepCombo));

    hotkeys.unregisterAll();
    EXPECT_TRUE(held().empty());
    EXPECT_TRUE(hotkeys.registeredGroupIDs().empty());
    EXPECT_TRUE(hotkeys.registeredActionCombos().empty());

    // If the coordinator still remembered the groups as registered, it would see no change and
    // register nothing. The sleep shortcut stays away because the actions are not synced again.
    EXPECT_TRUE(hotkeys.sync(groups).empty());
    EXPECT_EQ(held(), (std::vector<KeyCombo>{c1, c2}));
}

/// Fails as the sleep tool does when it exits badly.
class RefusingSleeper final : public DisplaySleeping {
public:
    void sleepDisplays() override {
        // Counted before the throw, so the attempt is recorded although it fails.
        ++calls;
        throw DisplayError::displaySleepFailed("/usr/bin/pmset exited 1");
    }
    // Atomic because the pool's thread counts and the test's thread reads.
    std::atomic<int> calls{0};
};

TEST(SleepAction, TheSleepShortcutSleepsOnThePoolAndARefusalIsLogged) {
    auto center = std::make_shared<SimulatedHotKeyCenter>();
    auto mainQueue = std::make_shared<ManualMainQueue>();
    auto sleeper = std::make_shared<RefusingSleeper>();
    TaskPool pool(1);
    auto hotkeys = makeHotkeys(
        center, mainQueue, [](const Uuid&) {}, sleeper, pool);
    // Default settings include the sleep shortcut, so this registers sleepCombo.
    hotkeys->sync(ActionHotkey::all(AppSettings{}));

    ScopedLogCapture capture;
    center->press(sleepCombo.keyCode, sleepCombo.modifiers);
    // The press posts to the main queue, and the handler there hands the sleeping to the pool, so
    // both have to finish before the count and the log are read.
    settle(*mainQueue, pool);

    EXPECT_EQ(sleeper->calls.load(), 1);
    EXPECT_EQ(
        capture->lines(),
        (std::vector<CapturedLine>{
            {"app", LogLevel::error,
             R"(displays refused to sleep: displaySleepFailed(reason: "/usr/bin/pmset exited 1"))"}}));
    // Releases the shortcut while the centre, the queue and the pool all still exist.
    hotkeys->unregisterAll();
}

}  // namespace
}  // namespace norvane::Composition
