/*
 * Tests the sliders that set a connected display's brightness, contrast and volume, over a fake
 * DDC layer that records calls. Capabilities and values are placed in the fake first; building the
 * controls then probes the display, and the answers come back through the model once the machine
 * settles. A drag goes the other way, from the slider to the model and out as a recorded write.
 * Tests that care about timing hold the background work and run it by hand, so the state before an
 * answer or a write can be checked too.
 */
#include <gtest/gtest.h>

#include <QtWidgets/QAbstractButton>

#include "DesignSystem/Views/NVErrorBanner.hpp"
#include "DesignSystem/Views/NVLabel.hpp"
#include "FeatureGroupDetail/Views/GroupDetailControls.hpp"
#include "FeatureGroupDetail/Views/HardwareControls.hpp"
#include "ViewFixture.hpp"

using namespace norvane::FeatureGroupDetail;
using namespace norvane::FeatureGroupDetail::testing;
using namespace norvane::FeatureGroupDetail::Views;
using norvane::DesignSystem::Views::NVErrorBanner;
using norvane::DesignSystem::Views::NVLabel;
using Calls = std::vector<std::string>;
namespace events = norvane::testing;

namespace {

/// The hardware controls of connected display 5, shown in a window.
struct Hardware {
    // Declared before the machine, which may take its executor from here while being constructed.
    HeldWork held;
    Machine machine;
    // Declared last, so the controls are destroyed before the machine whose model they use.
    std::unique_ptr<HardwareControls> controls;

    explicit Hardware(DDCCapabilities capabilities, std::map<DDCControl, int> values = {},
                      bool holdWork = false)
        : machine(holdWork ? held.executor() : inlineExecutor()) {
        // The fake is filled before the controls exist, because building and showing them starts
        // the probe. Capabilities are kept by display and values by display and control together.
        machine.ddc->displays[5] = std::move(capabilities);
        for (const auto& [control, value] : values) {
            machine.ddc->values[{5, control}] = value;
        }
        controls = std::make_unique<HardwareControls>(machine.model, 5);
        controls->resize(500, 300);
        events::showActive(controls.get());
        // Lets the probe's results reach the sliders. With held work the probe is still waiting
        // after this, and the controls are left in their checking state.
        machine.settle();
    }
    /// Runs the held work, newest first, and what it posts.
    void runHeld() {
        // Settling after each piece lets its results arrive, and any follow-up work they start is
        // picked up by the next turn of the loop. It ends when nothing is left to run.
        while (held.runNewest()) {
            machine.settle();
        }
    }
    ReleaseSlider* slider(std::size_t index) { return controls->sliders().at(index)->slider(); }
    QStringList texts() {
        QStringList shown;
        for (auto* label : controls->findChildren<NVLabel*>()) {
            // Hidden labels stay in the widget tree, so without this test a note that is no longer
            // shown would still be listed.
            if (label->isVisibleTo(controls.get())) {
                shown << label->text();
            }
        }
        return shown;
    }
};

const std::set<DDCControl> kAll{DDCControl::brightness, DDCControl::contrast, DDCControl::volume};

}  // namespace

// The work is held so the checking note can be seen before any answer arrives. Sliders appear only
// after the probe has run.
TEST(HardwareControlsView, ChecksFirstThenShowsTheControlsInOrderAtTheValuesRead) {
    Hardware h(controls(kAll),
               {{DDCControl::brightness, 20}, {DDCControl::contrast, 50}, {DDCControl::volume, 80}},
               true);
    EXPECT_EQ(h.texts(),
              (QStringList{"Hardware Controls", "Checking what this display supports\u2026"}));
    EXPECT_TRUE(h.controls->sliders().empty());

    h.runHeld();
    // Fatal on purpose: the loop below indexes three rows.
    ASSERT_EQ(h.controls->sliders().size(), 3u);
    const struct {
        const char* title;
        int value;
    } expected[] = {{"Brightness", 20}, {"Contrast", 50}, {"Volume", 80}};
    for (std::size_t i = 0; i < 3; ++i) {
        auto* row = h.controls->sliders()[i];
        EXPECT_EQ(spokenName(row->slider()), expected[i].title);
        EXPECT_TRUE(row->isEnabled());
        EXPECT_EQ(row->slider()->value(), expected[i].value);
        EXPECT_EQ(row->valueLabel()->text(), QString::number(expected[i].value));
    }
    EXPECT_FALSE(h.texts().contains("Checking what this display supports\u2026"));
    EXPECT_TRUE(childrenOf<NVErrorBanner>(h.controls.get()).empty());
}

