/*
 * Checks how brightness key presses move the display under the pointer, over DDC in steps of 6 on
 * a scale of 0 to 100, or through gamma in sixteenths with a floor of 0.05. A step takes a signed
 * number of presses and returns the new level with the display's name, or nothing where no display
 * could be changed. The fakes record what they are sent, and each test compares those records as
 * well as the returned level. Gamma can be set but not read back, so the stepper must remember
 * that level for each display and run its steps one at a time.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Composition/Brightness/CursorDisplayBrightnessStepper.hpp"
#include "CoreTypes/Errors/DDCError.hpp"
#include "CoreTypes/Errors/DisplayError.hpp"

namespace norvane::Composition {
namespace {

using namespace norvane::CoreTypes;
using Automation::BrightnessKey;
using Automation::BrightnessStep;

/// Monitors by display ID: DDC brightness where `ddc` holds a value, gamma
/// brightness where `software` says it works, and failures on demand.
class FakeDDC final : public DDCControlling {
public:
    // Gamma counts as working as soon as `software` has an entry for the display, even one holding
    // false. A display can so promise gamma and then refuse it when it is set, as the "gamma
    // refused" row needs.
    DDCCapabilities capabilities(std::uint32_t id) override {
        DDCCapabilities caps;
        if (ddc.contains(id)) {
            caps.supportedControls.insert(DDCControl::brightness);
        }
        caps.softwareBrightnessFunctional = software.contains(id);
        return caps;
    }
    std::int64_t read(DDCControl control, std::uint32_t id) override {
        if (failReads) {
            throw DDCError::readFailed(control);
        }
        return ddc.at(id);
    }
    void write(DDCControl, std::int64_t value, std::uint32_t id) override {
        writes.push_back(value);
        // The written value is what the next read returns, so steps in a row build on one another.
        ddc[id] = value;
    }
    void setSoftwareBrightness(double level, std::uint32_t id) override {
        // A display without an entry makes `at` throw std::out_of_range, not the DDCError of a
        // display that refuses.
        if (!software.at(id)) {
            throw DDCError::softwareBrightnessUnavailable();
        }
        softwareSets.push_back(level);
    }

    std::map<std::uint32_t, std::int64_t> ddc;
    /// Whether setting the gamma brightness succeeds, by display.
    std::map<std::uint32_t, bool> software;
    // Applies to every display. Capabilities still list DDC brightness, so the failure shows only
    // once the value is read.
    bool failReads = false;
    std::vector<std::int64_t> writes;
    std::vector<double> softwareSets;
};

class FakeDisplays final : public DisplayProviding {
public:
    DisplayTopology snapshot() override {
        if (fails) {
            throw DisplayError::enumerationFailed();
        }
        return topology;
    }
    Subscription<DisplayTopology> changes() override { return broadcaster_.subscribe(); }
    std::vector<DisplayModeInfo> availableModes(std::uint32_t) override { return {}; }
    void apply(const LayoutPlan&, std::stop_token) override {}

    DisplayTopology topology;
    bool fails = false;

private:
    Broadcaster<DisplayTopology> broadcaster_;
};

LiveDisplay display(std::uint32_t id, std::string name, Rect bounds, bool isMain) {
    LiveDisplay d;
    d.displayID = id;
    d.ref = DisplayRef::physical("display-" + std::to_string(id));
    d.name = std::move(name);
    d.bounds = bounds;
    d.isMain = isMain;
    return d;
}

// The built-in panel (1, main, gamma only) on the left; a taller external
// monitor (2, DDC) on its right, starting higher up.
const Point onPanel{100, 100};
const Point onMonitor{2000, 100};
// The panel ends at y 982 and the monitor at y 1140, so y 1200 is below both.
const Point belowPanel{100, 1200};  // beside the monitor, on no display

struct Press {
    BrightnessKey key;
    Point pointer;
};

std::vector<Press> times(int n, BrightnessKey key, Point pointer) {
    return std::vector<Press>(static_cast<std::size_t>(n), Press{key, pointer});
}

TEST(BrightnessStepper, StepsTheDisplayUnderThePointer) {
    using enum BrightnessKey;
    // `last` is the result of the last press alone, while `writes` and `softwareSets` hold what
    // all the presses sent, in order. An empty `setUp` leaves the panel with gamma and the monitor
    // with no control at all.
    struct Row {
        const char* name;
        std::function<void(FakeDDC&, FakeDisplays&)> setUp;
        std::vector<Press> presses;
        std::optional<BrightnessStep> last;
        std::vector<std::int64_t> writes;
        std::vector<double> softwareSets;
    };
    const auto ddcAt = [](std::int64_t value) {
        // `value` is captured by copy because the returned function runs after this call has
        // ended.
        return [value](FakeDDC& ddc, FakeDisplays&) { ddc.ddc[2] = value; };
    };
    // With DDC, 50 goes to 56 or 44, 97 + 6 is capped at 100 and 3 - 6 at 0; a value already at
    // its end is not written again. Gamma is set again even at its end: 15 presses down reach
    // 0.0625, the 16th would give 0 and stops at 0.05, and the 17th sets 0.05 once more.
    const Row rows[] = {
        {"DDC 50 up", ddcAt(50), {{up, onMonitor}}, BrightnessStep{0.56, "DELL"}, {56}, {}},
        {"DDC 50 down", ddcAt(50), {{down, onMonitor}}, BrightnessStep{0.44, "DELL"}, {44}, {}},
        {"DDC 97 up", ddcAt(97), {{up, onMonitor}}, BrightnessStep{1.0, "DELL"}, {100}, {}},
        {"DDC 100 up", ddcAt(100), {{up, onMonitor}}, BrightnessStep{1.0, "DELL"}, {}, {}},
        {"DDC 3 down", ddcAt(3), {{down, onMonitor}}, BrightnessStep{0.0, "DELL"}, {0}, {}},
        {"DDC 0 down", ddcAt(0), {{down, onMonitor}}, BrightnessStep{0.0, "DELL"}, {}, {}},
        {"DDC read fails, gamma works",
         [](FakeDDC& ddc, FakeDisplays&) {
             // The monitor offers DDC but cannot be read, so the step falls back to gamma. That
             // starts from full, not from the 50 here: 1.0 - 0.0625 = 0.9375.
             ddc.ddc[2] = 50;
             ddc.software[2] = true;
             ddc.failReads = true;
         },
         {{down, onMonitor}},
         BrightnessStep{0.9375, "DELL"},
         {},
         {0.9375}},
        {"DDC read fails, no gamma",
         [](FakeDDC& ddc, FakeDisplays&) {
             ddc.ddc[2] = 50;
             ddc.failReads = true;
         },
         {{down, onMonitor}},
         std::nullopt,
         {},
         {}},
        {"gamma first down",
         {},
         {{down, onPanel}},
         BrightnessStep{0.9375, "Built-in"},
         {},
         {0.9375}},
        {"gamma floor",
         {},
         times(17, down, onPanel),
         BrightnessStep{0.05, "Built-in"},
         {},
         {0.9375, 0.875, 0.8125, 0.75, 0.6875, 0.625, 0.5625, 0.5, 0.4375, 0.375, 0.3125, 0.25,
          0.1875, 0.125, 0.0625, 0.05, 0.05}},
        {"gamma up at full", {}, {{up, onPanel}}, BrightnessStep{1.0, "Built-in"}, {}, {1.0}},
        {"gamma refused",
         [](FakeDDC& ddc, FakeDisplays&) { ddc.software[1] = false; },
         {{down, onPanel}},
         std::nullopt,
         {},
         {}},
        {"pointer on no display: the main one",
         [](FakeDDC& ddc, FakeDisplays& displays) {
             ddc.ddc[2] = 50;
             // Making the second display the main one tells the main display from the first in the
             // list. Picking the first would dim or brighten the panel by gamma and leave `writes`
             // empty.
             displays.topology.displays[0].isMain = false;
             displays.topology.displays[1].isMain = true;
         },
         {{up, belowPanel}},
         BrightnessStep{0.56, "DELL"},
         {56},
         {}},
        {"no display",
         [](FakeDDC&, FakeDisplays& displays) { displays.topology.displays.clear(); },
         {{up, onPanel}},
         std::nullopt,
         {},
         {}},
        {"topology unreadable",
         [](FakeDDC&, FakeDisplays& displays) { displays.fails = true; },
         {{up, onPanel}},
         std::nullopt,
         {},
         {}},
        {"two displays keep their own levels",
         [](FakeDDC& ddc, FakeDisplays&) { ddc.software[2] = true; },
         {{down, onPanel}, {down, onPanel}, {down, onMonitor}, {up, onPanel}},
         BrightnessStep{0.9375, "Built-in"},
         {},
         {0.9375, 0.875, 0.9375, 0.9375}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto ddc = std::make_shared<FakeDDC>();
        auto displays = std::make_shared<FakeDisplays>();
        displays->topology.displays = {display(1, "Built-in", Rect{{0, 0}, {1512, 982}}, true),
                                       display(2, "DELL", Rect{{1512, -300}, {2560, 1440}}, false)};
        ddc->software[1] = true;
        if (row.setUp) {
            row.setUp(*ddc, *displays);
        }
        // The stepper's callback refers to this variable, so it is declared first and outlives the
        // stepper. Each press moves it before stepping.
        Point pointer;
        CursorDisplayBrightnessStepper stepper(displays, ddc, [&] { return pointer; });

        std::optional<BrightnessStep> last;
        // In the row with two displays the panel goes to 0.9375 and 0.875, the monitor to 0.9375
        // from its own full level, and the panel back up to 0.9375. One shared level would have
        // sent the monitor to 0.8125.
        for (const Press& press : row.presses) {
            pointer = press.pointer;
            last = stepper.step(Automation::pressDirection(press.key));
        }

        EXPECT_EQ(last, row.last);
        EXPECT_EQ(ddc->writes, row.writes);
        EXPECT_EQ(ddc->softwareSets, row.softwareSets);
    }
}

// One step of ten presses must end where ten steps of one press do. From 20, ten ups of 6 give 80;
// scaling an exact sixteenth of 100 first would add 62.5 and overshoot.
TEST(BrightnessStepper, FoldedPressesMoveAsFarAsSteppingEachWould) {
    struct Row {
        const char* name;
        Point pointer;
        std::int64_t ddcStart;
        int presses;
        double level;
    };
    const Row rows[] = {
        {"DDC, ten ups", onMonitor, 20, 10, 0.8},
        {"DDC, ten ups past the top", onMonitor, 50, 10, 1.0},
        {"DDC, ten downs past the bottom", onMonitor, 50, -10, 0.0},
        {"gamma, ten downs", onPanel, 0, -10, 0.375},
        {"gamma, twenty downs to the floor", onPanel, 0, -20, 0.05},
        {"gamma, ups at full", onPanel, 0, 10, 1.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Fresh fakes and a fresh stepper for each run keep the second from starting at the level
        // the first one left.
        const auto run = [&](int steps, int presses) {
            auto ddc = std::make_shared<FakeDDC>();
            ddc->ddc[2] = row.ddcStart;
            ddc->software[1] = true;
            auto displays = std::make_shared<FakeDisplays>();
            displays->topology.displays = {
                display(1, "Built-in", Rect{{0, 0}, {1512, 982}}, true),
                display(2, "DELL", Rect{{1512, -300}, {2560, 1440}}, false)};
            CursorDisplayBrightnessStepper stepper(displays, ddc, [&] { return row.pointer; });
            std::optional<BrightnessStep> last;
            for (int i = 0; i < steps; ++i) {
                last = stepper.step(presses);
            }
            return std::pair(last, ddc->ddc[2]);
        };
        const int count = std::abs(row.presses);
        const auto folded = run(1, row.presses);
        // The quotient is 1 or -1, the direction of a single press. A row with 0 presses would
        // divide by zero here.
        const auto oneByOne = run(count, row.presses / count);
        ASSERT_TRUE(folded.first);
        EXPECT_EQ(folded.first->level, row.level);
        EXPECT_EQ(folded, oneByOne);
    }
}

TEST(BrightnessStepper, PressesFromTwoThreadsNeverInterleave) {
    auto ddc = std::make_shared<FakeDDC>();
    ddc->software[1] = true;
    auto displays = std::make_shared<FakeDisplays>();
    displays->topology.displays = {display(1, "Built-in", Rect{{0, 0}, {1512, 982}}, true)};
    // The fake records without a lock of its own: only serialised steps
    // keep it whole.
    CursorDisplayBrightnessStepper stepper(displays, ddc, [] { return onPanel; });

    auto presses = [&] {
        for (int i = 0; i < 100; ++i) {
            stepper.step(-1);
        }
    };
    std::thread other(presses);
    presses();
    // Both threads must be done before the records are read, since the fake has no lock.
    other.join();

    // Each step started from the level the one before it left.
    ASSERT_EQ(ddc->softwareSets.size(), 200u);
    // The first 15 steps go from 0.9375 down to 0.0625 with no value repeated or skipped; from the
    // 16th on the floor of 0.05 holds. Two steps that started from the same level would show up as
    // a repeat.
    for (std::size_t i = 0; i < 15; ++i) {
        EXPECT_EQ(ddc->softwareSets[i], 1.0 - 0.0625 * static_cast<double>(i + 1)) << i;
    }
    EXPECT_EQ(ddc->softwareSets.back(), 0.05);
}

}  // namespace
}  // namespace norvane::Composition
