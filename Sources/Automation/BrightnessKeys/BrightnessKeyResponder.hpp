#pragma once

#include <memory>

#include "Automation/BrightnessKeys/BrightnessKey.hpp"
#include "CoreTypes/Protocols/BrightnessOSDPresenting.hpp"
#include "CoreTypes/Support/LockBox.hpp"
#include "CoreTypes/Support/MainQueue.hpp"
#include "CoreTypes/Support/SerialQueue.hpp"

namespace norvane::Automation {

/// Answers brightness key presses: steps on a lane of their own, then the
/// level reached on the on-screen display.
///
/// A held key sends a press per auto-repeat, faster than a monitor answers
/// over DDC/CI. So the presses never queue one step each: at most one step
/// waits on the lane behind the one running, and every press that comes
/// meanwhile folds into it (ups and downs add up, and the sum is clamped
/// once, as a single step is). Nothing runs on the app's shared pool, so a
/// held key holds up no other work, and stepping ends one step after the
/// last press.
class BrightnessKeyResponder {
public:
    /// `lane` runs the steps; the responder must be its only user.
    BrightnessKeyResponder(std::shared_ptr<BrightnessStepping> stepper,
                           std::shared_ptr<CoreTypes::BrightnessOSDPresenting> osd,
                           std::shared_ptr<CoreTypes::MainQueue> mainQueue,
                           std::shared_ptr<CoreTypes::SerialExecutor> lane);

    /// Returns at once; callable from any thread. Every press counts,
    /// auto-repeats included. The display is shown on the main queue, and
    /// only when a step came back.
    void respond(const BrightnessKeyPress& press) const;

private:
    struct Waiting {
        /// The presses folded into the waiting step, ups minus downs.
        int presses = 0;
        /// Whether a step is queued on the lane and has not started yet.
        bool queued = false;
    };
    struct Shared {
        std::shared_ptr<BrightnessStepping> stepper;
        std::shared_ptr<CoreTypes::BrightnessOSDPresenting> osd;
        std::shared_ptr<CoreTypes::MainQueue> mainQueue;
        CoreTypes::LockBox<Waiting> waiting{};
    };

    static void runStep(Shared& shared);

    std::shared_ptr<Shared> shared_;
    std::shared_ptr<CoreTypes::SerialExecutor> lane_;
};

}  // namespace norvane::Automation
