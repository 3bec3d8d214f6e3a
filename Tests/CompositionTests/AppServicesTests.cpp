// The composition root over the real services on the default simulated
// machine: what building it leaves alone, the start, the reloads after
// outside changes, the settings handler and the stop.

#include <gtest/gtest.h>

#include <zip.h>

#include <algorithm>
#include <fstream>
#include <map>

#include "AppHarness.hpp"
#include "Composition/AppDelegate.hpp"
#include "CompositionTestSupport.hpp"
#include "CoreTypes/Logging/CaptureSink.hpp"
#include "ExtraDocks/Panel/DockItemActionHandler.hpp"
#include "Persistence/Cloud/CloudConfigStore.hpp"
#include "Platform/KeyValueStore/FileKeyValueStore.hpp"
#include "Platform/KeyValueStore/KeyValueStoreDescription.hpp"
#include "Updates/UpdateProviders.hpp"

namespace norvane::Composition {
namespace {

using namespace norvane::CoreTypes;
using namespace testing;
namespace fs = std::filesystem;

// The two shortcuts differ only in their key code, so a test can move a group from one to the
// other and tell from the key code alone which of them is registered.
constexpr KeyCombo kServicesComboA{18, KeyCombo::commandKey};
constexpr KeyCombo kServicesComboB{19, KeyCombo::commandKey};

/// A group of the machine's own displays only.
std::vector<std::string> menuGroups(const AppServices& services) {
    // The names are collected in the order the menu holds them, and callers compare whole vectors,
    // so a reordered or doubled group fails a test just as a missing one does.
    std::vector<std::string> names;
    for (const auto& item : services.menuBar()->content.get().groups) {
        names.push_back(item.name);
    }
    return names;
}

// Reads the raw bytes instead of a parsed config, so even a rewrite that leaves the same settings
// but other formatting shows up. A file that cannot be opened gives an empty string.
std::string configFileBytes() {
    std::ifstream in(AppHarness::supportDirectory() / "config.json", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Lists what the editor itself holds, which is filled by its own load. Compared with the menu's
// list, it shows which of the two followed a change of the file.
std::vector<std::string> editorGroups(const AppServices& services) {
    std::vector<std::string> names;
    for (const auto& group : services.groupDetail()->groups()) {
        names.push_back(group.name);
    }
    return names;
}

// Inheriting the harness gives each TEST_F a harness of its own, whose members are used without a
// prefix. Tests that loop over cases create a local harness per case instead, so no case starts
// from the state another one left.
struct AppServicesTest : ::testing::Test, AppHarness {};

TEST_F(AppServicesTest, BuildingOpensNoSocketChangesNoDisplayAndStartsNoTask) {
    // Group A is marked for launch, so an activation made too early would have something to do.
    // With an empty config the checks on the displays and on the engine could pass for want of any
    // work.
    writeConfig(configOf({physicalGroup(1, "A", true)}));
    const auto displaysBefore = machine->displays()->displays();

    build();
    // Anything the build might have handed to the pool gets to finish first; otherwise a late task
    // could act after the checks below had already passed.
    pool.waitIdle();

    EXPECT_FALSE(fs::exists(Automation::CLISocket::defaultURL()));
    EXPECT_EQ(machine->displays()->displays(), displaysBefore);
    EXPECT_EQ(mainQueue->posted(), 0U);
    EXPECT_TRUE(machine->hotKeys()->registrations().empty());
    EXPECT_EQ(services->engine()->currentState(), GroupEngineState::idle());
}

TEST_F(AppServicesTest, StartRunsItsStepsInOrderThenServesTheSocket) {
    Config config = configOf({physicalGroup(1, "A", true), physicalGroup(2, "B")});
    // The start asks only about what has not been asked yet. This value is what brings the last
    // event in the list below, and the answer to it is what the stored config is checked for at
    // the end.
    config.settings.loginWindowService = LoginWindowServiceConsent::notAsked;
    writeConfig(config);
    build();

    start();

    // The whole list is compared, so a step that is missing, repeated, added or moved fails here.
    EXPECT_EQ(events, (std::vector<std::string>{"launch", "status", "menu", "recorder", "docks",
                                                "session", "modeProtection", "watcher",
                                                "cloudSync", "updates", "offers",
                                                "offer loginWindowService"}));
    EXPECT_EQ(services->engine()->currentState(), GroupEngineState::active(uuidNumber(1)));
    EXPECT_TRUE(services->status()->isCLIAvailable.get());
    EXPECT_TRUE(services->status()->effectProblems.get().empty());
    // The request goes through the socket and the reply is searched as plain text, so the needles
    // below depend on JSON written without a space after the colon.
    const std::string reply = ask(R"({"status":{}})");
    EXPECT_NE(reply.find(R"("activeGroupName":"A")"), std::string::npos) << reply;
    EXPECT_NE(reply.find(R"("appVersion":"1.2.3")"), std::string::npos) << reply;
    // Answered "Not Now": saved, and not asked again.
    EXPECT_EQ(storedConfig().settings.loginWindowService, LoginWindowServiceConsent::declined);
}

TEST_F(AppServicesTest, TheLaunchGroupIsRecordedSoACaptureGoesIntoIt) {
    const DisplayGroup b = physicalGroup(2, "B");
    // The file records B as active while A is marked for launch. The mark wins, so the record has
    // to turn from B to A before the capture is asked for.
    writeConfig(configOf({physicalGroup(1, "A", true), b}, b.id));
    build();
    start();

    EXPECT_TRUE(runUntil([&] { return storedConfig().activeGroupID == uuidNumber(1); }));
    const std::string reply = ask(R"({"capture":{}})");
    EXPECT_NE(reply.find("captured into A"), std::string::npos) << reply;
    const Config stored = storedConfig();
    ASSERT_EQ(stored.groups.size(), 2U);
    // B is compared as a whole: had the capture followed the old record, it would have gone into
    // this group and changed it.
    EXPECT_EQ(stored.groups[1], b);
}

// Another program writes config.json recording another group than the engine
// is in (an editor saving an older buffer, a file-sync tool carrying another
// home's file): the reload writes nothing over it, so two apps sharing the
// file settle. A capture without a name then goes into the group the
// displays are in and records it, with the rest of the edit kept.
TEST_F(AppServicesTest, AnOutsideRecordIsNotWrittenOverAndACaptureWithoutANameRecordsItsGroup) {
    const DisplayGroup b = physicalGroup(2, "B");
    writeConfig(configOf({physicalGroup(1, "A", true), b}));
    build();
    start();
    // The start's own record has to be in the file before the outside edit is made. Written later,
    // it would land on top of that edit, and the byte comparison below would fail for the wrong
    // reason.
    ASSERT_TRUE(runUntil([&] { return storedConfig().activeGroupID == uuidNumber(1); }));

    Config outside = storedConfig();
    outside.activeGroupID = b.id;
    outside.groups.push_back(physicalGroup(3, "C"));
    writeConfig(outside);
    // Taken after the outside write and before the reload, so any difference found later comes
    // from the app.
    const std::string written = configFileBytes();
    services->groupsDidChange();
    settle();
    EXPECT_EQ(configFileBytes(), written) << "an outside write is answered with no write";

    const std::string reply = ask(R"({"capture":{}})");
    EXPECT_NE(reply.find("captured into A"), std::string::npos) << reply;
    const Config stored = storedConfig();
    EXPECT_EQ(stored.activeGroupID, uuidNumber(1));
    // The app started with two groups and C came only with the outside edit, so a count of three
    // shows that the capture was saved into the file as it stands now and not into the config
    // known at the start.
    ASSERT_EQ(stored.groups.size(), 3U) << "the rest of the edit stays";
    EXPECT_EQ(stored.groups[1], b);
}

// The capture's own record is known to the recorder: a change of the
// engine's state that follows it at once, before the reload of the file
// could tell the recorder what the capture wrote, is still recorded, and the
// next launch restores what the displays are in.
TEST_F(AppServicesTest, AStateRightAfterACaptureWithoutANameIsRecorded) {
    const DisplayGroup b = physicalGroup(2, "B");
    struct Case {
        const char* what;
        std::optional<Uuid> outside;  // what another program recorded
        std::string request;
        std::string reply;
        // The group expected both in the engine and in the file once all is quiet; empty when no
        // group is active.
        std::optional<Uuid> recorded;
    };
    // In both cases the final state equals what the other program had recorded. A recorder that
    // still believed the outside value, say B, would see the switch to B as already recorded and
    // write nothing, and the file would keep the A that the capture put there.
    const std::vector<Case> cases = {
        {"turned off, where the other program recorded none", std::nullopt,
         R"({"deactivate":{}})", "deactivated", std::nullopt},
        {"a switch to the group the other program recorded", b.id,
         R"({"activate":{"group":"B"}})", "activated B", b.id},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AppHarness h;
        h.writeConfig(configOf({physicalGroup(1, "A", true), b}));
        h.build();
        h.start();
        ASSERT_TRUE(h.runUntil([&] { return h.storedConfig().activeGroupID == uuidNumber(1); }));
        Config outside = h.storedConfig();
        outside.activeGroupID = c.outside;
        h.writeConfig(outside);
        h.services->groupsDidChange();
        h.settle();

        // This must succeed for the case to mean anything, since it is the capture that puts A
        // over the outside record.
        const std::string captured = h.ask(R"({"capture":{}})");
        ASSERT_NE(captured.find("captured into A"), std::string::npos) << captured;
        // There is no settling between the capture and this request. A pause would let the reload
        // tell the recorder what the capture wrote, and the situation under test would be gone.
        const std::string reply = h.ask(c.request);
        ASSERT_NE(reply.find(c.reply), std::string::npos) << reply;
        // The recorder hears of the engine's states on a thread of its own:
        // the record is awaited, then checked once everything is quiet.
        EXPECT_TRUE(h.runUntil([&] { return h.storedConfig().activeGroupID == c.recorded; }));
        h.settle();
        EXPECT_EQ(h.services->engine()->currentState().activeGroupID(), c.recorded);
        EXPECT_EQ(h.storedConfig().activeGroupID, c.recorded);
    }
}

TEST_F(AppServicesTest, SessionChangesReachTheEngineInTheOrderReported) {
    writeConfig(configOf({}));
    build();
    start();
    // Opened only after the start, so the lines compared below come from the two session changes
    // alone.
    ScopedLogCapture capture;

    // Both changes are reported back to back, without settling in between, so the second may
    // arrive before the first is dealt with. Comparing the complete list of engine lines then
    // catches a swapped, lost or merged change.
    machine->workspace()->setSessionActive(false);
    machine->workspace()->setSessionActive(true);
    settle();

    EXPECT_EQ(capture->lines("engine"),
              (std::vector<CapturedLine>{
                  {"engine", LogLevel::defaultLevel,
                   "user session resigned active; display observers suspended"},
                  {"engine", LogLevel::defaultLevel,
                   "user session became active; display observers resumed"}}));
}

// A URL the app is given as it starts names the group the person wants: it
// runs once the launch group's activation is over, whether that succeeded,
// failed or had nothing to do, and it is neither refused as busy nor undone.
TEST(AppServicesLaunchURLs, AURLGivenAtLaunchRunsOnceTheLaunchGroupsActivationIsOver) {
    DisplayGroup withVirtualDisplay = namedGroup(1, "A");
    VirtualDisplaySpec spec;
    spec.id = uuidNumber(9);
    spec.name = "Side";
    spec.pixelWidth = 1920;
    spec.pixelHeight = 1080;
    spec.refreshRate = 60;
    withVirtualDisplay.displays = {spec};
    Config failing = configOf({withVirtualDisplay, physicalGroup(2, "B")}, uuidNumber(1));
    // Group A needs a virtual display while the setting turns these off, which is what makes its
    // activation at launch fail. B has no virtual display in it, so the switch asked for by the
    // URL can still succeed.
    failing.settings.virtualDisplaysEnabled = false;
    struct Case {
        const char* name;
        Config config;
        /// What the launch logs of its group, before the URL's switch.
        const char* launchLine;
    };
    const std::vector<Case> cases = {
        {"the last active group restored",
         configOf({physicalGroup(1, "A"), physicalGroup(2, "B")}, uuidNumber(1)),
         "activated A at launch"},
        {"a group marked for launch",
         configOf({physicalGroup(1, "A", true), physicalGroup(2, "B")}), "activated A at launch"},
        {"no launch group", configOf({physicalGroup(1, "A"), physicalGroup(2, "B")}),
         "launch sequence complete"},
        {"a launch activation that fails", failing, "launch activation of A failed: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppHarness h;
        h.writeConfig(c.config);
        h.build();
        AppDelegate delegate(h.services, h.mainQueue, CoreTypes::poolExecutor(h.pool));
        ScopedLogCapture capture;

        delegate.applicationDidFinishLaunching();
        // The URL is handed over directly after the launch call, when the launch group's
        // activation need not be over. Waiting here first would turn this into an ordinary later
        // switch.
        delegate.open({"norvane://activate?group=B"});
        // The launch's line and the URL's outcome, in the order they came.
        std::vector<std::string> seen;
        // The predicate may run many times, and each run rebuilds the list from the whole log.
        // Without the clear, lines found by an earlier run would be counted again and the size
        // would pass two.
        ASSERT_TRUE(h.runUntil([&] {
            seen.clear();
            for (const auto& message : capture->messages()) {
                if (message.starts_with("URL command") || message.starts_with(c.launchLine)) {
                    seen.push_back(message);
                }
            }
            return seen.size() == 2;
        }));
        EXPECT_TRUE(seen[0].starts_with(c.launchLine)) << seen[0];
        EXPECT_EQ(seen[1], "URL command: activated B");
        h.settle();
        // Checked after settling, so a launch activation that finished late and put A back would
        // be seen.
        EXPECT_EQ(h.services->engine()->currentState(), GroupEngineState::active(uuidNumber(2)));
        // The delegate is told of the quit while the harness it works on still exists; both go
        // away at the end of this iteration.
        delegate.applicationWillTerminate();
    }
}

TEST(AppServicesOutsideChanges, ReloadWhatFollowsTheFileOnlyWhenItCanBeRead) {
    DisplayGroup a = physicalGroup(1, "A", true);
    a.hotkey = kServicesComboA;
    // Stands for an edit the reload hands to the engine's protection.
    const DisplayRef builtIn = DisplayRef::physical("protected-marker");
    // One outside change and what should follow from it. The reloaded flag says whether the editor
    // takes over the new content, and the refreshed flag whether the engine's running session
    // received the edited group.
    struct Row {
        const char* name;
        std::function<void(AppHarness&)> change;
        bool reloaded;
        std::vector<std::string> menu;
        std::set<Uuid> shortcuts;
        bool refreshed;
    };
    // Builds a change that writes A with the marker, followed by B, with A as the active group,
    // after the row's own edit was applied. The edit is captured by copy because the returned
    // function runs long after this call has ended. Erasing the first group, for instance, leaves
    // B alone and an active record that names a group no longer in the file.
    const auto rewrite = [a, builtIn](std::function<void(Config&)> edit) {
        return [a, builtIn, edit](AppHarness& h) {
            DisplayGroup edited = a;
            edited.protectedDisplays = {builtIn};
            Config config = configOf({edited, physicalGroup(2, "B")}, a.id);
            edit(config);
            h.writeConfig(config);
        };
    };
    const std::vector<Row> rows{
        {"an edit of the active group", rewrite([](Config&) {}), true, {"A", "B"}, {a.id}, true},
        {"a file of a newer schema",
         [](AppHarness&) {
             // The temporary stream closes at the end of the statement, so the text is in the file
             // before its bytes are read and the reload begins.
             std::ofstream(AppHarness::supportDirectory() / "config.json") << R"({"schemaVersion":99})";
         },
         false, {"A"}, {a.id}, false},
        {"a damaged file without a backup",
         [](AppHarness&) {
             // The backup goes first, leaving the damaged file nothing to be restored from.
             // Removing a file that does not exist is no error, so this works whether or not a
             // backup was made.
             fs::remove(AppHarness::supportDirectory() / "config.json.bak");
             std::ofstream(AppHarness::supportDirectory() / "config.json") << "{damaged";
         },
         true, {}, {}, false},
        {"the active group deleted by hand",
         rewrite([](Config& c) { c.groups.erase(c.groups.begin()); }), true, {"B"}, {}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        AppHarness h;
        // The app starts with A alone and without the marker, so B in the menu or the marker in
        // the session can only have come from the row's change.
        h.writeConfig(configOf({a}));
        h.build();
        h.start();
        // The editor is loaded beforehand, so it has a list of its own that either follows the
        // reload or stays at A.
        h.services->groupDetail()->load();
        ScopedLogCapture capture;

        row.change(h);
        const std::string written = configFileBytes();
        h.services->groupsDidChange();
        h.settle();
        // An outside change is never answered with a write.
        EXPECT_EQ(configFileBytes(), written) << "nothing written over the file";

        EXPECT_EQ(editorGroups(*h.services), row.reloaded ? row.menu : std::vector<std::string>{"A"});
        if (!row.reloaded) {
            EXPECT_FALSE(h.services->groupDetail()->alert()) << "the editor read nothing";
        }
        EXPECT_EQ(menuGroups(*h.services), row.menu);
        EXPECT_EQ(h.services->hotkeys()->registeredGroupIDs(), row.shortcuts);
        const auto session = h.services->engine()->session();
        // A session group is required in every row: even when A has vanished from the file, or the
        // file is damaged, the engine stays in the group the displays are in.
        ASSERT_TRUE(session.group);
        // The marker reaches the session only where the active group is still in the file that was
        // read. With A deleted or the file unreadable, the session keeps its earlier copy, which
        // lacks the marker.
        EXPECT_EQ(session.group->protectedDisplays.contains(builtIn), row.refreshed);
        if (!row.reloaded) {
            EXPECT_TRUE(capture->lines("app").empty());
        }
    }
}

TEST_F(AppServicesTest, AnOutsideWriteReloadsACleanEditorOnly) {
    writeConfig(configOf({physicalGroup(1, "A")}));
    build();
    start();
    auto& editor = *services->groupDetail();
    editor.load();
    // Selecting a group opens a draft, but a draft without changes is still clean and must not
    // hold back the reload that follows.
    editor.selectGroup(uuidNumber(1));
    ASSERT_TRUE(editor.draft());

    writeConfig(configOf({physicalGroup(1, "A"), physicalGroup(2, "B")}));
    // The lists are checked directly after this call, without settling, so menu and editor are
    // expected to be up to date when it returns.
    services->groupsDidChange();
    EXPECT_EQ(editorGroups(*services), (std::vector<std::string>{"A", "B"}));

    // From here on the draft has a change in it. The next reload must bring C into the menu while
    // the editor stays with its two groups.
    editor.setSymbol("house");
    ASSERT_TRUE(editor.isDirty());
    writeConfig(configOf({physicalGroup(1, "A"), physicalGroup(2, "B"), physicalGroup(3, "C")}));
    services->groupsDidChange();
    EXPECT_EQ(menuGroups(*services), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(editorGroups(*services), (std::vector<std::string>{"A", "B"}))
        << "a reload would drop the unsaved edit";
    EXPECT_EQ(editor.draft()->symbol, "house");
}

TEST_F(AppServicesTest, TheMenusDisplayGroupsShowsTheRootsEditorAndItsSaveReloadsTheMenuOnce) {
    writeConfig(configOf({physicalGroup(1, "A")}));
    std::vector<std::shared_ptr<FeatureGroupDetail::GroupDetailViewModel>> shownModels;
    auto ui = userInterface();
    // Stands in for the real window content: it notes which model it was given and returns no
    // widget, so the test can check the wiring without building any interface.
    ui.groupsContent = [&](const auto& model, const auto& catalog, const auto& displays) {
        EXPECT_TRUE(catalog);
        EXPECT_TRUE(displays);
        shownModels.push_back(model);
        return static_cast<QWidget*>(nullptr);
    };
    // The root is made by hand here because the changed interface has to be passed in when it is
    // created.
    services = AppServices::make(environment(), std::move(ui));
    start();
    auto& editor = *services->groupDetail();
    int hooks = 0;
    // The hook already installed is copied in the capture, before the assignment replaces it, so
    // the wrapper counts and then calls the original. Reading the member inside the body instead
    // would make the wrapper call itself without end.
    editor.onGroupsChanged = [&hooks, hook = editor.onGroupsChanged] {
        ++hooks;
        hook();
    };

    services->menuBar()->openGroups();
    ASSERT_EQ(windows->shown.back(), "groups");
    ASSERT_TRUE(windows->groupsContent);
    // The window was handed a function that makes its content, not the content itself; calling it
    // is what makes the recorder above run.
    windows->groupsContent();
    ASSERT_EQ(shownModels.size(), 1U);
    // Two shared pointers are equal only when they point to the same object, so an editor made
    // afresh for the window would fail here even with the same groups in it.
    EXPECT_EQ(shownModels[0], services->groupDetail());

    editor.load();
    editor.selectGroup(uuidNumber(1));
    editor.renameDraft("Renamed");
    editor.saveDraft();
    settle();

    // Counted after settling, so a second reload brought on late by the same save would show up as
    // well.
    EXPECT_EQ(hooks, 1);
    EXPECT_EQ(menuGroups(*services), (std::vector<std::string>{"Renamed"}));
    EXPECT_FALSE(editor.isDirty());
}

TEST(CaptureHandler, AFailedSaveLeavesTheFileAndLogsOneLine) {
    auto store = std::make_shared<MemoryStore>();
    store->stored = configOf({namedGroup(1, "A")});
    const Config before = store->stored;
    store->saveError = PersistenceError::writeFailed("disk full");
    const auto handler = makeCaptureHandler(store, SystemWallClock::shared());
    ScopedLogCapture capture;

    DisplayGroup captured = namedGroup(1, "A");
    captured.includePhysicalDisplays = true;
    // The call stands without a guard, so an error escaping from the handler would fail the test;
    // a failed save has to end in the log line and nowhere else.
    handler(captured);

    EXPECT_EQ(store->stored, before);
    EXPECT_EQ(capture->lines("app"),
              (std::vector<CapturedLine>{
                  {"app", LogLevel::error,
                   R"(auto-capture could not be saved: writeFailed(reason: "disk full"))"}}));
}

TEST_F(AppServicesTest, OnlyAChangedSleepShortcutSyncsTheActionShortcutsAgain) {
    DisplayGroup a = physicalGroup(1, "A");
    a.hotkey = kServicesComboA;
    writeConfig(configOf({a}));
    build();
    start();
    // Called on the spot, this keeps the group's registration as the machine recorded it. Its
    // modifiers serve the later lookups, which take them in the machine's form. The empty result
    // is spelled out with its type because both returns must yield the same one.
    const auto groupRegistration = [&] {
        for (const auto& r : machine->hotKeys()->registrations()) {
            if (r.keyCode == kServicesComboA.keyCode || r.keyCode == kServicesComboB.keyCode) {
                return std::optional(r);
            }
        }
        return std::optional<Platform::SimulatedHotKeyCenter::Registration>();
    }();
    // The file changes behind the app's back; the settings handler must not
    // pick up the groups' shortcuts.
    a.hotkey = kServicesComboB;
    writeConfig(configOf({a}));
    // A key code other than the two group shortcuts', so registering it cannot satisfy or upset
    // the checks on those.
    const KeyCombo sleep{20, KeyCombo::commandKey | KeyCombo::shiftKey};

    services->settings()->set(&AppSettings::sleepDisplaysHotkey, std::optional(sleep));
    settle();

    EXPECT_EQ(services->hotkeys()->registeredActionCombos().at(HotkeyAction::sleepDisplays),
              sleep);
    ASSERT_TRUE(groupRegistration);
    // The old group shortcut must still be held and the new one free. A handler that synced the
    // groups too would have read the changed file and turned both results round.
    EXPECT_TRUE(machine->hotKeys()->isTaken(kServicesComboA.keyCode, groupRegistration->modifiers));
    EXPECT_FALSE(
        machine->hotKeys()->isTaken(kServicesComboB.keyCode, groupRegistration->modifiers));
}

TEST(AppServicesUpdates, TheProviderFollowsTheVersionAndTheFeed) {
    struct Row {
        std::optional<std::string> version;
        std::optional<std::string> feed;
        bool framework;
    };
    // The update framework is used only when both the version and the feed are known; the second
    // and third rows each leave out one of them.
    for (const Row& row : {Row{"1.2.3", "https://example.org/feed", true},
                           Row{std::nullopt, "https://example.org/feed", false},
                           Row{"1.2.3", std::nullopt, false}}) {
        SCOPED_TRACE(row.framework);
        AppHarness h;
        h.writeConfig(configOf({}));
        auto environment = h.environment();
        environment.appVersion = row.version;
        environment.updateFeedURL = row.feed;
        h.services = AppServices::make(environment, h.userInterface());
        h.start();

        EXPECT_EQ(h.services->menuBar()->canCheckForUpdates(), row.framework);
        const auto& controllers = h.machine->updateFramework()->controllers();
        EXPECT_EQ(!controllers.empty(), row.framework);
        // The setting has to be saved in every row, with the framework or without it. Where there
        // is a framework, the one controller must be told of it too.
        h.services->settings()->set(&AppSettings::automaticUpdateChecks, false);
        h.settle();
        EXPECT_FALSE(h.services->settings()->settings().automaticUpdateChecks);
        if (row.framework) {
            ASSERT_EQ(controllers.size(), 1U);
            EXPECT_FALSE(controllers.front()->automaticallyChecksForUpdates());
        }
        // Without a version the reply leaves the key out altogether instead of sending it empty.
        if (!row.version) {
            const std::string reply = h.ask(R"({"status":{}})");
            EXPECT_EQ(reply.find("appVersion"), std::string::npos) << reply;
        }
    }
}

TEST_F(AppServicesTest, StopEndsServingAndShortcutsButDeactivatesNothing) {
    DisplayGroup a = physicalGroup(1, "A", true);
    a.hotkey = kServicesComboA;
    writeConfig(configOf({a}));
    build();
    start();
    // Confirms that the socket file is there first, so its absence further down is the work of the
    // stop.
    ASSERT_TRUE(fs::exists(Automation::CLISocket::defaultURL()));

    // Stopping twice has to be harmless: the second call finds the socket and the shortcuts
    // already gone.
    services->stop();
    services->stop();

    EXPECT_FALSE(fs::exists(Automation::CLISocket::defaultURL()));
    EXPECT_TRUE(machine->hotKeys()->registrations().empty());
    EXPECT_EQ(services->engine()->currentState(), GroupEngineState::active(a.id));
}

TEST_F(AppServicesTest, AStatusRequestInFlightAtQuitIsAnsweredWholeOrNotAtAll) {
    writeConfig(configOf({physicalGroup(1, "A", true)}));
    build();
    start();
    settle();
    // From here the main thread runs nothing, as while it quits.
    const auto status = [] {
        // Forces a thread of its own. A deferred task would run only when its result is fetched,
        // so the timed wait below could never report it ready.
        return std::async(std::launch::async, []() -> std::string {
            try {
                return Automation::testing::exchange(Automation::CLISocket::defaultURL(),
                                                     "{\"status\":{}}\n");
            } catch (const std::runtime_error&) {
                return {};  // nobody listens any more
            }
        });
    };
    auto answered = status();
    // This thread is blocked in the wait and runs none of its queue, so a reply within the limit
    // shows that a status request can be answered without it.
    ASSERT_EQ(answered.wait_for(std::chrono::seconds(10)), std::future_status::ready)
        << "the reply waits for the main thread";
    EXPECT_NE(answered.get().find(R"("cloudSync")"), std::string::npos);

    auto inFlight = status();
    // The stop races with the request, and either side may win. An empty reply means the
    // connection failed, any other must be one complete line, and the emptiness check comes first
    // because back() needs at least one character.
    services->stop();
    const std::string reply = inFlight.get();
    EXPECT_TRUE(reply.empty() || (reply.find(R"({"status":)") == 0 && reply.back() == '\n'))
        << reply;
    // Once the stop has returned and the request is over, no thread of the socket server may be
    // left running.
    EXPECT_EQ(Automation::testing::socketServerThreads(), std::vector<std::string>{});
}

// MARK: The real services end to end

/// Starts with the brightness keys intercepted and the pointer in the middle
/// of the external monitor.
void startWithPointerOnTheMonitor(AppHarness& app) {
    Config config = configOf({});
    config.settings.interceptBrightnessKeys = true;
    app.writeConfig(config);
    app.build();
    app.start();
    const auto topology = app.services->displays()->snapshot();
    const auto external = std::find_if(topology.displays.begin(), topology.displays.end(),
                                       [](const LiveDisplay& d) { return d.displayID == 2; });
    // Fatal assertions compile only in functions that return void, so this helper has to stay one.
    ASSERT_NE(external, topology.displays.end());
    // In the platform's y-up coordinates.
    const double screenHeight = app.machine->screens()->screens().front().frame.height();
    app.machine->pointer()->set(
        {external->bounds.origin.x + external->bounds.width() / 2,
         screenHeight - (external->bounds.origin.y + external->bounds.height() / 2)});
}

/// Presses brightness up as the keyboard sends it; true when the tap let it through.
bool pressBrightnessUp(AppHarness& app, bool isRepeat = false) {
    // The repeat flag is the lowest bit of the packed value: the first press sends 0x20A00 and a
    // repeat sends 0x20A01.
    return app.machine->eventTaps()->postSystemDefined(
        8, (2 << 16) | (0x0A << 8) | (isRepeat ? 1 : 0));
}

TEST_F(AppServicesTest, ABrightnessKeyStepsTheMonitorUnderThePointer) {
    startWithPointerOnTheMonitor(*this);
    const auto brightness = [&] { return machine->ioRegistry()->monitor(2)->feature(0x10)->value; };
    const auto before = brightness();

    // The check itself presses the key, so dropping it would drop the step the rest of the test
    // waits for.
    EXPECT_FALSE(pressBrightnessUp(*this));  // swallowed by the tap

    // The step runs apart from the key press, so the monitor's value is read only after the
    // on-screen display has appeared.
    EXPECT_TRUE(runUntil([&] { return !brightnessDisplay->shown.empty(); }));
    EXPECT_EQ(brightness(), before + 6);
}

TEST_F(AppServicesTest, AHeldBrightnessKeyHoldsUpNoPoolTaskAndStopsWithItsLastPress) {
    startWithPointerOnTheMonitor(*this);
    const auto brightness = [&] { return machine->ioRegistry()->monitor(2)->feature(0x10)->value; };
    // The monitor's bus now waits for the clock, which moves only when told:
    // a step that reaches the monitor stays there. Nothing else waits on the
    // clock, so the sleeper the presses bring is the step's.
    clock->setAutoAdvance(false);
    ASSERT_EQ(clock->sleeperCount(), 0U);

    // One press followed by 29 repeats, as a key held down sends them.
    for (int i = 0; i < 30; ++i) {
        pressBrightnessUp(*this, i > 0);
    }
    // Makes sure a step has reached the monitor and is held there before the pool is tried;
    // otherwise the pool might be free only because nothing had begun.
    ASSERT_TRUE(clock->waitForSleepers(1));
    // A small task must get through while the step is held, which shows that the step does not
    // occupy the pool. The promise is shared because the task may still run after the wait has
    // given up and this function has ended.
    auto ran = std::make_shared<std::promise<void>>();
    pool.post([ran] { ran->set_value(); });
    EXPECT_EQ(ran->get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);

    // Let go: each sleep moves the clock itself again, and the test moves it
    // only until the held wait is over. A longer jump, made while the steps
    // go on, runs out the timeout of a transfer whose bus thread (slow on a
    // loaded machine) has not finished it yet; three in a row fail the step.
    clock->setAutoAdvance(true);
    while (clock->sleeperCount() > 0) {
        clock->advance(std::chrono::milliseconds(1));
    }
    // Thirty steps of 6 would add 180, more than the whole scale, so the value has to end at its
    // upper limit of 100 and the last display shown has to stand at full.
    ASSERT_TRUE(runUntil([&] {
        return brightness() == 100 && !brightnessDisplay->shown.empty() &&
               brightnessDisplay->shown.back().first == 1.0;
    }));
    // The step under way when the key was let go, and at most one more.
    EXPECT_LE(brightnessDisplay->shown.size(), 2U);
}

TEST_F(AppServicesTest, TheSupportBundleHoldsTheLiveTopology) {
    writeConfig(configOf({}));
    build();
    // The services are built but not started, so the export has to work without a running app.
    const TempFolder destination;

    const fs::path bundle = services->diagnostics()->exportBundle(destination.path());

    int error = 0;
    zip_t* zip = zip_open(bundle.c_str(), ZIP_RDONLY, &error);
    ASSERT_NE(zip, nullptr) << error;
    std::string topology;
    for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
        zip_stat_t info;
        zip_stat_index(zip, static_cast<zip_uint64_t>(i), 0, &info);
        // Matched by its ending, since the entry's name may carry a folder in front.
        if (std::string(info.name).ends_with("topology.json")) {
            // The read fills a buffer that must already have its full size, which comes from the
            // entry's uncompressed size.
            topology.resize(info.size);
            zip_file_t* file = zip_fopen_index(zip, static_cast<zip_uint64_t>(i), 0);
            zip_fread(file, topology.data(), topology.size());
            zip_fclose(file);
        }
    }
    zip_close(zip);
    // The identity of one of the simulated displays, and the same one the dock test at the end
    // expects its panel on.
    EXPECT_NE(topology.find("9C3E5A71-2B4D-4F68-8E19-6D0A3B5C7E21"), std::string::npos)
        << topology;
}

/// Another instance of the app on the same account: the cloud store's
/// folder, through a store of its own.
class OtherProcessStore final : public Persistence::UbiquitousStore {
public:
    // The notification center is private to this store, so what it announces cannot reach the app
    // directly. The app can learn of an edit only through the shared folder, as it would from
    // another process.
    OtherProcessStore()
        : center_(std::make_shared<Platform::NotificationCenter>()),
          store_(Platform::defaultKeyValueStoreFolder(), center_) {}
    Persistence::CloudSyncAvailability availability() override {
        // A synchronize that succeeds is what counts as available here; there is no separate state
        // to keep.
        return store_.synchronize() ? Persistence::CloudSyncAvailability::available()
                                    : Persistence::CloudSyncAvailability::unavailable("no");
    }
    [[nodiscard]] std::string didChangeNotificationName() const override {
        return std::string(Platform::KeyValueStore::didChangeExternallyNotification);
    }
    [[nodiscard]] std::optional<Platform::Bytes> data(std::string_view key) const override {
        return store_.data(key);
    }
    void set(Platform::Bytes data, std::string_view key) override { store_.setData(key, data); }
    void synchronize() override { store_.synchronize(); }
    const std::shared_ptr<Platform::NotificationCenter>& center() const { return center_; }

private:
    // Members are initialized in the order they are declared, and the store is built from the
    // center, so the center has to stay first.
    std::shared_ptr<Platform::NotificationCenter> center_;
    Platform::FileKeyValueStore store_;
};

TEST_F(AppServicesTest, AnEditOfTheCloudCopyElsewhereReachesTheMenu) {
    Config config = configOf({physicalGroup(1, "A")});
    // Syncing is switched on in the file before the start, so the app follows the cloud copy from
    // the beginning.
    config.settings.syncGroupsToICloud = true;
    writeConfig(config);
    build();
    start();
    auto other = std::make_shared<OtherProcessStore>();
    Persistence::CloudConfigStore otherCloud(other, other->center());
    DisplayGroup remote = physicalGroup(7, "Remote");
    remote.modifiedAt = Date{5000};
    services->groupDetail()->load();

    otherCloud.publish(configOf({physicalGroup(1, "A"), remote}));

    // Nobody tells the services of a change here: the app has to notice the other store's edit by
    // itself, merge it and reload the menu.
    EXPECT_TRUE(runUntil([&] {
        const auto names = menuGroups(*services);
        return std::find(names.begin(), names.end(), "Remote") != names.end();
    }));
    // The menu having the new group does not mean the editor has it yet, so everything is left to
    // finish before the editor is checked.
    settle();
    EXPECT_EQ(editorGroups(*services), (std::vector<std::string>{"A", "Remote"}))
        << "the clean editor follows the merge";
}

TEST_F(AppServicesTest, ALaunchGroupWithDocksGetsOnePanelOffTheDocksDisplay) {
    DisplayGroup a = physicalGroup(1, "A", true);
    a.extraDockSettings.mode = ExtraDockMode::allDisplays;
    // The mode asks for a panel on all displays and this option takes away the one showing the
    // system's Dock, which leaves a single panel on the default machine.
    a.extraDockSettings.hideOnNativeDockDisplay = true;
    writeConfig(configOf({a}));
    build();
    start();

    EXPECT_TRUE(runUntil([&] { return panels->open().size() == 1; }));
    const auto panel = panels->open().front();
    EXPECT_EQ(panel->displayIdentity(),
              DisplayRef::physical("9C3E5A71-2B4D-4F68-8E19-6D0A3B5C7E21"));

    // A launch from a panel's tile gives the app its running dot.
    ExtraDocks::DockItemActionHandler(machine->workspace())
        .open(ExtraDocks::DockItem::app(ExtraDocks::FileURL::fromPath("/Applications/Mail.app")));
    EXPECT_TRUE(runUntil([&] { return panel->running.contains("org.example.Mail"); }));

    // The panels belong to the active group, so deactivating it has to close them.
    services->menuBar()->deactivateAll();
    EXPECT_TRUE(runUntil([&] { return panels->open().empty(); }));
}

}  // namespace
}  // namespace norvane::Composition
