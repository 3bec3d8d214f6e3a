#include "Automation/BrightnessKeys/BrightnessKeyResponder.hpp"

#include <utility>

namespace norvane::Automation {

BrightnessKeyResponder::BrightnessKeyResponder(
    std::shared_ptr<BrightnessStepping> stepper,
    std::shared_ptr<CoreTypes::BrightnessOSDPresenting> osd,
    std::shared_ptr<CoreTypes::MainQueue> mainQueue)
    : stepper_(std::move(stepper)), osd_(std::move(osd)), mainQueue_(std::move(mainQueue)) {}

void BrightnessKeyResponder::respond(const BrightnessKeyPress& press) const {
    auto step = stepper_->step(press.key);
    if (!step) {
        return;
    }
    mainQueue_->post([osd = osd_, step = std::move(*step)] {
        osd->showBrightness(step.level, step.displayName);
    });
}

}  // namespace norvane::Automation