// During a drag only the slider and its value label move; the display hears of it once, on
// release.
TEST(HardwareControlsView, ADragWritesOnceWhenLetGo) {
    Hardware h(controls(kAll), {{DDCControl::brightness, 20}});
    // Drops the calls the probe made, so the checks below see only what the drag causes.
    h.machine.ddc->forget();
    auto* slider = h.slider(0);
    events::mouse(slider, QEvent::MouseButtonPress, handleAt(slider, 20), Qt::LeftButton);
    for (const int value : {30, 50}) {
        events::mouse(slider, QEvent::MouseMove, handleAt(slider, value), Qt::LeftButton);
        EXPECT_EQ(h.controls->sliders()[0]->valueLabel()->text(), QString::number(value));
    }
    events::mouse(slider, QEvent::MouseMove, handleAt(slider, 70), Qt::LeftButton);
    // Without settling, a write that was merely on its way would go unnoticed by the next check.
    h.machine.settle();
    EXPECT_TRUE(h.machine.ddc->calls().empty());
    events::mouse(slider, QEvent::MouseButtonRelease, handleAt(slider, 70), Qt::NoButton);
    h.machine.settle();
    EXPECT_EQ(h.machine.ddc->calls(), Calls{"write brightness 70 5"});
    EXPECT_EQ(h.machine.m().value(DDCControl::brightness, 5), 70);
    EXPECT_EQ(slider->value(), 70);

    // An arrow key is a change of its own.
    slider->setFocus();
    // One step to the right takes 70 to 71 and is written at once, with no release to wait for.
    // The earlier write is still in the list because the calls were not forgotten in between.
    events::key(slider, Qt::Key_Right);
    h.machine.settle();
    EXPECT_EQ(h.machine.ddc->calls(), (Calls{"write brightness 70 5", "write brightness 71 5"}));
}

// A press and release that move nothing write nothing: over DDC/CI a write
// of the slider's start could blank the monitor.
TEST(HardwareControlsView, APressWithoutAMoveWritesNothing) {
    Hardware h(controls(kAll), {{DDCControl::contrast, 60}});
    h.machine.ddc->forget();
    for (std::size_t i : {0u, 1u}) {  // brightness unread (0), contrast read (60)
        auto* slider = h.slider(i);
        // The press lands on the handle where it already stands, so it does not move the slider by
        // itself.
        const QPoint at = handleAt(slider, slider->value());
        events::mouse(slider, QEvent::MouseButtonPress, at, Qt::LeftButton);
        events::mouse(slider, QEvent::MouseButtonRelease, at, Qt::NoButton);
    }
    h.machine.settle();
    EXPECT_TRUE(h.machine.ddc->calls().empty());
    EXPECT_EQ(h.slider(1)->value(), 60);
}

// This display has no DDC/CI controls but can be dimmed through gamma. The slider still counts
// from 0 to 100 and the call gets the fraction: 40 becomes 0.4, while the model keeps 40.
TEST(HardwareControlsView, GammaBrightnessStartsAtZeroAndWritesAFraction) {
    Hardware h(controls({}, true));
    ASSERT_EQ(h.controls->sliders().size(), 1u);
    auto* slider = h.slider(0);
    EXPECT_TRUE(slider->isEnabled());
    EXPECT_EQ(slider->value(), 0);
    drag(slider, {20, 40});
    h.machine.settle();
    EXPECT_EQ(h.machine.ddc->calls().back(), "gamma 0.4 5");
    EXPECT_EQ(h.machine.m().value(DDCControl::brightness, 5), 40);
}

