#pragma once

#include <memory>

#include "Automation/BrightnessKeys/BrightnessKey.hpp"
#include "CoreTypes/Protocols/BrightnessOSDPresenting.hpp"
#include "CoreTypes/Support/MainQueue.hpp"

namespace norvane::Automation {

/// Answers a brightness key press: one step, then the new level on the
/// on-screen display.
class BrightnessKeyResponder {
public:
    BrightnessKeyResponder(std::shared_ptr<BrightnessStepping> stepper,
                           std::shared_ptr<CoreTypes::BrightnessOSDPresenting> osd,
                           std::shared_ptr<CoreTypes::MainQueue> mainQueue);

    /// Blocks while the stepper works; never call it on the main thread.
    /// Every press steps, auto-repeats included. The display is shown on
    /// the main queue, and only when a step came back.
    void respond(const BrightnessKeyPress& press) const;

private:
    std::shared_ptr<BrightnessStepping> stepper_;
    std::shared_ptr<CoreTypes::BrightnessOSDPresenting> osd_;
    std::shared_ptr<CoreTypes::MainQueue> mainQueue_;
};

}  // namespace norvane::Automation
