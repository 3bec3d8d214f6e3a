#include <gtest/gtest.h>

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
using norvane::CoreTypes::ScopedLogCapture;
using norvane::Platform::EventTapEventType;
using norvane::Platform::EventTapRequest;
using norvane::Platform::SimulatedEventTapHost;
namespace Decoder = norvane::Automation::BrightnessKeyDecoder;

namespace {

constexpr std::int64_t keyDown = 0x0A;
constexpr std::int64_t keyUp = 0x0B;

/// A system-defined event's data1: key in bits 16-31, state in 8-15, repeat in bit 0.
constexpr std::int64_t data1(std::int64_t key, std::int64_t state, bool repeat = false) {
    return key << 16 | state << 8 | (repeat ? 1 : 0);
}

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
        EXPECT_EQ(Decoder::decode(c.subtype, c.data1), c.press)
            << "subtype " << c.subtype << " data1 " << std::hex << c.data1;
    }
}

namespace {

class BrightnessKeyInterceptorTest : public ::testing::Test {
protected:
    void SetUp() override { host->setTrusted(true); }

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

    EXPECT_FALSE(pressUp());
    EXPECT_FALSE(host->postSystemDefined(8, data1(brightnessDown, keyDown, true)));
    EXPECT_TRUE(host->postSystemDefined(8, data1(brightnessUp, keyUp)));
    EXPECT_TRUE(host->postSystemDefined(8, data1(0, keyDown)));  // volume up
    EXPECT_TRUE(host->postSystemDefined(7, data1(brightnessUp, keyDown)));
    EXPECT_TRUE(host->postUnreadable(EventTapEventType::systemDefined));

    EXPECT_EQ(presses, (std::vector<BrightnessKeyPress>{{BrightnessKey::up, false},
                                                        {BrightnessKey::down, true}}));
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

    host->setTrusted(true);
    host->setRefusesTaps(true);
    EXPECT_EQ(interceptor->start(intercepting(true)),
              BrightnessInterceptionOutcome::eventTapUnavailable);
    EXPECT_TRUE(pressUp());

    // A refused start leaves nothing behind: the next one succeeds.
    host->setRefusesTaps(false);
    EXPECT_EQ(interceptor->start(intercepting(true)), BrightnessInterceptionOutcome::started);
}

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
    interceptor.reset();
    EXPECT_TRUE(host->taps().empty());
    EXPECT_TRUE(pressUp());
}

namespace {

class ScriptedStepper final : public BrightnessStepping {
public:
    explicit ScriptedStepper(std::vector<std::optional<BrightnessStep>> script)
        : script_(std::move(script)) {}
    std::optional<BrightnessStep> step(BrightnessKey key) override {
        std::lock_guard lock(mutex_);
        keys.push_back(key);
        auto next = script_.at(keys.size() - 1);
        return next;
    }
    std::vector<BrightnessKey> keys;

private:
    std::mutex mutex_;
    std::vector<std::optional<BrightnessStep>> script_;
};

class RecordingOSD final : public BrightnessOSDPresenting {
public:
    void showBrightness(double level, const std::optional<std::string>& displayName) override {
        shown.push_back({level, displayName});
    }
    std::vector<BrightnessStep> shown;
};

}  // namespace

TEST(BrightnessKeyResponder, StepsEveryPressAndShowsOnlyRealStepsOnTheMainQueue) {
    auto stepper = std::make_shared<ScriptedStepper>(std::vector<std::optional<BrightnessStep>>{
        BrightnessStep{0.56, "Studio"}, BrightnessStep{0.62, "Studio"}, std::nullopt});
    auto osd = std::make_shared<RecordingOSD>();
    auto mainQueue = std::make_shared<ManualMainQueue>();
    const BrightnessKeyResponder responder(stepper, osd, mainQueue);

    responder.respond({BrightnessKey::up, false});
    responder.respond({BrightnessKey::up, true});
    responder.respond({BrightnessKey::down, true});
    EXPECT_EQ(stepper->keys, (std::vector<BrightnessKey>{BrightnessKey::up, BrightnessKey::up,
                                                         BrightnessKey::down}));
    EXPECT_TRUE(osd->shown.empty());

    EXPECT_EQ(mainQueue->drain(), 2u);
    EXPECT_EQ(osd->shown, (std::vector<BrightnessStep>{{0.56, "Studio"}, {0.62, "Studio"}}));
}