// The brightness row stays in place but disabled, and an information banner without any button
// says why.
TEST(HardwareControlsView, WithoutAnyWayToSetBrightnessTheSliderIsOffAndExplained) {
    Hardware h(controls({}));
    ASSERT_EQ(h.controls->sliders().size(), 1u);
    auto* row = h.controls->sliders()[0];
    EXPECT_FALSE(row->isEnabled());
    const auto banners = childrenOf<NVErrorBanner>(h.controls.get());
    ASSERT_EQ(banners.size(), 1u);
    EXPECT_EQ(banners[0]->severity(), NVErrorBanner::Severity::info);
    EXPECT_EQ(banners[0]->titleLabel()->text(), "Brightness can\u2019t be set on this display.");
    EXPECT_TRUE(banners[0]->findChildren<QAbstractButton*>().isEmpty());
    EXPECT_TRUE(h.texts().contains(
        "This display doesn\u2019t answer DDC/CI, so it has no hardware controls."));

    h.machine.ddc->forget();
    // Mouse events sent to the disabled row must not get through as a write.
    drag(row->slider(), {40});
    h.machine.settle();
    EXPECT_TRUE(h.machine.ddc->calls().empty());

    // With contrast over DDC/CI there are controls after all: no note.
    Hardware some(controls({DDCControl::contrast}));
    // Two rows, not one: contrast can be set, and brightness is still listed although it cannot.
    // That is also why its banner remains while the general note goes.
    EXPECT_EQ(some.controls->sliders().size(), 2u);
    EXPECT_EQ(childrenOf<NVErrorBanner>(some.controls.get()).size(), 1u);
    EXPECT_FALSE(some.texts().contains(
        "This display doesn\u2019t answer DDC/CI, so it has no hardware controls."));
}

// The first write is held up; the person lets go at 30 and then at 70. The
// monitor must end at 70, and so must the stored value and the slider.
TEST(HardwareControlsView, LaterReleasesAreNeverOvertakenByEarlierOnes) {
    Hardware h(controls(kAll), {{DDCControl::contrast, 20}}, true);
    h.runHeld();  // the probe
    h.machine.ddc->forget();
    auto* slider = h.slider(1);
    // Two separate releases, at 30 and at 70; 50 is only passed on the way and must not be
    // written.
    drag(slider, {30});
    drag(slider, {50, 70});
    h.machine.settle();
    // The slider keeps the person's last value while both writes are still waiting.
    EXPECT_EQ(slider->value(), 70);
    EXPECT_TRUE(h.machine.ddc->calls().empty());

    // The held work runs newest first. Had each release been queued as work of its own, 70 would
    // be written before 30 and the display would end at 30.
    h.runHeld();
    EXPECT_EQ(h.machine.ddc->calls(), (Calls{"write contrast 30 5", "write contrast 70 5"}));
    EXPECT_EQ(h.machine.m().value(DDCControl::contrast, 5), 70);
    EXPECT_EQ(slider->value(), 70);
}

TEST(HardwareControlsView, AChangedStoredValueMovesTheSliderAndANewDisplayIsProbed) {
    Hardware h(controls(kAll), {{DDCControl::volume, 10}});
    // The value changes on the display's side, not through the slider. Refreshing reads it into
    // the model, and the slider has to follow from there.
    h.machine.ddc->values[{5, DDCControl::volume}] = 35;
    h.machine.m().refreshCapabilities(5);
    h.machine.settle();
    EXPECT_EQ(h.slider(2)->value(), 35);

    h.machine.ddc->displays[6] = controls({DDCControl::brightness});
    h.machine.ddc->forget();
    h.controls->setDisplayID(6);
    h.machine.settle();
    // The new display is asked what it supports, and then only the supported control is read.
    // Nothing more is sent to display 5.
    EXPECT_EQ(h.machine.ddc->calls(), (Calls{"capabilities 6", "read brightness 6"}));
    EXPECT_EQ(h.controls->sliders().size(), 1u);
}
