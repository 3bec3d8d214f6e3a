/*
 * Runs the virtual display manager against a simulated platform and checks what it returns, logs,
 * holds and leaves listed. Creation is followed down the PPI ladder and then through the checks
 * that the new display is present, unmirrored and in the right mode, each with its repair or
 * timeout. Later tests cover release, orphans left without an owner, calls made during a creation,
 * and the inert manager used when the system is blocked. The fixture's manager, probe and
 * assertions share one simulated display list and one clock, so waits of several seconds can be
 * measured without taking that long.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "CoreTypes/Errors/VirtualDisplayError.hpp"
#include "CoreTypes/Logging/CaptureSink.hpp"
#include "Platform/PlatformServices.hpp"
#include "TestSupport/ThrownError.hpp"
#include "VirtualDisplayKit/UnavailableVirtualDisplayManager.hpp"
#include "VirtualDisplayKit/VirtualDisplayManager.hpp"
#include "VirtualDisplayKit/VirtualDisplayManagerFactory.hpp"
#include "VirtualDisplayStack.hpp"

using namespace norvane::VirtualDisplayKit;
using norvane::CoreTypes::CapturedLine;
using norvane::CoreTypes::Duration;
using norvane::CoreTypes::LogLevel;
using norvane::CoreTypes::ManualClock;
using norvane::CoreTypes::ScopedLogCapture;
using norvane::CoreTypes::seconds;
using norvane::CoreTypes::Uuid;
using norvane::CoreTypes::VirtualDisplayAvailability;
using norvane::CoreTypes::VirtualDisplayError;
using norvane::CoreTypes::VirtualDisplayHandle;
using norvane::CoreTypes::VirtualDisplaySpec;
using norvane::Platform::DisplayCall;
using norvane::Platform::MirrorStep;
using norvane::Platform::ModeStep;
using norvane::Platform::SimulatedDisplay;
using norvane::Platform::SimulatedDisplayServices;
using norvane::Platform::DisplayStatusCode::failure;
using norvane::testing::thrownError;
using norvane::testing::VirtualDisplayStack;
using norvane::testing::wideSpec;

namespace {

const std::string kNoInterface =
    "This version of macOS does not expose the interface used to create virtual displays.";
// Given to injectError as the count, so that the fault outlasts every retry; a number such as 3
// lets the call recover.
constexpr auto kAlways = SimulatedDisplayServices::kAlways;

// A display that was "built" but is only listed when the test says so.
struct UnlistedDisplay final : RetainedDisplay {
    std::uint32_t id;
    explicit UnlistedDisplay(std::uint32_t id) : id(id) {}
    [[nodiscard]] std::uint32_t displayID() const override { return id; }
};

// Accepts every recipe and returns the same id without listing anything, so a test decides by
// itself when, or whether, the display appears.
struct FixedBuilder final : NativeVirtualDisplayMaking {
    std::uint32_t id;
    explicit FixedBuilder(std::uint32_t id) : id(id) {}
    std::shared_ptr<RetainedDisplay> build(const VirtualDisplayRecipe&) override {
        return std::make_shared<UnlistedDisplay>(id);
    }
};

// Answers each read from a script; the last answer repeats.
struct ScriptedProbe final : LiveDisplayProbing {
    // The outer optional separates a failed read (nullopt) from a list that was read and is empty.
    // The script needs at least one answer, because at() throws on an empty vector.
    std::vector<std::optional<std::vector<LiveDisplaySnapshot>>> reads;
    std::size_t next = 0;
    std::optional<std::vector<LiveDisplaySnapshot>> activeDisplays() override {
        // With two answers the reads give index 0, 1, 1, 1 and so on, however often the manager
        // polls.
        const auto& answer = reads.at(std::min(next, reads.size() - 1));
        ++next;
        return answer;
    }
    bool breakMirroring(std::uint32_t) override { return false; }
    bool selectMode(std::uint32_t, std::int64_t, std::int64_t) override { return false; }
};

// The default vendor is the number that recipes carry, which makes the display look like one of
// the manager's own; another vendor makes it foreign.
SimulatedDisplay listedAs(std::uint32_t id, std::uint32_t vendor = 20054) {
    SimulatedDisplay d;
    d.displayID = id;
    d.vendorNumber = vendor;
    // The spacing of 6000 exceeds the width of 5120, so displays with different ids do not
    // overlap: 20 starts at 130000 and ends at 135120, and 21 starts at 136000.
    d.origin = {10000.0 + id * 6000.0, 0};
    d.modes = {norvane::Platform::DisplayMode{0, 5120, 1440, 5120, 1440, 60}};
    d.currentModeIndex = 0;
    return d;
}

// Gives each test a fresh stack and log capture. Managers are locals of the tests, so they are
// destroyed, and let go of their displays, while both members are still alive.
class Manager : public ::testing::Test {
protected:
    VirtualDisplayStack stack;
    ScopedLogCapture capture;

    std::vector<CapturedLine> lines() { return capture->lines("virtualDisplay"); }
    // Simulated seconds, not wall time: 0 means that the manager never had to wait.
    double elapsed() { return std::chrono::duration<double>(stack.clock->elapsed()).count(); }
    // Skips the gate and the ladder's real builder but keeps the stack's probe and clock, so that
    // changes to the simulated list and elapsed() still apply to this manager.
    std::unique_ptr<VirtualDisplayManager> managerWith(
        std::shared_ptr<NativeVirtualDisplayMaking> b) {
        return std::make_unique<VirtualDisplayManager>(VirtualDisplayGateOutcome::usable(false),
                                                       std::move(b), stack.probe, stack.clock);
    }
    // Only the type of the argument matters; its value is never read. The count is of single
    // steps, so a configuration holding two matching steps adds two.
    std::size_t configurationsWith(auto isStep) {
        std::size_t n = 0;
        for (const auto& c : stack.displays->configurations()) {
            for (const auto& s : c.steps) {
                n += std::holds_alternative<decltype(isStep)>(s.step) ? 1 : 0;
            }
        }
        return n;
    }
};

}  // namespace

TEST_F(Manager, CreatesOnTheFirstAcceptedRungAndHoldsTheDisplay) {
    // Refusing only the first rung forces one step down the ladder, from 150 to 120.
    stack.runtime->setFaults({.refuseDescriptorAtPPI = {150}});
    auto manager = stack.manager();
    const auto handle = manager->create(wideSpec());

    EXPECT_EQ(handle.spec, wideSpec());
    EXPECT_EQ(handle.acceptedPPI, 120);
    // Display 1 belongs to the simulated machine from the start, so a list of just {1} means that
    // nothing of the manager's is left.
    EXPECT_EQ(stack.listed(), (std::vector<std::uint32_t>{1, handle.displayID}));
    EXPECT_EQ(manager->retainedDisplayIDs(), std::vector<std::uint32_t>{handle.displayID});
    EXPECT_EQ(elapsed(), 0) << "a display that is right at once needs no waiting";
    const auto id = std::to_string(handle.displayID);
    EXPECT_EQ(lines(), (std::vector<CapturedLine>{
                           {"virtualDisplay", LogLevel::defaultLevel,
                            "descriptor refused at 150 PPI; dropping a rung"},
                           {"virtualDisplay", LogLevel::info,
                            "created virtual display " + id + " at 5120x1440, 120 PPI accepted"},
                       }));

    manager->release(handle);
    EXPECT_EQ(stack.listed(), std::vector<std::uint32_t>{1});
    EXPECT_EQ(lines().back().message, "released virtual display " + id);
}

TEST_F(Manager, EveryRungRefusedGivesTheLastRungsError) {
    // These are all the rungs that a description without an override gets, so no descriptor can
    // succeed.
    stack.runtime->setFaults({.refuseDescriptorAtPPI = {150, 120, 100, 80}});
    auto manager = stack.manager();
    EXPECT_EQ(thrownError<VirtualDisplayError>([&] { manager->create(wideSpec()); }),
              VirtualDisplayError::creationFailed(
                  "the display interface refused a descriptor of 5120x1440 at 80 PPI"));
    EXPECT_EQ(capture->messages("virtualDisplay"),
              (std::vector<std::string>{"descriptor refused at 150 PPI; dropping a rung",
                                        "descriptor refused at 120 PPI; dropping a rung",
                                        "descriptor refused at 100 PPI; dropping a rung",
                                        "descriptor refused at 80 PPI; dropping a rung"}));
    EXPECT_EQ(stack.listed(), std::vector<std::uint32_t>{1});
}

TEST_F(Manager, DisplayIDZeroIsACreationFailureThatLeavesNothing) {
    stack.runtime->setFaults({.assignZeroDisplayID = true});
    auto manager = stack.manager();
    EXPECT_EQ(thrownError<VirtualDisplayError>([&] { manager->create(wideSpec()); }),
              VirtualDisplayError::creationFailed("the display interface assigned no display ID"));
    // The refused display must not stay behind in the list or among the held ones.
    EXPECT_EQ(stack.listed(), std::vector<std::uint32_t>{1});
    EXPECT_TRUE(manager->retainedDisplayIDs().empty());
}

TEST_F(Manager, MirroredDisplayIsTakenOutOfTheMirrorSet) {
    stack.runtime->setFaults({.leaveMirrored = true});
    auto manager = stack.manager();
    const auto handle = manager->create(wideSpec());
    EXPECT_EQ(stack.displays->mirrorsDisplay(handle.displayID), 0u);
    // A single mirror request is enough, and the check right after it passes without waiting.
    EXPECT_EQ(configurationsWith(MirrorStep{}), 1u);
    EXPECT_EQ(elapsed(), 0);
}

TEST_F(Manager, MirroringThatCannotBeBrokenFailsAfterTheSettleTimeout) {
    stack.runtime->setFaults({.leaveMirrored = true});
    // The request to leave the mirror set now fails each time, so the manager keeps polling until
    // its timeout.
    stack.displays->injectError(DisplayCall::configureMirror, failure, kAlways);
    auto manager = stack.manager();
    EXPECT_EQ(thrownError<VirtualDisplayError>([&] { manager->create(wideSpec()); }),
              VirtualDisplayError::notActiveAfterCreation());
    // The timeout is 6 s, and the upper bound leaves room for one more poll of 50 ms.
    EXPECT_GE(elapsed(), 6.0);
    EXPECT_LE(elapsed(), 6.05);
    EXPECT_EQ(lines().back().level, LogLevel::error);
    EXPECT_EQ(lines().back().message, "virtual display 2 stayed mirrored");
    // A creation that fails after the display was built must take that display down again.
    EXPECT_EQ(stack.listed(), std::vector<std::uint32_t>{1});
}

TEST_F(Manager, WrongSizeIsFixedBySelectingTheMode) {
    stack.runtime->setFaults({.wrongSizeUntilModeSelected = true});
    auto manager = stack.manager();
    const auto handle = manager->create(wideSpec());
    // The size is read from the platform rather than from the handle, to prove that the mode
    // really changed.
    const auto mode = stack.displays->currentMode(handle.displayID);
    EXPECT_EQ(mode->pixelWidth, 5120);
    EXPECT_EQ(mode->pixelHeight, 1440);
    EXPECT_EQ(configurationsWith(ModeStep{}), 1u);
    EXPECT_EQ(elapsed(), 0);
}

TEST_F(Manager, ModeNeverTakenIsRejectedAfterAskingAtEveryAttempt) {
    stack.runtime->setFaults({.wrongSizeUntilModeSelected = true});
    stack.displays->injectError(DisplayCall::configureMode, failure, kAlways);
    auto manager = stack.manager();
    // The display is present and unmirrored here, so the error is the one for a refused mode and
    // not the one for an inactive display.
    EXPECT_EQ(thrownError<VirtualDisplayError>([&] { manager->create(wideSpec()); }),
              VirtualDisplayError::configurationRejected());
    EXPECT_GE(elapsed(), 6.0);
    EXPECT_EQ(lines().back().message, "virtual display 2 refused its requested mode");
    // One request at the first look, one per poll, one at the last look.
    EXPECT_GE(stack.displays->configurations().size(), 6.0 / 0.05);
    EXPECT_EQ(stack.listed(), std::vector<std::uint32_t>{1});
    EXPECT_TRUE(manager->retainedDisplayIDs().empty());
}

TEST_F(Manager, PresenceIsPolledUntilTheDisplayShowsUp) {
    auto manager = managerWith(std::make_shared<FixedBuilder>(7));
    // The display joins the list only once the clock reaches 1 s, so the first looks find nothing.
    stack.displays->addDisplayAfter(seconds(1), listedAs(7));
    manager->verifyPresence(7);
    // Success comes at the first poll after the display appears, hence at most one interval of 50
    // ms late.
    EXPECT_GE(elapsed(), 1.0);
    EXPECT_LE(elapsed(), 1.05);

    EXPECT_EQ(thrownError<VirtualDisplayError>([&] { manager->verifyPresence(8); }),
              VirtualDisplayError::notActiveAfterCreation());
    // The clock runs on from the first call. That one ended between 1.0 and 1.05 s and this one
    // takes 6.0 to 6.05 s, so the total lies between 7.0 and 7.1 s, which 7.05 with its tolerance
    // just covers.
    EXPECT_NEAR(elapsed(), 1.05 + 6.0, 0.051);
    EXPECT_EQ(lines().back().message, "virtual display 8 never became active");
}

TEST_F(Manager, UnlistedDisplayCountsAsUnmirroredWithoutTouchingThePlatform) {
    auto manager = managerWith(std::make_shared<FixedBuilder>(7));
    // Display 7 was never listed. Presence is a separate check, so this one passes at once and
    // must not send a mirror request for an id that nobody lists.
    manager->verifyUnmirrored(7);
    EXPECT_TRUE(stack.displays->configurations().empty());
    EXPECT_EQ(elapsed(), 0);
}

TEST_F(Manager, StopEndsTheWaitAndTheLastLookDecides) {
    auto manager = managerWith(std::make_shared<FixedBuilder>(7));
    std::stop_source stop;
    // Stop is requested before the call, so no time may pass, yet the list is still looked at
    // before the verdict.
    stop.request_stop();
    EXPECT_EQ(
        thrownError<VirtualDisplayError>([&] { manager->verifyPresence(7, stop.get_token()); }),
        VirtualDisplayError::notActiveAfterCreation());
    EXPECT_EQ(elapsed(), 0);
    stack.displays->addDisplay(listedAs(7));
    // The token is still stopped. The call passes only because the display is now listed, which
    // shows that a stop cuts the waiting short but is not itself a failure.
    manager->verifyPresence(7, stop.get_token());
}

TEST_F(Manager, AnUnreadableListIsNeverTakenAsProof) {
    auto manager = managerWith(std::make_shared<FixedBuilder>(7));
    auto mirrored = listedAs(7);
    // The display really is mirrored, so passing while the list cannot be read would be a wrong
    // answer.
    mirrored.mirrorOf = 1;
    stack.displays->addDisplay(mirrored);

    // Unmirrored must not pass because nothing could be seen, nor nudge blindly.
    stack.displays->injectError(DisplayCall::activeDisplayCount, failure, kAlways);
    EXPECT_EQ(thrownError<VirtualDisplayError>([&] { manager->verifyUnmirrored(7); }),
              VirtualDisplayError::notActiveAfterCreation());
    EXPECT_TRUE(stack.displays->configurations().empty());

    // Once the list reads again, the display is un-mirrored and passes.
    stack.displays->clearInjectedErrors();
    // Three failed calls are fewer than the timeout allows for, so polling gets past them to a
    // readable list.
    stack.displays->injectError(DisplayCall::activeDisplayCount, failure, 3);
    manager->verifyUnmirrored(7);
    EXPECT_EQ(stack.displays->mirrorsDisplay(7), 0u);
}

TEST_F(Manager, ReleaseOfAnUnknownOrAlreadyReleasedHandleDoesNothing) {
    auto manager = stack.manager();
    const auto held = manager->create(wideSpec());
    VirtualDisplaySpec other = wideSpec();
    // A different id makes this a request for a second display, held beside the first.
    other.id = *Uuid::parse("5E1F7E57-0000-4000-8000-0000000000CC");
    const auto gone = manager->create(other);
    manager->release(gone);
    // Clears the lines from the two creations and the release, so that the empty log below speaks
    // only for the calls that should do nothing.
    capture->clear();
    // The id is one past the last created, so no display was ever held under it.
    manager->release(VirtualDisplayHandle{wideSpec(), gone.displayID + 1, 150});
    manager->release(gone);
    EXPECT_TRUE(lines().empty());
    EXPECT_EQ(manager->retainedDisplayIDs(), std::vector<std::uint32_t>{held.displayID});
    EXPECT_EQ(stack.listed(), (std::vector<std::uint32_t>{1, held.displayID}));
}

TEST_F(Manager, DestroyingTheManagerLetsGoOfItsDisplays) {
    auto manager = stack.manager();
    // The handle is dropped at once and the display stays listed: the manager keeps it alive, not
    // the handle.
    manager->create(wideSpec());
    ASSERT_EQ(stack.listed().size(), 2u);
    manager.reset();
    EXPECT_EQ(stack.listed(), std::vector<std::uint32_t>{1});
}

TEST_F(Manager, ReleaseOrphansWithNothingToDoReturnsAtOnceSilently) {
    auto manager = stack.manager();
    // Display 1 is listed but is not an orphan, so there is nothing to wait for.
    EXPECT_EQ(manager->releaseOrphans(), 0);
    EXPECT_TRUE(lines().empty());
    EXPECT_EQ(elapsed(), 0);
}

TEST_F(Manager, ReleaseOrphansDropsHeldDisplaysThatLeftTheList) {
    auto manager = stack.manager();
    const auto handle = manager->create(wideSpec());
    capture->clear();
    // The display vanishes without a release, leaving the manager with a held entry that matches
    // nothing in the list.
    stack.displays->removeDisplay(handle.displayID);
    // The result counts held entries that were dropped as well as orphans that went away. Dropping
    // one logs nothing.
    EXPECT_EQ(manager->releaseOrphans(), 1);
    EXPECT_TRUE(manager->retainedDisplayIDs().empty());
    EXPECT_TRUE(lines().empty());
}

TEST_F(Manager, ReleaseOrphansWaitsForOrphansToVanish) {
    stack.displays->addDisplay(listedAs(20));
    stack.displays->addDisplay(listedAs(21));
    stack.displays->addDisplay(listedAs(22, 610));  // someone else's display
    // The two leave at different times to show that the wait lasts until the last one is gone, at
    // 2 s. Display 22 never leaves, so a wait that included it would run to the timeout.
    stack.displays->removeDisplayAfter(seconds(1), 20);
    stack.displays->removeDisplayAfter(seconds(2), 21);
    auto manager = stack.manager();
    EXPECT_EQ(manager->releaseOrphans(), 2);
    EXPECT_NEAR(elapsed(), 2.0, 0.051);
    EXPECT_EQ(lines(),
              (std::vector<CapturedLine>{{"virtualDisplay", LogLevel::defaultLevel,
                                          "found 2 virtual display(s) without a live owner"}}));
}

TEST_F(Manager, OrphanThatOutlivesTheWaitIsReportedAfterSixSeconds) {
    stack.displays->addDisplay(listedAs(20));
    auto manager = stack.manager();
    // The result counts displays that are gone, not those found, so one that stays gives 0.
    EXPECT_EQ(manager->releaseOrphans(), 0);
    // The wait ends exactly at its limit, without a further poll interval.
    EXPECT_EQ(elapsed(), 6.0);
    EXPECT_EQ(lines(),
              (std::vector<CapturedLine>{
                  {"virtualDisplay", LogLevel::defaultLevel,
                   "found 1 virtual display(s) without a live owner"},
                  {"virtualDisplay", LogLevel::error, "1 orphaned display(s) outlived the wait"},
              }));
}

TEST_F(Manager, ReleaseOrphansKeepsWhatItCannotSee) {
    auto manager = stack.manager();
    const auto handle = manager->create(wideSpec());
    capture->clear();
    // An unreadable list looks the same as one from which the held display has vanished. Dropping
    // the display on that ground would take down one still in use, so the manager must keep it and
    // report the failure.
    stack.displays->injectError(DisplayCall::activeDisplayCount, failure);
    EXPECT_EQ(manager->releaseOrphans(), 0);
    EXPECT_EQ(manager->retainedDisplayIDs(), std::vector<std::uint32_t>{handle.displayID});
    EXPECT_EQ(stack.listed().size(), 2u);
    EXPECT_EQ(lines(), (std::vector<CapturedLine>{
                           {"virtualDisplay", LogLevel::error,
                            "cannot read the active display list; no virtual display released"}}));

    // An orphan seen once is not taken as gone because later reads fail.
    auto probe = std::make_shared<ScriptedProbe>();
    // The first read shows display 20 with the manager's vendor number, and every later read
    // fails.
    probe->reads = {std::vector<LiveDisplaySnapshot>{{20, 20054, 0, std::nullopt, 1, 1}},
                    std::nullopt};
    // The builder is null because this manager only looks for orphans and creates nothing.
    VirtualDisplayManager blind(VirtualDisplayGateOutcome::usable(false), nullptr, probe,
                                stack.clock);
    capture->clear();
    EXPECT_EQ(blind.releaseOrphans(), 0);
    EXPECT_EQ(lines().back().message, "1 orphaned display(s) outlived the wait");
}

TEST_F(Manager, OtherCallsGoOnWhileACreationWaits) {
    // A clock of its own keeps the creation asleep until the test moves the time, so the calls
    // below surely happen in the middle of the wait.
    auto clock = std::make_shared<ManualClock>();  // moved by hand here
    VirtualDisplayManager manager(VirtualDisplayGateOutcome::usable(false),
                                  std::make_shared<FixedBuilder>(30), stack.probe, clock);
    std::optional<VirtualDisplayHandle> created;
    // Display 30 is built but not listed, so the creation blocks in its presence check.
    std::jthread worker([&] { created = manager.create(wideSpec()); });
    // Returns once the worker sleeps on the clock. Going on earlier would race with the start of
    // the creation.
    ASSERT_TRUE(clock->waitForSleepers(1));

    // If the manager held its lock while sleeping, this call would never return, since only this
    // thread moves the clock. The id is not held yet, so the release does nothing and the creation
    // can still succeed.
    manager.release(VirtualDisplayHandle{wideSpec(), 30, 150});
    EXPECT_TRUE(manager.retainedDisplayIDs().empty()) << "not held until it is verified";
    EXPECT_TRUE(manager.availability().isAvailable());

    // The display must be listed before the clock moves, because the advance wakes the worker for
    // its next look.
    stack.displays->addDisplay(listedAs(30));
    clock->advance(std::chrono::milliseconds(50));
    // The join also makes the worker's write to created visible here, so it must come before the
    // read.
    worker.join();
    ASSERT_TRUE(created);
    EXPECT_EQ(manager.retainedDisplayIDs(), std::vector<std::uint32_t>{30});
}

TEST_F(Manager, BlockedManagerThrowsItsVerdictBeforeLookingAtTheRequest) {
    // Must be in place before the manager is built, because this constructor takes no gate outcome
    // and judges the current platform.
    norvane::Platform::ScopedPlatform platform(stack.services({13, 6, 0}));
    VirtualDisplayManager manager(stack.probe);
    EXPECT_EQ(manager.availability(),
              VirtualDisplayAvailability::unavailable("Virtual displays need macOS 14 or later."));
    auto invalid = wideSpec();
    // A width of 0 would fail validation, so receiving the version error proves that the gate is
    // asked first.
    invalid.pixelWidth = 0;
    EXPECT_EQ(
        thrownError<VirtualDisplayError>([&] { manager.create(invalid); }),
        VirtualDisplayError::unsupportedOSVersion("Virtual displays need macOS 14 or later."));
    EXPECT_EQ(stack.runtime->liveDisplayCount(), 0u);
}

TEST_F(Manager, NewerSystemIsWarnedAboutAndStillUsed) {
    norvane::Platform::ScopedPlatform platform(stack.services({27, 0, 0}));
    VirtualDisplayManager manager(stack.probe);
    EXPECT_TRUE(manager.availability().isAvailable());
    // Compared before the creation below, which logs a line of its own.
    EXPECT_EQ(lines(), (std::vector<CapturedLine>{
                           {"virtualDisplay", LogLevel::error,
                            "macOS is newer than the newest release this interface was validated "
                            "on; proceeding anyway"}}));
    // There is no assertion here: an exception would fail the test.
    manager.create(wideSpec());
}

TEST_F(Manager, FactoryFallsBackToTheInertManagerWithTheReason) {
    // One missing class is enough to make the whole interface count as unavailable.
    stack.runtime->removeClass("CGVirtualDisplayMode");
    norvane::Platform::ScopedPlatform platform(stack.services());
    const auto manager = VirtualDisplayManagerFactory::make(stack.probe);
    // An assertion that stops the test, since the checks below only make sense for the inert
    // manager.
    ASSERT_TRUE(dynamic_cast<UnavailableVirtualDisplayManager*>(manager.get()));
    EXPECT_EQ(manager->availability(), VirtualDisplayAvailability::unavailable(kNoInterface));
    EXPECT_EQ(thrownError<VirtualDisplayError>([&] { manager->create(wideSpec()); }),
              VirtualDisplayError::apiUnavailable(kNoInterface));
    EXPECT_EQ(capture->messages("virtualDisplay", LogLevel::defaultLevel).back(),
              "virtual displays unavailable: " + kNoInterface);
}

TEST_F(Manager, InertManagerReasons) {
    const std::string general = "Virtual displays are unavailable on this machine.";
    // Only the two errors that carry a text pass it on as the reason; the others get the general
    // sentence. Creation throws the original error in every case, so nothing is lost to the
    // caller.
    const std::vector<std::pair<VirtualDisplayError, std::string>> cases{
        {VirtualDisplayError::configurationRejected(), general},
        {VirtualDisplayError::disabledByKillSwitch(), general},
        {VirtualDisplayError::unsupportedOSVersion("too old"), "too old"},
        {VirtualDisplayError::apiUnavailable("missing"), "missing"},
    };
    for (const auto& [error, reason] : cases) {
        UnavailableVirtualDisplayManager inert(error);
        EXPECT_EQ(inert.availability(), VirtualDisplayAvailability::unavailable(reason));
        EXPECT_EQ(thrownError<VirtualDisplayError>([&] { inert.create(wideSpec()); }), error);
        EXPECT_EQ(inert.releaseOrphans(), 0);
    }
    UnavailableVirtualDisplayManager byReason("no");
    // Even an empty description gets the manager's own error and not a validation error, since the
    // request is never examined.
    EXPECT_EQ(thrownError<VirtualDisplayError>([&] { byReason.create({}); }),
              VirtualDisplayError::apiUnavailable("no"));
    EXPECT_TRUE(lines().empty());
}
