/*
 * Shows a brightness level in a panel for a moment, then hides it. Each show stores the level in
 * the shared state, places the panel on a chosen screen, brings it forward and restarts the
 * countdown. The countdown has two waits, one while the panel is visible and one for the fade, and
 * both return to the main queue before they touch the controller. A shared Pending record lets a
 * newer show or a dismissal call off steps that are already queued.
 */
#include "FeatureMenuBar/ViewModel/BrightnessOSD.hpp"

#include <algorithm>
#include <cmath>

#include "DesignSystem/Tokens/NVMotion.hpp"

namespace norvane::FeatureMenuBar {

using CoreTypes::Rect;

// Not-a-number fails every comparison, so without its own test it would fall through to the last
// branch and be stored.
BrightnessOSDLevel::BrightnessOSDLevel(double value) {
    if (std::isnan(value) || value <= 0) {
        value_ = 0;  // negative zero included
    } else if (value > 1) {
        value_ = 1;
    } else {
        value_ = value;
    }
}

int BrightnessOSDLevel::filledSegments() const {
    // Rounding can fill or empty the bar before the percentage gets there: 0.97 × 16 = 15.52
    // lights all 16 segments at 97 percent, and 0.03 × 16 = 0.48 lights none at 3 percent.
    const auto n = static_cast<int>(std::round(value_ * segmentCount));
    return std::clamp(n, 0, segmentCount);
}

int BrightnessOSDLevel::percent() const { return static_cast<int>(std::round(value_ * 100)); }

CoreTypes::LocalizableText BrightnessOSDLevel::spokenLabel() const {
    return CoreTypes::LocalizableText("Brightness %lld percent",
                                      {static_cast<std::int64_t>(percent())});
}

Rect BrightnessOSDPlacement::frame(double side, const Rect& screenFrame, double bottomInset) {
    // On a screen 1920 wide that starts at x = 0, a side of 200 gives 960 - 100 = 860.
    const double x = std::round(screenFrame.minX() + screenFrame.width() / 2 - side / 2);
    const double y = std::round(screenFrame.minY() + bottomInset);
    return Rect{{x, y}, {side, side}};
}

std::optional<BrightnessOSDScreens::Screen> BrightnessOSDScreens::choose(
    const std::optional<std::string>& name) const {
    const auto all = screens();
    if (name) {
        for (const auto& screen : all) {
            if (screen.name == *name) {
                return screen;
            }
        }
    }
    // Also reached when a name was given but no screen carries it. As the right and top edges are
    // left out, a pointer on the edge between two adjoining screens belongs to just one of them.
    const auto p = pointer();
    for (const auto& screen : all) {
        const auto& f = screen.frame;
        if (p.x >= f.minX() && p.x < f.maxX() && p.y >= f.minY() && p.y < f.maxY()) {
            return screen;
        }
    }
    return mainScreen();
}

// One countdown, shared by the controller and its queued steps. The flag is needed besides the
// wait because cancelling the wait does not take back a step already posted to the main queue.
struct BrightnessOSDController::Pending {
    CoreTypes::ScheduledTask wait;
    bool cancelled = false;
};

BrightnessOSDController::BrightnessOSDController(
    std::shared_ptr<CoreTypes::Clock> clock, std::shared_ptr<CoreTypes::MainQueue> mainQueue,
    std::shared_ptr<const BrightnessOSDScreens> screens, PanelFactory makePanel,
    std::function<bool()> reduceMotion)
    : clock_(std::move(clock)),
      mainQueue_(std::move(mainQueue)),
      screens_(std::move(screens)),
      makePanel_(std::move(makePanel)),
      reduceMotion_(std::move(reduceMotion)),
      state_(std::make_unique<BrightnessOSDState>()),
      self_(std::make_shared<BrightnessOSDController*>(this)) {}

BrightnessOSDController::~BrightnessOSDController() {
    *self_ = nullptr;
    cancelPending();
}

void BrightnessOSDController::showBrightness(double level,
                                             const std::optional<std::string>& displayName) {
    state_->level.set(BrightnessOSDLevel(level));
    if (!panel_) {
        panel_ = makePanel_(*state_);
    }
    // Without any screen the panel stays where it last was.
    if (const auto screen = screens_->choose(displayName)) {
        panel_->setFrame(BrightnessOSDPlacement::frame(BrightnessOSDPlacement::side, screen->frame,
                                                       BrightnessOSDPlacement::bottomInset));
    }
    panel_->orderFront();
    state_->isVisible.set(true);
    scheduleDismissal();
}

void BrightnessOSDController::dismiss() {
    cancelPending();
    state_->isVisible.set(false);
    if (panel_) {
        panel_->orderOut();
    }
}

void BrightnessOSDController::cancelPending() {
    if (pending_) {
        pending_->cancelled = true;
        pending_->wait.cancel();
        pending_.reset();
    }
}

// Replaces any running countdown, so repeated shows keep the panel up until one second after the
// last.
void BrightnessOSDController::scheduleDismissal() {
    cancelPending();
    // Read once per show, as the setting stood when the key was pressed.
    const double fade = reduceMotion_() ? 0 : DesignSystem::NVMotion::deliberateDuration;
    auto pending = std::make_shared<Pending>();
    pending_ = pending;
    std::weak_ptr<BrightnessOSDController*> weakSelf = self_;
    auto queue = mainQueue_;
    // Wraps a step to run on the main thread when a wait ends, unless the
    // wait was replaced or the controller is gone by then.
    auto onMain = [queue, pending, weakSelf](std::function<void(BrightnessOSDController&)> step) {
        return [queue, pending, weakSelf, step = std::move(step)] {
            // The checks run inside the posted step, not when the wait ends, because a new show or
            // the destructor may come between posting and running.
            queue->post([pending, weakSelf, step] {
                const auto self = weakSelf.lock();
                if (pending->cancelled || !self || *self == nullptr) {
                    return;
                }
                step(**self);
            });
        };
    };
    auto orderOut = [pending](BrightnessOSDController& c) {
        // Clears only its own countdown, never a newer one.
        if (c.pending_ == pending) {
            c.pending_.reset();
        }
        if (c.panel_) {
            c.panel_->orderOut();
        }
    };
    auto startFade = [fade, onMain, orderOut, pending](BrightnessOSDController& c) {
        c.state_->isVisible.set(false);
        if (fade <= 0) {
            orderOut(c);
            return;
        }
        // The fade's wait goes into the same record, so cancelPending() can stop the countdown in
        // either stage.
        pending->wait = c.clock_->scheduleAfter(CoreTypes::seconds(fade), onMain(orderOut));
    };
    pending->wait =
        clock_->scheduleAfter(CoreTypes::seconds(visibleSeconds), onMain(std::move(startFade)));
}

}  // namespace norvane::FeatureMenuBar
