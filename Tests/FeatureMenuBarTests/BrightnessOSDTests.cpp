/*
 * Checks the brightness display from the arithmetic of a level up to the timed life of its panel:
 * rounding into segments and percent, placement on a screen, choice of the screen, and the show,
 * hide and fade sequence. The controller tests run on a manual clock and a manual queue, so time
 * moves only when a test advances it, and a wait that has come due acts only once the queue is
 * drained. A fake panel writes its calls to a log shared with the fixture, and the assertions read
 * order and effect from that log.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CoreTypes/Support/Clock.hpp"
#include "CoreTypes/Support/MainQueue.hpp"
#include "FeatureMenuBar/ViewModel/BrightnessOSD.hpp"

using namespace norvane::FeatureMenuBar;
using norvane::CoreTypes::ManualClock;
using norvane::CoreTypes::ManualMainQueue;
using norvane::CoreTypes::Point;
using norvane::CoreTypes::Rect;

namespace {

TEST(BrightnessOSDLevel, ClampsAndRoundsHalvesAwayFromZero) {
    struct Case {
        double value;
        double clamped;
        int segments;
        int percent;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The values sit where halves matter: 0.03125 of 16 segments is 0.5 and rounds up to 1, while
    // 0.03 gives 0.48 and stays 0. 0.125 is 12.5 percent and must give 13, where rounding halves
    // to even would give 12.
    const std::vector<Case> cases = {
        {nan, 0, 0, 0},          {-0.0, 0, 0, 0},       {-0.1, 0, 0, 0},
        {1.2, 1, 16, 100},       {0.03125, 0.03125, 1, 3}, {0.03, 0.03, 0, 3},
        {0.125, 0.125, 2, 13},   {0.5, 0.5, 8, 50},     {1, 1, 16, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const BrightnessOSDLevel level(c.value);
        EXPECT_EQ(level.value(), c.clamped);
        // EXPECT_EQ treats -0.0 and 0.0 as equal, so the sign bit needs a check of its own.
        EXPECT_FALSE(std::signbit(level.value()));
        EXPECT_EQ(level.filledSegments(), c.segments);
        EXPECT_EQ(level.percent(), c.percent);
        for (int i = 0; i < BrightnessOSDLevel::segmentCount; ++i) {
            EXPECT_EQ(level.isFilled(i), i < c.segments);
        }
    }
    EXPECT_EQ(BrightnessOSDLevel(0.125).spokenLabel().resolved(), "Brightness 13 percent");
}

TEST(BrightnessOSDPlacement, CentresTheSquareAboveTheBottomOnWholePoints) {
    struct Case {
        Rect screen;
        Rect expected;
    };
    // First row: x is 0 + (1440 - 200) / 2 = 620 and y is 0 + 140. In the last row the screen has
    // no size, so half the difference is -100 and x becomes -0.5 - 100 = -100.5.
    const std::vector<Case> cases = {
        {{{0, 0}, {1440, 900}}, {{620, 140}, {200, 200}}},
        {{{0.5, 10.25}, {1001, 700}}, {{401, 150}, {200, 200}}},  // 401.0, 150.25
        {{{-1920, -300.5}, {1920, 1080}}, {{-1060, -161}, {200, 200}}},  // -160.5 rounds away
        {{{-0.5, 0}, {0, 0}}, {{-101, 140}, {200, 200}}},  // -100.5 rounds away
    };
    for (const auto& c : cases) {
        const auto f = BrightnessOSDPlacement::frame(200, c.screen, 140);
        EXPECT_EQ(f.origin, c.expected.origin);
        EXPECT_EQ(f.size, c.expected.size);
    }
}

// Replaces just the three queries; choose() is inherited, so the test runs the base class's own
// selection over these values.
class FakeScreens final : public BrightnessOSDScreens {
public:
    std::vector<Screen> list;
    Point pointerAt;
    std::optional<Screen> main;

    std::vector<Screen> screens() const override { return list; }
    Point pointer() const override { return pointerAt; }
    std::optional<Screen> mainScreen() const override { return main; }
};

TEST(BrightnessOSDScreens, ChoosesByNameThenPointerThenTheMainScreen) {
    FakeScreens s;
    const BrightnessOSDScreens::Screen left{"Studio", {{-1000, 0}, {1000, 800}}};
    const BrightnessOSDScreens::Screen right{"Built-in", {{0, 0}, {1440, 900}}};
    const BrightnessOSDScreens::Screen twin{"Built-in", {{1440, 0}, {800, 600}}};
    s.list = {left, right, twin};
    s.main = right;

    // Uses the origin's x as the identity of the chosen screen, since -1000, 0 and 1440 are
    // distinct; 99999 stands for no screen at all.
    auto chosen = [&](std::optional<std::string> name, Point p) {
        s.pointerAt = p;
        const auto screen = s.choose(name);
        return screen ? screen->frame.origin.x : 99999.0;
    };
    // The pointer is over `left` here, so a result of 0 shows that a matching name outranks the
    // pointer.
    EXPECT_EQ(chosen("Built-in", {-500, 10}), 0);   // first of that name
    EXPECT_EQ(chosen("studio", {2000, 10}), 1440);  // exact case only
    EXPECT_EQ(chosen(std::nullopt, {-1000, 0}), -1000);  // left and bottom edges are in
    EXPECT_EQ(chosen(std::nullopt, {1440, 10}), 1440);   // right edge is out of `right`
    EXPECT_EQ(chosen(std::nullopt, {-500, 800}), 0);     // top edge is out: main screen
    EXPECT_EQ(chosen(std::nullopt, {5000, 5000}), 0);

    s.main.reset();
    s.list.clear();
    EXPECT_EQ(chosen("Built-in", {0, 0}), 99999.0);
}

// Logs to the fixture's vector because the panel is handed over to the controller, which leaves
// the test no handle of its own on it.
class FakePanel final : public BrightnessOSDPanel {
public:
    explicit FakePanel(std::vector<std::string>& log) : log_(log) {}
    void setFrame(const Rect& frame) override {
        log_.push_back("frame " + std::to_string(static_cast<int>(frame.origin.x)) + "," +
                       std::to_string(static_cast<int>(frame.origin.y)));
    }
    void orderFront() override { log_.push_back("front"); }
    void orderOut() override { log_.push_back("out"); }

private:
    std::vector<std::string>& log_;
};

class BrightnessOSDControllerTest : public ::testing::Test {
protected:
    BrightnessOSDControllerTest() {
        screens->list = {{"Built-in", {{0, 0}, {1440, 900}}}};
        screens->main = screens->list[0];
        // Reduced motion is passed as a function, so a test can still set the flag after the
        // controller is built. Counting the factory calls lets tests show that one panel is
        // reused.
        osd = std::make_unique<BrightnessOSDController>(
            clock, queue, screens,
            [this](BrightnessOSDState&) {
                ++panelsMade;
                return std::make_unique<FakePanel>(log);
            },
            [this] { return reduceMotion; });
    }

    /// Moves time on and runs what the waits posted.
    void advance(double s) {
        clock->advanceSeconds(s);
        queue->drain();
    }
    bool visible() { return osd->state().isVisible(); }

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    std::shared_ptr<FakeScreens> screens = std::make_shared<FakeScreens>();
    std::vector<std::string> log;
    int panelsMade = 0;
    bool reduceMotion = false;
    // Declared last and so destroyed first, while the log and flags its callbacks refer to still
    // exist.
    std::unique_ptr<BrightnessOSDController> osd;
};

TEST_F(BrightnessOSDControllerTest, HidesOneSecondAfterTheLastPressThenFades) {
    osd->showBrightness(0.5, "Built-in");
    EXPECT_EQ(log, (std::vector<std::string>{"frame 620,140", "front"}));
    EXPECT_TRUE(visible());
    EXPECT_EQ(osd->state().level(), BrightnessOSDLevel(0.5));

    // The second press comes at 0.5 s and restarts the wait, moving the hide from 1.0 s to 1.5 s:
    // still visible at 1.49, hidden at 1.5.
    advance(0.5);
    osd->showBrightness(0.75, std::nullopt);
    advance(0.99);
    EXPECT_TRUE(visible());
    advance(0.01);
    EXPECT_FALSE(visible());  // fading
    EXPECT_EQ(log.back(), "front");
    // The state turns invisible when the fade starts, but the panel is ordered out only when it
    // ends, 0.34 + 0.01 = 0.35 s later.
    advance(0.34);
    EXPECT_EQ(log.back(), "front");
    advance(0.01);
    EXPECT_EQ(log.back(), "out");
    EXPECT_EQ(panelsMade, 1);
}

TEST_F(BrightnessOSDControllerTest, PressDuringTheFadeBringsThePanelBack) {
    osd->showBrightness(0.5, std::nullopt);
    // One second to the hide plus 0.1 s into the 0.35 s fade, so the panel is still in front when
    // the next press comes.
    advance(1.1);
    EXPECT_FALSE(visible());
    osd->showBrightness(std::nan(""), std::nullopt);
    EXPECT_TRUE(visible());
    EXPECT_EQ(osd->state().level().filledSegments(), 0);
    advance(0.5);  // past the old fade's end
    EXPECT_TRUE(visible());
    EXPECT_EQ(log.back(), "front");
    advance(0.5);
    EXPECT_FALSE(visible());
    advance(0.35);
    EXPECT_EQ(log.back(), "out");
    EXPECT_EQ(panelsMade, 1);
}

TEST_F(BrightnessOSDControllerTest, ReduceMotionHidesAtOneSecondWithoutFading) {
    reduceMotion = true;
    osd->showBrightness(0.2, std::nullopt);
    advance(0.999);
    EXPECT_EQ(log.back(), "front");
    // State and panel change in the same step here; with the fade, "out" would follow 0.35 s
    // later.
    advance(0.001);
    EXPECT_FALSE(visible());
    EXPECT_EQ(log.back(), "out");
}

TEST_F(BrightnessOSDControllerTest, NoScreenKeepsTheFrameAndDismissHidesAtOnce) {
    screens->list.clear();
    screens->main.reset();
    osd->showBrightness(0.3, "Gone");
    EXPECT_EQ(log, (std::vector<std::string>{"front"}));
    EXPECT_TRUE(visible());
    osd->dismiss();
    EXPECT_FALSE(visible());
    EXPECT_EQ(log.back(), "out");
    // Longer than the wait and the fade together, so a wait still alive would have added a third
    // entry.
    advance(2);
    EXPECT_EQ(log.size(), 2U);  // the cancelled wait does nothing
}

TEST_F(BrightnessOSDControllerTest, PendingHideOutlivingTheControllerDoesNothing) {
    osd->showBrightness(0.3, std::nullopt);
    clock->advanceSeconds(1);  // posted, not yet run
    // The hide is already in the queue when the controller goes, so cancelling the clock's wait is
    // not enough; the posted work itself must cope with the missing controller.
    osd.reset();
    EXPECT_NO_FATAL_FAILURE(queue->drain());
    clock->advanceSeconds(1);
    queue->drain();
}

}  // namespace
