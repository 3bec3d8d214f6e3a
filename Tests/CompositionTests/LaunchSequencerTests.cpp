/*
 * Runs the launch sequence over recording fakes and checks the order of its steps, the report it
 * hands back and the lines it logs. The fakes share one event log, so the order across different
 * collaborators can be compared as one list. The sequence does not finish inside the call that
 * starts it: a test has to pump the main queue and the pool with settle before it reads a result.
 * Further tests cover the choice of the group to activate, failures in single steps, shutdown, a
 * sequencer released halfway, and a configuration file of a newer schema read by the real store.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Automation/LoginItems/ServiceRegistration.hpp"
#include "Composition/Launch/LaunchSequencer.hpp"
#include "CompositionTestSupport.hpp"
#include "CoreTypes/AppIdentity.hpp"
#include "CoreTypes/Logging/CaptureSink.hpp"
#include "CoreTypesTests/TempFolder.hpp"
#include "Persistence/ConfigStore.hpp"
#include "Platform/ServiceManager/SimulatedServiceManager.hpp"

namespace norvane::Composition {
namespace {

using namespace norvane::CoreTypes;
using namespace testing;
using Platform::ServiceStatusRaw;
using Platform::ServiceTarget;
using Platform::SimulatedServiceManager;

constexpr KeyCombo kLaunchCombo{18, KeyCombo::commandKey};

/// The sequencer over recording stand-ins; the configuration holds A (marked
/// to apply at launch, with a shortcut) and B, the last active group.
struct LaunchHarness {
    // A is marked for launch while B is the last active group, so "activate A" in the log shows
    // that the mark wins. Only A has a shortcut, which is why "register 1" has no counterpart for
    // B.
    LaunchHarness() {
        services->addDaemon(AppIdentity::daemonPlistName());
        store->stored.groups = {namedGroup(1, "A", kLaunchCombo, true), namedGroup(2, "B")};
        store->stored.activeGroupID = uuidNumber(2);
        store->log = &log;
    }

    // The store and the login item are parameters so that a test can put real ones in place of the
    // fakes. The settings and the hotkey coordinator are also kept in members, so releasing the
    // sequencer alone does not release them.
    std::shared_ptr<LaunchSequencer> makeSequencer(std::shared_ptr<ConfigStoring> configStore,
                                                   std::shared_ptr<LaunchAtLoginManaging> item) {
        settings =
            std::make_shared<SettingsStore>(configStore, std::make_shared<SettingsSnapshot>());
        // The same fake is passed for the first two parameters, so the calls of both roles land in
        // the one event log.
        auto effects = std::make_shared<SettingsEffects>(
            engineSeams, engineSeams, brightness, std::move(item),
            Automation::LoginWindowServiceManager(std::make_shared<Automation::SMAppServiceDaemon>(
                services, AppIdentity::daemonPlistName())),
            [](const Uuid&) { return std::optional<DisplayGroup>(); }, [](const DisplayGroup&) {},
            mainQueue, pool);
        hotkeys = std::make_shared<HotkeyCoordinator>(
            registrar, [](const Uuid&) {}, [](HotkeyAction) {});
        return std::make_shared<LaunchSequencer>(settings, std::move(configStore), virtuals,
                                                 effects, hotkeys, cli, engine, mainQueue, pool);
    }

    // The completion writes into a local variable by reference, so settle has to run before this
    // returns. A missing report fails the expectation, and value_or then avoids reading an empty
    // optional.
    LaunchReport run(const std::shared_ptr<ConfigStoring>& configStore,
                     const std::shared_ptr<LaunchAtLoginManaging>& item) {
        auto sequencer = makeSequencer(configStore, item);
        std::optional<LaunchReport> report;
        sequencer->run([&](LaunchReport r) {
            // Logged inside the completion, so that its place in the log shows whether any step
            // ran after it.
            log.add("done");
            report = std::move(r);
        });
        settle(*mainQueue, pool);
        EXPECT_TRUE(report);
        return report.value_or(LaunchReport{});
    }
    LaunchReport run() { return run(store, loginItem); }

    TaskPool pool{2};
    std::shared_ptr<ManualMainQueue> mainQueue = std::make_shared<ManualMainQueue>();
    // Declared before the fakes, which are built with a reference to it. Members are built in the
    // order of declaration and destroyed in reverse, so moving it below them would hand out a
    // reference to a log not yet built.
    EventLog log;
    std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();
    std::shared_ptr<FakeEngineSeams> engineSeams = std::make_shared<FakeEngineSeams>(log);
    std::shared_ptr<FakeBrightness> brightness = std::make_shared<FakeBrightness>(log);
    std::shared_ptr<FakeLoginItem> loginItem = std::make_shared<FakeLoginItem>(log);
    std::shared_ptr<SimulatedServiceManager> services = std::make_shared<SimulatedServiceManager>();
    std::shared_ptr<FakeVirtualDisplays> virtuals = std::make_shared<FakeVirtualDisplays>(log);
    std::shared_ptr<RecordingRegistrar> registrar = std::make_shared<RecordingRegistrar>(log);
    std::shared_ptr<FakeCLIServer> cli = std::make_shared<FakeCLIServer>(log);
    std::shared_ptr<FakeEngine> engine = std::make_shared<FakeEngine>(log);
    std::shared_ptr<SettingsStore> settings;
    std::shared_ptr<HotkeyCoordinator> hotkeys;
};

// The harness is a type of its own, apart from the fixture, so that a table test can also build a
// new one for each row.
struct LaunchTest : ::testing::Test, LaunchHarness {};

TEST_F(LaunchTest, RunsItsStepsInTheirFixedOrder) {
    ScopedLogCapture capture;
    const LaunchReport report = run();

    // "load" comes twice because the settings and the group configuration are read separately. The
    // effects of the settings run between the two reads, and the group is activated only after the
    // shortcuts and the command line server.
    EXPECT_EQ(log.events(),
              (std::vector<std::string>{"load", "releaseOrphans", "killSwitch", "brightness.start",
                                        "autoCapture.stop", "load", "register 1", "register sleep",
                                        "cli.start", "activate A", "done"}));
    EXPECT_EQ(
        capture->lines("app"),
        (std::vector<CapturedLine>{{"app", LogLevel::defaultLevel, "activated A at launch"},
                                   {"app", LogLevel::defaultLevel, "launch sequence complete"}}));
    // Fields not set here keep their defaults, so the comparison also proves that a clean launch
    // reports no conflicts, problems or released orphans.
    LaunchReport expected;
    expected.activatedGroupID = uuidNumber(1);
    expected.cliServerStarted = true;
    EXPECT_EQ(report, expected);
}

TEST(LaunchGroupChoice, TheFirstMarkedGroupElseTheLastActiveOne) {
    const auto a = namedGroup(1, "A");
    const auto b = namedGroup(2, "B");
    const auto c = namedGroup(3, "C");
    // Takes the group by value, so a, b and c stay unmarked for the rows that need them so.
    const auto marked = [](DisplayGroup g) {
        g.activateOnLaunch = true;
        return g;
    };
    struct Row {
        const char* name;
        std::vector<DisplayGroup> groups;
        std::optional<Uuid> lastActive;
        std::optional<std::string> chosen;
        std::vector<std::string> lines;
    };
    // The first marked group wins and the others are named in one line: with A, B and C marked, A
    // is chosen and "ignoring B, C" is logged. Without a mark the last active group is looked up
    // by its id; id 9 matches neither A nor B, so nothing is chosen and nothing is logged.
    const Row rows[] = {
        {"two marked",
         {marked(a), marked(b)},
         {},
         "A",
         {"several groups activate at launch; using A", "ignoring B"}},
        {"three marked",
         {marked(a), marked(b), marked(c)},
         {},
         "A",
         {"several groups activate at launch; using A", "ignoring B, C"}},
        {"one marked, another last active", {marked(a), b}, b.id, "A", {}},
        {"last active group deleted", {a, b}, uuidNumber(9), std::nullopt, {}},
        {"no last active group", {a, b}, std::nullopt, std::nullopt, {}},
        {"last active group", {a, b}, b.id, "B", {"restoring the last active group B at launch"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScopedLogCapture capture;
        const auto chosen = LaunchSequencer::groupToActivate(row.groups, row.lastActive);
        EXPECT_EQ(chosen ? std::optional(chosen->name) : std::nullopt, row.chosen);
        EXPECT_EQ(capture->messages("app", LogLevel::defaultLevel), row.lines);
    }
}

// Each row breaks or changes one step, then edits the report of a clean launch to what should
// differ. Whatever a row does not edit must come out as if nothing had happened.
TEST_F(LaunchTest, NoFailureStopsTheSequence) {
    const auto socketError =
        AutomationError::socketUnavailable("another instance is already listening");
    const auto activationError = GroupActivationError::arrangementFailed("commit refused");
    using Line = CapturedLine;
    const auto error = LogLevel::error;
    const auto normal = LogLevel::defaultLevel;
    struct Row {
        const char* name;
        std::function<void(LaunchHarness&)> setUp;
        std::function<void(LaunchReport&)> expect;  // edits the report of a clean launch
        std::vector<Line> lines;
    };
    const Line activated{"app", normal, "activated A at launch"};
    const Line complete{"app", normal, "launch sequence complete"};
    const Row rows[] = {
        {"unreadable configuration",
         [](LaunchHarness& t) {
             t.store->loadError = PersistenceError::unsupportedSchemaVersion(99);
             // Both shortcuts would be refused, yet only the one for sleep is reported. An
             // unreadable configuration yields no groups, so the shortcut of A is never tried.
             t.registrar->refused = {uuidNumber(1), id(HotkeyAction::sleepDisplays)};
         },
         [](LaunchReport& r) {
             r.activatedGroupID.reset();
             r.hotkeyConflicts = {{id(HotkeyAction::sleepDisplays), "Sleep all displays",
                                   AutomationError::hotkeyConflict()}};
         },
         {{"app", error, "settings could not be read: unsupportedSchemaVersion(99)"},
          {"app", error, "config unreadable at launch: unsupportedSchemaVersion(99)"},
          {"app", error, "hotkey for Sleep all displays refused: hotkeyConflict"},
          complete}},
        {"recovered configuration",
         [](LaunchHarness& t) {
             // A recovered configuration is usable: it adds one error line, and A is still
             // activated.
             t.store->recoveryNote = "The configuration was restored from its backup.";
         },
         [](LaunchReport&) {},
         {{"app", error,
           "config recovered at launch: The configuration was restored from its backup."},
          activated,
          complete}},
        {"socket in use",
         [&](LaunchHarness& t) { t.cli->error = socketError; },
         [](LaunchReport& r) { r.cliServerStarted = false; },
         {{"app", error,
           R"(CLI socket unavailable: socketUnavailable(reason: "another instance is already listening"))"},
          activated,
          complete}},
        {"activation fails",
         [&](LaunchHarness& t) { t.engine->failure = activationError; },
         [&](LaunchReport& r) {
             // A failed activation leaves no group id but carries the error, and the sequence
             // still logs that it is complete.
             r.activatedGroupID.reset();
             r.activationFailure = activationError;
         },
         {{"app", error, "launch activation of A failed: " + activationError.description()},
          complete}},
        {"two orphans",
         [](LaunchHarness& t) { t.virtuals->orphans = 2; },
         [](LaunchReport& r) { r.orphansReleased = 2; },
         {{"app", normal, "released 2 orphaned virtual displays at launch"}, activated, complete}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new harness for each row keeps the events and the injected failures of one row out of
        // the next.
        LaunchHarness harness;
        row.setUp(harness);
        // Starts after the setup, so only lines from the sequence itself are compared.
        ScopedLogCapture capture;
        const LaunchReport report = harness.run();

        LaunchReport expected;
        expected.activatedGroupID = uuidNumber(1);
        expected.cliServerStarted = true;
        row.expect(expected);
        EXPECT_EQ(report, expected);
        EXPECT_EQ(capture->lines("app"), row.lines);
        EXPECT_EQ(harness.log.events().back(), "done");
    }
}

TEST_F(LaunchTest, ShutdownStopsTheSocketThenReleasesEveryShortcut) {
    auto sequencer = makeSequencer(store, loginItem);
    sequencer->run([](LaunchReport) {});
    settle(*mainQueue, pool);
    // Drops the events of the launch, so that the list below holds those of shutdown alone. They
    // are read without another settle, so shutdown must do its work before it returns.
    log.clear();

    sequencer->shutdown();

    EXPECT_EQ(log.events(),
              (std::vector<std::string>{"cli.stop", "unregister 1", "unregister sleep"}));
}

TEST_F(LaunchTest, ASequencerGoneWhileItWaitsRunsNothingMore) {
    auto sequencer = makeSequencer(store, loginItem);
    bool done = false;
    sequencer->run([&](LaunchReport) { done = true; });
    // The harness shares ownership of the settings and the hotkeys, so all three have to go for
    // the objects to be released while work is still queued.
    sequencer.reset();
    settings.reset();
    hotkeys.reset();
    settle(*mainQueue, pool);

    EXPECT_FALSE(done);
    // The next step in the fixed order would be "killSwitch"; its absence and the untouched flag
    // show that the queued work ended quietly.
    EXPECT_EQ(log.events(), (std::vector<std::string>{"load", "releaseOrphans"}));
}

/// Unreadable settings must not undo what the user registered: the login
/// item and the privileged service stay registered.
TEST_F(LaunchTest, AConfigurationOfANewerSchemaLeavesBothRegistrationsAlone) {
    norvane::testing::TempFolder folder;
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the store reads it.
    std::ofstream(folder.path() / "config.json") << R"({"schemaVersion":99,"future":true})";
    const ServiceTarget item = ServiceTarget::mainApp();
    const ServiceTarget daemon = ServiceTarget::daemon(AppIdentity::daemonPlistName());
    // Both start out registered, so an effect applied from fallback settings would show up as a
    // change.
    services->setStatus(item, ServiceStatusRaw::enabled);
    services->setStatus(daemon, ServiceStatusRaw::enabled);

    const LaunchReport report =
        run(std::make_shared<Persistence::ConfigStore>(folder.path()),
            std::make_shared<Automation::LaunchAtLoginManager>(
                std::make_shared<Automation::SMAppServiceLoginItem>(services)));

    // The list of changes is checked as well as the final status, because an unregister followed
    // by a register would end in the same status.
    EXPECT_TRUE(services->changes().empty());
    EXPECT_EQ(services->peekStatus(item), ServiceStatusRaw::enabled);
    EXPECT_EQ(services->peekStatus(daemon), ServiceStatusRaw::enabled);
    EXPECT_TRUE(report.effectProblems.empty());
    EXPECT_FALSE(report.activatedGroupID);
}

}  // namespace
}  // namespace norvane::Composition
