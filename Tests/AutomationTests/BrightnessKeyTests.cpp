/*
 * Exercises the handling of brightness keys in three separate stages. The decoder is given a
 * subtype and a packed word and yields a key press or nothing. The interceptor runs against a
 * simulated event tap host, where a post that returns false means the key was swallowed and handed
 * to the callback instead. The responder folds presses into signed steps on a serial queue, and
 * the resulting levels reach the on-screen display through the main queue. Queues drained by hand
 * make the folding repeatable; one test uses a real serial queue and holds the stepper to fix the
 * timing.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Automation/BrightnessKeys/BrightnessKeyDecoder.hpp"
#include "Automation/BrightnessKeys/BrightnessKeyInterceptor.hpp"
#include "Automation/BrightnessKeys/BrightnessKeyResponder.hpp"
#include "CoreTypes/Logging/CaptureSink.hpp"
#include "CoreTypes/Support/MainQueue.hpp"
#include "CoreTypes/Support/SerialQueue.hpp"
#include "Platform/Input/SimulatedEventTapHost.hpp"

using norvane::Automation::BrightnessInterceptionOutcome;
using norvane::Automation::BrightnessKey;
using norvane::Automation::BrightnessKeyInterceptor;
using norvane::Automation::BrightnessKeyPress;
using norvane::Automation::BrightnessKeyResponder;
using norvane::Automation::BrightnessStep;
using norvane::Automation::BrightnessStepping;
using norvane::CoreTypes::AppSettings;
using norvane::CoreTypes::BrightnessOSDPresenting;
using norvane::CoreTypes::LogLevel;
using norvane::CoreTypes::ManualMainQueue;
using norvane::CoreTypes::ManualSerialQueue;
using norvane::CoreTypes::ScopedLogCapture;
using norvane::CoreTypes::SerialQueue;
using norvane::Platform::EventTapEventType;
using norvane::Platform::EventTapRequest;
using norvane::Platform::SimulatedEventTapHost;
namespace Decoder = norvane::Automation::BrightnessKeyDecoder;

namespace {

constexpr std::int64_t keyDown = 0x0A;
constexpr std::int64_t keyUp = 0x0B;

/// A system-defined event's data1: key in bits 16-31, state in 8-15, repeat in bit 0.
constexpr std::int64_t data1(std::int64_t key, std::int64_t state, bool repeat = false) {
    // Shifts bind tighter than `|`, so no parentheses are needed. Brightness up with key-down
    // gives 2 << 16 | 0x0A << 8 = 0x20A00, and a repeated brightness down gives 0x30A01. Arguments
    // are not masked, so a state above 0xFF would spill into the key bits.
    return key << 16 | state << 8 | (repeat ? 1 : 0);
}

// The decoder table also tries 1 and 4, the codes on either side of this pair, to catch a range
// check that is off by one.
constexpr std::int64_t brightnessUp = 2;
constexpr std::int64_t brightnessDown = 3;

AppSettings intercepting(bool on) {
    AppSettings s;
    s.interceptBrightnessKeys = on;
    return s;
}

}  // namespace

TEST(BrightnessKeyDecoder, RecognisesOnlyBrightnessKeyDowns) {
    struct Case {
        std::int64_t subtype;
        std::int64_t data1;
        std::optional<BrightnessKeyPress> press;
    };
    // Rejected rows mostly spoil one thing at a time: the state, the subtype, the sign or the key
    // code. The INT64_MIN row keeps a valid key and state in the low bits, so only the sign bit
    // can be what turns it away.
    const Case cases[] = {
        {8, data1(brightnessUp, keyDown), BrightnessKeyPress{BrightnessKey::up, false}},
        {8, data1(brightnessDown, keyDown, true), BrightnessKeyPress{BrightnessKey::down, true}},
        {8, data1(brightnessUp, keyDown, true), BrightnessKeyPress{BrightnessKey::up, true}},
        // Bits above the key code play no part while the word stays positive.
        {8, std::int64_t{1} << 40 | data1(brightnessDown, keyDown),
         BrightnessKeyPress{BrightnessKey::down, false}},
        {8, data1(brightnessUp, keyUp), std::nullopt},
        {8, data1(brightnessUp, 0x00), std::nullopt},
        {7, data1(brightnessUp, keyDown), std::nullopt},
        {0, data1(brightnessUp, keyDown), std::nullopt},
        {8, INT64_MIN | data1(brightnessUp, keyDown), std::nullopt},
        {8, -1, std::nullopt},
        {8, data1(0, keyDown), std::nullopt},
        {8, data1(1, keyDown), std::nullopt},
        {8, data1(4, keyDown), std::nullopt},
        {8, data1(7, keyDown), std::nullopt},
    };
    for (const auto& c : cases) {
        // A failed EXPECT does not end the loop, so the message names the row by its inputs. Each
        // failure has its own message stream, so std::hex does not carry over to the next row's
        // subtype.
        EXPECT_EQ(Decoder::decode(c.subtype, c.data1), c.press)
            << "subtype " << c.subtype << " data1 " << std::hex << c.data1;
    }
}

namespace {

class BrightnessKeyInterceptorTest : public ::testing::Test {
protected:
    // Member initialisers have already built the interceptor by now, which works because trust
    // matters at start, not at construction.
    void SetUp() override { host->setTrusted(true); }

    // Declaration order matters: the interceptor's initialiser uses the host, and members are
    // destroyed in reverse, so the interceptor goes before the vector its callback writes to.
    std::shared_ptr<SimulatedEventTapHost> host = std::make_shared<SimulatedEventTapHost>();
    std::vector<BrightnessKeyPress> presses;
    std::unique_ptr<BrightnessKeyInterceptor> interceptor =
        std::make_unique<BrightnessKeyInterceptor>(
            host, [this](const BrightnessKeyPress& p) { presses.push_back(p); });

    /// Posts a brightness-up key-down; true when it reached the system.
    bool pressUp() { return host->postSystemDefined(8, data1(brightnessUp, keyDown)); }
};

}  // namespace

TEST_F(BrightnessKeyInterceptorTest, SwallowsBrightnessKeysAndLetsEverythingElseThrough) {
    // The capture has to exist before start, or the line logged there would be missed.
    ScopedLogCapture capture;
    ASSERT_EQ(interceptor->start(intercepting(true)), BrightnessInterceptionOutcome::started);
    EXPECT_EQ(capture->lines("automation"),
              (std::vector<norvane::CoreTypes::CapturedLine>{
                  {"automation", LogLevel::info, "brightness key interception started"}}));

    const auto taps = host->taps();
    ASSERT_EQ(taps.size(), 1u);
    EXPECT_EQ(taps[0].request,
              (EventTapRequest{EventTapRequest::sessionTap, EventTapRequest::headInsert,
                               EventTapRequest::defaultOptions, 1ULL << 14}));
    EXPECT_TRUE(taps[0].enabled);
    EXPECT_TRUE(taps[0].onMainRunLoop);

    // False means the tap swallowed the key. Only the two key-downs below are withheld; the
    // key-up, the other key, the other subtype and the unreadable event all pass.
    EXPECT_FALSE(pressUp());
    EXPECT_FALSE(host->postSystemDefined(8, data1(brightnessDown, keyDown, true)));
    EXPECT_TRUE(host->postSystemDefined(8, data1(brightnessUp, keyUp)));
    EXPECT_TRUE(host->postSystemDefined(8, data1(0, keyDown)));  // volume up
    EXPECT_TRUE(host->postSystemDefined(7, data1(brightnessUp, keyDown)));
    EXPECT_TRUE(host->postUnreadable(EventTapEventType::systemDefined));

    EXPECT_EQ(presses, (std::vector<BrightnessKeyPress>{{BrightnessKey::up, false},
                                                        {BrightnessKey::down, true}}));
    // Six events were posted and two swallowed, which leaves four for the system.
    EXPECT_EQ(host->systemEvents().size(), 4u);
}

TEST_F(BrightnessKeyInterceptorTest, RefusalsCreateNoTap) {
    EXPECT_EQ(interceptor->start(intercepting(false)),
              BrightnessInterceptionOutcome::disabledBySetting);
    EXPECT_TRUE(host->taps().empty());

    host->setTrusted(false);
    EXPECT_EQ(interceptor->start(intercepting(true)),
              BrightnessInterceptionOutcome::accessibilityPermissionMissing);
    EXPECT_TRUE(host->taps().empty());

    // Trust is restored first so that the host's refusal is the only obstacle left and the outcome
    // can be pinned on it.
    host->setTrusted(true);
    host->setRefusesTaps(true);
    EXPECT_EQ(interceptor->start(intercepting(true)),
              BrightnessInterceptionOutcome::eventTapUnavailable);
    EXPECT_TRUE(pressUp());

    // A refused start leaves nothing behind: the next one succeeds.
    host->setRefusesTaps(false);
    EXPECT_EQ(interceptor->start(intercepting(true)), BrightnessInterceptionOutcome::started);
}

// The fixture's host is trusted, so a refusal here can only come from the predicate passed to the
// constructor.
TEST_F(BrightnessKeyInterceptorTest, TheInjectedTrustCheckDecides) {
    BrightnessKeyInterceptor untrusted(
        host, [] { return false; }, [](const BrightnessKeyPress&) {});
    EXPECT_EQ(untrusted.start(intercepting(true)),
              BrightnessInterceptionOutcome::accessibilityPermissionMissing);
    EXPECT_TRUE(host->taps().empty());
}

TEST_F(BrightnessKeyInterceptorTest, StartAndStopAreIdempotent) {
    ASSERT_EQ(interceptor->start(intercepting(true)), BrightnessInterceptionOutcome::started);
    EXPECT_EQ(interceptor->start(intercepting(true)),
              BrightnessInterceptionOutcome::alreadyRunning);
    // Turning the setting off is not a stop: the tap keeps working.
    EXPECT_EQ(interceptor->start(intercepting(false)),
              BrightnessInterceptionOutcome::disabledBySetting);
    EXPECT_FALSE(pressUp());
    // Kept so the restart below can be shown to create a new tap rather than revive the old one.
    const auto firstTap = host->taps().at(0).ref;

    interceptor->stop();
    interceptor->stop();
    EXPECT_TRUE(host->taps().empty());
    EXPECT_TRUE(pressUp());

    ASSERT_EQ(interceptor->start(intercepting(true)), BrightnessInterceptionOutcome::started);
    ASSERT_EQ(host->taps().size(), 1u);
    EXPECT_NE(host->taps()[0].ref, firstTap);
    EXPECT_FALSE(pressUp());
}

TEST_F(BrightnessKeyInterceptorTest, ATapTheSystemDisablesIsEnabledAgain) {
    ASSERT_EQ(interceptor->start(intercepting(true)), BrightnessInterceptionOutcome::started);
    // The interceptor has to turn its tap back on while the host is still reporting the timeout,
    // as the very next line expects it enabled.
    host->disableTapsByTimeout();
    EXPECT_TRUE(host->taps().at(0).enabled);
    EXPECT_FALSE(pressUp());

    host->disableTapsByUserInput();
    EXPECT_TRUE(host->taps().at(0).enabled);
    EXPECT_FALSE(pressUp());
    EXPECT_EQ(presses.size(), 2u);
}

TEST_F(BrightnessKeyInterceptorTest, DestroyingTheInterceptorRemovesItsTap) {
    ASSERT_EQ(interceptor->start(intercepting(true)), BrightnessInterceptionOutcome::started);
    // No stop call comes first: destruction alone must take the tap down, or the host would keep
    // one whose owner is gone.
    interceptor.reset();
    EXPECT_TRUE(host->taps().empty());
    EXPECT_TRUE(pressUp());
}

namespace {

/// Answers each step with a level from its script (the last entry repeats)
/// and remembers the presses it was given. A step can be held at its start.
class ScriptedStepper final : public BrightnessStepping {
public:
    explicit ScriptedStepper(std::vector<std::optional<BrightnessStep>> script)
        : script_(std::move(script)) {}
    std::optional<BrightnessStep> step(int presses) override {
        std::unique_lock lock(mutex_);
        steps_.push_back(presses);
        stepped_.notify_all();
        // The step is recorded and announced before this wait, so a held step already counts as
        // started. Waiting releases the mutex, which lets steps() and hold() run meanwhile.
        held_.wait(lock, [&] { return !hold_; });
        // With three script entries, step 1 reads index 0 and step 5 reads index 2. The script
        // must not be empty: the subtraction would wrap and at() would throw.
        return script_.at(std::min(steps_.size(), script_.size()) - 1);
    }
    std::vector<int> steps() {
        std::lock_guard lock(mutex_);
        return steps_;
    }
    void hold(bool on) {
        {
            std::lock_guard lock(mutex_);
            hold_ = on;
        }
        held_.notify_all();
    }
    /// Waits until `n` steps have started.
    void waitForSteps(std::size_t n) {
        std::unique_lock lock(mutex_);
        stepped_.wait(lock, [&] { return steps_.size() >= n; });
    }

private:
    std::mutex mutex_;
    std::condition_variable stepped_;
    std::condition_variable held_;
    bool hold_ = false;
    std::vector<int> steps_;
    std::vector<std::optional<BrightnessStep>> script_;
};

// Has no lock: the tests read `shown` on the same thread that drains the main queue, which is
// where the levels arrive.
class RecordingOSD final : public BrightnessOSDPresenting {
public:
    void showBrightness(double level, const std::optional<std::string>& displayName) override {
        shown.push_back({level, displayName});
    }
    std::vector<BrightnessStep> shown;
};

// Marks the press as a repeat; the responder test mixes in one that is not, and both count the
// same.
BrightnessKeyPress press(BrightnessKey key) {
    return {key, true};
}

}  // namespace

TEST(BrightnessKeyResponder, PressesThatComeWhileAStepWaitsFoldIntoIt) {
    using enum BrightnessKey;
    auto stepper = std::make_shared<ScriptedStepper>(std::vector<std::optional<BrightnessStep>>{
        BrightnessStep{0.62, "Studio"}, std::nullopt, BrightnessStep{0.5, "Studio"}});
    auto osd = std::make_shared<RecordingOSD>();
    auto mainQueue = std::make_shared<ManualMainQueue>();
    auto lane = std::make_shared<ManualSerialQueue>();
    const BrightnessKeyResponder responder(stepper, osd, mainQueue, lane);

    // Ups and downs add up into the one waiting step.
    for (const auto key : {up, up, down, up}) {
        responder.respond(press(key));
    }
    // Four presses queue one job, and their sum is 1 + 1 - 1 + 1 = 2.
    EXPECT_EQ(lane->pending(), 1U);
    EXPECT_TRUE(stepper->steps().empty());
    EXPECT_EQ(lane->drain(), 1U);
    EXPECT_EQ(stepper->steps(), (std::vector<int>{2}));
    EXPECT_TRUE(osd->shown.empty());  // shown on the main queue only
    EXPECT_EQ(mainQueue->drain(), 1U);
    EXPECT_EQ(osd->shown, (std::vector<BrightnessStep>{{0.62, "Studio"}}));

    // A step that changes nothing shows nothing; the next press starts anew.
    responder.respond(press(down));
    // The main queue is deliberately left undrained here. The single job found at the end then
    // covers both later steps, proving that the empty result posted nothing.
    lane->drain();
    responder.respond({down, false});
    responder.respond(press(down));
    lane->drain();
    EXPECT_EQ(stepper->steps(), (std::vector<int>{2, -1, -2}));
    EXPECT_EQ(mainQueue->drain(), 1U);
    EXPECT_EQ(osd->shown.back(), (BrightnessStep{0.5, "Studio"}));
}

TEST(BrightnessKeyResponder, AHeldKeyStepsOnceMoreAfterItsLastPress) {
    auto stepper = std::make_shared<ScriptedStepper>(
        std::vector<std::optional<BrightnessStep>>{BrightnessStep{1.0, "Studio"}});
    auto osd = std::make_shared<RecordingOSD>();
    auto mainQueue = std::make_shared<ManualMainQueue>();
    auto lane = std::make_shared<SerialQueue>("brightness test");
    const BrightnessKeyResponder responder(stepper, osd, mainQueue, lane);

    // The first press's step waits for the monitor while 29 more arrive.
    stepper->hold(true);
    responder.respond(press(BrightnessKey::up));
    // Without this wait the first press might still be queued when the others arrive, and all
    // would fold into a single step of 30.
    stepper->waitForSteps(1);
    for (int i = 0; i < 29; ++i) {
        responder.respond(press(BrightnessKey::up));
    }
    stepper->hold(false);
    // The empty job runs behind the steps already queued, so both have finished once this returns.
    lane->sync([] {});

    EXPECT_EQ(stepper->steps(), (std::vector<int>{1, 29}));
    // Both steps return the same level, as the one script entry repeats, yet each still posts its
    // own display update.
    EXPECT_EQ(mainQueue->drain(), 2U);
    EXPECT_EQ(osd->shown.back(), (BrightnessStep{1.0, "Studio"}));
}
