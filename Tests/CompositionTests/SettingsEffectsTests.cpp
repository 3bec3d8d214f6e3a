/*
 * Checks how a difference between two settings values is turned into side effects, and how
 * failures come back as a list of problems. In the fixture, an update to the settings store calls
 * a handler that passes the change to the effects object, whose work uses a task pool and a manual
 * main queue, so tests settle both before reading results. The fakes write to one event log, which
 * lets a test compare order across them, while service registrations are read from the simulated
 * service manager's recorded changes. The last test replaces most fakes with the real engine on a
 * simulated machine.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Automation/LoginItems/ServiceRegistration.hpp"
#include "Composition/CompositionSeams.hpp"
#include "Composition/Settings/SettingsEffects.hpp"
#include "Composition/Settings/SettingsStore.hpp"
#include "CompositionTestSupport.hpp"
#include "CoreTypes/AppIdentity.hpp"
#include "CoreTypes/Logging/CaptureSink.hpp"
#include "DisplayKit/DisplayProvider.hpp"
#include "GroupEngine/GroupEngine.hpp"
#include "Platform/Input/SimulatedEventTapHost.hpp"
#include "Platform/Machine/SimulatedMachine.hpp"
#include "Platform/ServiceManager/SimulatedServiceManager.hpp"
#include "VirtualDisplayKit/CoreGraphicsDisplayProbe.hpp"
#include "VirtualDisplayKit/VirtualDisplayManagerFactory.hpp"

namespace norvane::Composition {
namespace {

using namespace norvane::CoreTypes;
using namespace testing;
using Automation::BrightnessInterceptionOutcome;
using Platform::ServiceStatusRaw;
using Platform::ServiceTarget;
using Platform::SimulatedServiceManager;
using Operation = SimulatedServiceManager::Call::Operation;

const ServiceTarget loginItemTarget = ServiceTarget::mainApp();
const ServiceTarget daemonTarget = ServiceTarget::daemon(AppIdentity::daemonPlistName());

/// The platform side of both registrations as seen through the service
/// manager: the calls other than status reads.
std::vector<SimulatedServiceManager::Call> changesOf(const SimulatedServiceManager& manager) {
    return manager.changes();
}

// Joins a settings store to an effects object over fakes. The members depend on their declaration
// order: later ones are initialised from earlier ones, and destruction runs backwards, so the pool
// goes last.
struct EffectsTest : ::testing::Test {
    EffectsTest() {
        services->addDaemon(AppIdentity::daemonPlistName());
        // The handler looks up effects each time it runs, so a test can assign a different object
        // and later settings changes reach that one. The problems are stored before done is
        // called, so they are in place when the store hears that the change is finished.
        settings.setEffects([this](const SettingsChange& change, SettingsStore::Done done) {
            effects->apply(change, [this, done = std::move(done)](SettingsEffects::Problems p) {
                problems = std::move(p);
                done();
            });
        });
    }

    /// Builds the effects over `brightness` and `loginItem`.
    std::shared_ptr<SettingsEffects> makeEffects(
        std::shared_ptr<BrightnessInterceptionControlling> brightness,
        std::shared_ptr<LaunchAtLoginManaging> loginItem) {
        // The engine is passed twice because one fake fills two separate roles. The daemon side is
        // the real manager over the simulated services, so its registrations show up in services
        // and not in log.
        return std::make_shared<SettingsEffects>(
            engine, engine, std::move(brightness), std::move(loginItem),
            Automation::LoginWindowServiceManager(std::make_shared<Automation::SMAppServiceDaemon>(
                services, AppIdentity::daemonPlistName())),
            storedGroup, captureHandler, mainQueue, pool);
    }

    // Bypasses the store and hands a whole settings value to the effects. An empty return means
    // the callback had not run by the end of settle, whereas a present but empty list means it ran
    // and reported no problems. The callback writes to a local by reference, so it must not run
    // after this returns.
    std::optional<SettingsEffects::Problems> applyAll(const AppSettings& s, SettingsOrigin origin) {
        std::optional<SettingsEffects::Problems> result;
        effects->applyAll(
            s, [&](SettingsEffects::Problems p) { result = std::move(p); }, origin);
        settle(*mainQueue, pool);
        return result;
    }

    TaskPool pool{2};
    std::shared_ptr<ManualMainQueue> mainQueue = std::make_shared<ManualMainQueue>();
    // Shared by the engine, brightness and login item fakes, which is what makes their relative
    // order comparable.
    EventLog log;
    std::shared_ptr<FakeEngineSeams> engine = std::make_shared<FakeEngineSeams>(log);
    std::shared_ptr<FakeBrightness> brightness = std::make_shared<FakeBrightness>(log);
    std::shared_ptr<FakeLoginItem> loginItem = std::make_shared<FakeLoginItem>(log);
    std::shared_ptr<SimulatedServiceManager> services = std::make_shared<SimulatedServiceManager>();
    // Answers with the same group for any id, so a test can tell by the name Stored that this
    // lookup was used.
    AutoCaptureControlling::StoredGroup storedGroup = [](const Uuid&) {
        return std::optional(namedGroup(7, "Stored"));
    };
    std::vector<std::string> captured;
    AutoCaptureControlling::CaptureHandler captureHandler = [this](const DisplayGroup& g) {
        captured.push_back(g.name);
    };
    // Initialised through makeEffects, which reads engine, services, storedGroup, captureHandler,
    // mainQueue and pool, so it has to be declared after all of them.
    std::shared_ptr<SettingsEffects> effects = makeEffects(brightness, loginItem);
    std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();
    SettingsStore settings{store, std::make_shared<SettingsSnapshot>()};
    SettingsEffects::Problems problems;
};

TEST(SettingsChange, DerivedValuesNameOnlyWhatChanged) {
    // One edit to the default settings and what the resulting change should derive from it. An
    // empty optional means the setting did not change, which differs from false, a change to off.
    struct Row {
        const char* name;
        void (*edit)(AppSettings&);
        bool isEmpty;
        std::optional<bool> loginItem, brightness, autoCapture;
        std::optional<LoginWindowServiceConsent> consent;
        bool disabledVirtualDisplays;
        bool sleepHotkey;
    };
    // The defaults are the old value in each row. For example, launchAtLogin going from false to
    // true should give a login item target of true and leave the other targets empty. The menu-bar
    // label row is a change, so isEmpty is false, yet none of the derived values respond to it.
    const Row rows[] = {
        {"nothing", [](AppSettings&) {}, true, {}, {}, {}, {}, false, false},
        {"open at login",
         [](AppSettings& s) { s.launchAtLogin = true; },
         false,
         true,
         {},
         {},
         {},
         false,
         false},
        {"brightness keys",
         [](AppSettings& s) { s.interceptBrightnessKeys = true; },
         false,
         {},
         true,
         {},
         {},
         false,
         false},
        {"auto-capture",
         [](AppSettings& s) { s.autoCaptureLayout = true; },
         false,
         {},
         {},
         true,
         {},
         false,
         false},
        {"consent",
         [](AppSettings& s) { s.loginWindowService = LoginWindowServiceConsent::declined; },
         false,
         {},
         {},
         {},
         LoginWindowServiceConsent::declined,
         false,
         false},
        {"virtual displays off",
         [](AppSettings& s) { s.virtualDisplaysEnabled = false; },
         false,
         {},
         {},
         {},
         {},
         true,
         false},
        {"sleep shortcut cleared",
         [](AppSettings& s) { s.sleepDisplaysHotkey.reset(); },
         false,
         {},
         {},
         {},
         {},
         false,
         true},
        {"sleep shortcut key",
         [](AppSettings& s) { s.sleepDisplaysHotkey->keyCode = 3; },
         false,
         {},
         {},
         {},
         {},
         false,
         true},
        {"sleep shortcut modifiers",
         [](AppSettings& s) { s.sleepDisplaysHotkey->modifiers = 0x100; },
         false,
         {},
         {},
         {},
         {},
         false,
         true},
        {"menu-bar label",
         [](AppSettings& s) { s.showMenuBarLabel = true; },
         false,
         {},
         {},
         {},
         {},
         false,
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AppSettings next;
        row.edit(next);
        const SettingsChange change{AppSettings{}, next};
        EXPECT_EQ(change.isEmpty(), row.isEmpty);
        EXPECT_EQ(change.loginItemTarget(), row.loginItem);
        EXPECT_EQ(change.brightnessInterceptionTarget(), row.brightness);
        EXPECT_EQ(change.autoCaptureTarget(), row.autoCapture);
        EXPECT_EQ(change.loginWindowServiceTarget(), row.consent);
        EXPECT_EQ(change.didDisableVirtualDisplays(), row.disabledVirtualDisplays);
        EXPECT_EQ(change.didChangeSleepDisplaysHotkey(), row.sleepHotkey);
        // Back again: switching virtual displays on asks for nothing; a
        // cleared shortcut coming back is a change.
        const SettingsChange back{next, AppSettings{}};
        EXPECT_FALSE(back.didDisableVirtualDisplays());
        EXPECT_EQ(back.didChangeSleepDisplaysHotkey(), row.sleepHotkey);
    }
}

// The edit assigns the three settings in the reverse of the expected log, so the order seen there
// has to come from the effects. The first two steps fail and the third still runs.
TEST_F(EffectsTest, OneUpdateRunsItsEffectsInStepOrderAndListsProblemsSo) {
    loginItem->error = AutomationError::launchAtLoginFailed("not allowed");
    brightness->outcome = BrightnessInterceptionOutcome::eventTapUnavailable;
    bool done = false;
    settings.update(
        [](AppSettings& s) {
            s.autoCaptureLayout = true;
            s.interceptBrightnessKeys = true;
            s.launchAtLogin = true;
        },
        [&] { done = true; });
    settle(*mainQueue, pool);

    EXPECT_TRUE(done);
    EXPECT_EQ(log.events(),
              (std::vector<std::string>{"loginItem.on", "brightness.start", "autoCapture.start"}));
    EXPECT_EQ(problems,
              (SettingsEffects::Problems{SettingsEffectProblem::launchAtLoginFailed(
                                             AutomationError::launchAtLoginFailed("not allowed")),
                                         SettingsEffectProblem::brightnessInterceptionUnavailable(
                                             BrightnessInterceptionOutcome::eventTapUnavailable)}));
    // The engine got the composition's lookup and handler.
    ASSERT_TRUE(engine->lastStored && engine->lastHandler);
    // Running both captured functions by hand proves the link: the lookup returns the group named
    // Stored, and the handler appends that name to captured.
    engine->lastHandler(*engine->lastStored(uuidNumber(7)));
    EXPECT_EQ(captured, std::vector<std::string>{"Stored"});
}

TEST_F(EffectsTest, OnlySwitchingVirtualDisplaysOffPullsTheKillSwitch) {
    // The rows share one fixture and depend on their order. The default is true, so the first row
    // switches the setting off and the second switches it back on as a real change.
    const std::pair<bool, std::vector<std::string>> rows[] = {
        {false, {"killSwitch"}},
        {true, {}},
    };
    for (const auto& [enabled, expected] : rows) {
        settings.set(&AppSettings::virtualDisplaysEnabled, enabled);
        settle(*mainQueue, pool);
        EXPECT_EQ(log.events(), expected) << enabled;
        EXPECT_TRUE(problems.empty());
        // Without this the second row would still see the killSwitch event from the first.
        log.clear();
    }
}

TEST_F(EffectsTest, QuickChangesReachTheEngineInCommitOrder) {
    // The first change waits for the kill switch before it asks for capture;
    // the second, committed meanwhile, must not overtake it.
    settings.update([](AppSettings& s) {
        // Both edits sit in one update, so they form a single change with two steps.
        s.virtualDisplaysEnabled = false;
        s.autoCaptureLayout = true;
    });
    // Nothing has been settled yet, so these two commits queue up behind the first. Their values
    // cancel out, but they are still expected as a stop and a start: three commits give four
    // events, counting the kill switch.
    settings.set(&AppSettings::autoCaptureLayout, false);
    settings.set(&AppSettings::autoCaptureLayout, true);
    settle(*mainQueue, pool);

    EXPECT_EQ(log.events(), (std::vector<std::string>{"killSwitch", "autoCapture.start",
                                                      "autoCapture.stop", "autoCapture.start"}));
}

TEST_F(EffectsTest, BrightnessKeysOffStopAndOnWithoutTrustIsAProblem) {
    auto host = std::make_shared<Platform::SimulatedEventTapHost>();  // not trusted
    auto interceptor = std::make_shared<Automation::BrightnessKeyInterceptor>(
        host, [](const Automation::BrightnessKeyPress&) {});
    // Puts the real interceptor over a simulated tap host in place of the brightness fake. The
    // login item stays fake, so it adds no problem of its own.
    effects = makeEffects(std::make_shared<BrightnessInterceptorSeam>(interceptor), loginItem);

    // Opened before the change so that it catches the line logged while the change is applied.
    ScopedLogCapture capture;
    settings.set(&AppSettings::interceptBrightnessKeys, true);
    settle(*mainQueue, pool);
    EXPECT_EQ(problems,
              (SettingsEffects::Problems{SettingsEffectProblem::brightnessInterceptionUnavailable(
                  BrightnessInterceptionOutcome::accessibilityPermissionMissing)}));
    EXPECT_EQ(capture->lines("app"),
              (std::vector<CapturedLine>{
                  {"app", LogLevel::defaultLevel,
                   "brightness interception unavailable: accessibilityPermissionMissing"}}));

    host->setTrusted(true);
    // The setting is already true in the store, so the change is built by hand from the defaults
    // to the current settings, which differ only in the brightness keys. This skips the store's
    // handler, so the callback has to replace the earlier problem list itself.
    effects->apply(SettingsChange{AppSettings{}, settings.settings()},
                   [&](SettingsEffects::Problems p) { problems = std::move(p); });
    settle(*mainQueue, pool);
    ASSERT_TRUE(problems.empty());
    // One tap exists before the switch-off, so the empty list at the end shows a removal and not a
    // tap that was never created.
    ASSERT_EQ(host->taps().size(), 1u);

    settings.set(&AppSettings::interceptBrightnessKeys, false);
    settle(*mainQueue, pool);
    EXPECT_TRUE(problems.empty());
    EXPECT_TRUE(host->taps().empty());
}

TEST_F(EffectsTest, ALoginItemAlreadyInTheWantedStateIsLeftAlone) {
    // The service is enabled before the setting asks for it. The real login item manager is used
    // below, so a needless register call would appear in the recorded changes.
    services->setStatus(loginItemTarget, ServiceStatusRaw::enabled);
    effects =
        makeEffects(brightness, std::make_shared<Automation::LaunchAtLoginManager>(
                                    std::make_shared<Automation::SMAppServiceLoginItem>(services)));
    settings.set(&AppSettings::launchAtLogin, true);
    settle(*mainQueue, pool);

    EXPECT_TRUE(changesOf(*services).empty());
    EXPECT_TRUE(problems.empty());
}

TEST_F(EffectsTest, ApplyingTheDefaultsReportsNothingAndStopsAutoCapture) {
    const auto result = applyAll(AppSettings{}, SettingsOrigin::stored);

    ASSERT_TRUE(result);
    EXPECT_TRUE(result->empty());
    EXPECT_EQ(log.events(),
              (std::vector<std::string>{"killSwitch", "brightness.start", "autoCapture.stop"}));
    // The login item is a fake in this test and does not touch services, so this check speaks for
    // the daemon registration alone.
    EXPECT_TRUE(changesOf(*services).empty());
}

TEST_F(EffectsTest, ApplyAllLeavesBothRegistrationsAloneOnlyForFallbackSettings) {
    // The default settings have open at login off, so with both services enabled there is
    // something to undo. Stored settings are expected to unregister the login item and then the
    // daemon; fallback settings are expected to touch neither.
    const std::pair<SettingsOrigin, std::vector<SimulatedServiceManager::Call>> rows[] = {
        {SettingsOrigin::fallback, {}},
        {SettingsOrigin::stored,
         {{Operation::unregisterService, loginItemTarget},
          {Operation::unregisterService, daemonTarget}}},
    };
    for (const auto& [origin, expected] : rows) {
        // The stored row expects both services to be unregistered, so the statuses are set afresh
        // on each pass and the rows do not depend on their order.
        services->setStatus(loginItemTarget, ServiceStatusRaw::enabled);
        services->setStatus(daemonTarget, ServiceStatusRaw::enabled);
        // Drops the calls of the previous pass, so the comparison below covers one applyAll.
        services->clearCalls();
        effects = makeEffects(brightness,
                              std::make_shared<Automation::LaunchAtLoginManager>(
                                  std::make_shared<Automation::SMAppServiceLoginItem>(services)));

        const auto result = applyAll(AppSettings{}, origin);

        ASSERT_TRUE(result);
        EXPECT_TRUE(result->empty());
        EXPECT_EQ(changesOf(*services), expected) << static_cast<int>(origin);
    }
}

TEST_F(EffectsTest, ARefusedServiceRegistrationIsAProblemAndTheRestStillRuns) {
    // Only the daemon is refused. The login item and brightness fakes have no failure set here, so
    // the single problem expected below has to come from the daemon.
    services->failRegister(daemonTarget,
                           Platform::ServiceManagerError(1, "Operation not permitted"));
    AppSettings wanted;
    wanted.loginWindowService = LoginWindowServiceConsent::wanted;
    wanted.autoCaptureLayout = true;

    const auto result = applyAll(wanted, SettingsOrigin::stored);

    ASSERT_TRUE(result);
    ASSERT_EQ(result->size(), 1u);
    EXPECT_EQ(result->front().kind(), SettingsEffectProblem::Kind::loginWindowService);
    // The refusal is not written to this log, so the check looks at the engine's step instead:
    // capture is started although the service was refused.
    EXPECT_EQ(log.events().back(), "autoCapture.start");
}

/// The seams over the real engine on the simulated machine: the kill switch
/// reads the settings the store published just before.
TEST(EffectsOverTheEngine, SwitchingVirtualDisplaysOffTearsDownThroughTheSnapshot) {
    using namespace std::chrono_literals;
    auto clock = std::make_shared<ManualClock>(/*autoAdvance=*/true);
    auto machine = Platform::SimulatedMachine::makeDefault(clock);
    Platform::ScopedPlatform platform(machine->services());
    auto displays =
        std::make_shared<DisplayKit::DisplayProvider>(machine->displays(), clock, 300ms, 5s);
    auto virtuals = VirtualDisplayKit::VirtualDisplayManagerFactory::make(
        std::make_shared<VirtualDisplayKit::CoreGraphicsDisplayProbe>(machine->displays()));
    // Links the two halves of the test: the engine is built from this snapshot's reader and the
    // store is given the same object, so a setting the store publishes is what the engine reads.
    auto snapshot = std::make_shared<SettingsSnapshot>();
    auto engine =
        std::make_shared<GroupEngine::GroupEngine>(*displays, *virtuals, snapshot->read(), *clock);
    auto seams = std::make_shared<GroupEngineSeams>(engine);
    TaskPool pool(2);
    auto mainQueue = std::make_shared<ManualMainQueue>();
    EventLog log;
    // The login item is the one fake left. The event log exists just to construct it, and the test
    // does not read that log.
    auto effects = std::make_shared<SettingsEffects>(
        seams, seams,
        std::make_shared<BrightnessInterceptorSeam>(
            std::make_shared<Automation::BrightnessKeyInterceptor>(
                machine->eventTaps(), [](const Automation::BrightnessKeyPress&) {})),
        std::make_shared<FakeLoginItem>(log),
        Automation::LoginWindowServiceManager(std::make_shared<Automation::SMAppServiceDaemon>(
            machine->serviceManager(), AppIdentity::daemonPlistName())),
        [](const Uuid&) { return std::optional<DisplayGroup>(); }, [](const DisplayGroup&) {},
        mainQueue, pool);
    // The handler discards the problem list and passes on only the completion. It captures effects
    // by reference, so effects is declared before the store and outlives it.
    SettingsStore settings(std::make_shared<MemoryStore>(), snapshot,
                           [&](const SettingsChange& change, SettingsStore::Done done) {
                               effects->apply(change, [done](auto) { done(); });
                           });

    // Has to be open before the setting changes, or the engine's line would not be caught.
    ScopedLogCapture capture;
    settings.set(&AppSettings::virtualDisplaysEnabled, false);
    settle(*mainQueue, pool);

    // The engine's own log line is the evidence that the change travelled from the store through
    // the effects and the seams to the real engine.
    EXPECT_TRUE(capture->contains("engine", LogLevel::defaultLevel,
                                  "the virtual display kill switch is off: tearing down"));
}

}  // namespace
}  // namespace norvane::Composition
