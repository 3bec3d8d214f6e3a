/*
 * Folds key presses into brightness steps: `respond` adds to a locked counter, and `runStep` takes
 * the whole sum, steps on the lane and posts the result to the main queue.
 */
#include "Automation/BrightnessKeys/BrightnessKeyResponder.hpp"

#include <utility>

namespace norvane::Automation {

BrightnessKeyResponder::BrightnessKeyResponder(
    std::shared_ptr<BrightnessStepping> stepper,
    std::shared_ptr<CoreTypes::BrightnessOSDPresenting> osd,
    std::shared_ptr<CoreTypes::MainQueue> mainQueue,
    std::shared_ptr<CoreTypes::SerialExecutor> lane)
    : shared_(std::make_shared<Shared>()), lane_(std::move(lane)) {
    shared_->stepper = std::move(stepper);
    shared_->osd = std::move(osd);
    shared_->mainQueue = std::move(mainQueue);
}

void BrightnessKeyResponder::respond(const BrightnessKeyPress& press) const {
    const bool queueStep = shared_->waiting.withLock([&](Waiting& waiting) {
        waiting.presses += pressDirection(press.key);
        // Only the press that turns `queued` from false to true queues a step: up, up, down before
        // it starts leave one step with `presses` at 1.
        return !std::exchange(waiting.queued, true);
    });
    if (queueStep) {
        lane_->async([shared = shared_] { runStep(*shared); });
    }
}

void BrightnessKeyResponder::runStep(Shared& shared) {
    // From here on, presses fold into the next step rather than this one.
    const int presses = shared.waiting.withLock([](Waiting& waiting) {
        waiting.queued = false;
        return std::exchange(waiting.presses, 0);
    });
    // Runs outside the lock, so a slow step doesn't block `respond`.
    auto step = shared.stepper->step(presses);
    if (!step) {
        return;
    }
    shared.mainQueue->post([osd = shared.osd, step = std::move(*step)] {
        osd->showBrightness(step.level, step.displayName);
    });
}

}  // namespace norvane::Automation
