#pragma once

// What must hold for any text given as a simulated machine's description
// (the file NORVANE_SIMULATED_MACHINE names). The fuzz program runs it on
// generated inputs; the unit tests replay the committed corpus through it.
// Returns an empty text when the input passes, else what went wrong.

#include <cmath>
#include <memory>
#include <string>
#include <string_view>

#include "CoreTypes/Support/Clock.hpp"
#include "Platform/Machine/SimulatedMachine.hpp"

namespace norvane::Platform::testing {

inline std::string checkMachineDescription(std::string_view text) {
    std::shared_ptr<SimulatedMachine> machine;
    try {
        machine =
            SimulatedMachine::fromDescription(text, std::make_shared<CoreTypes::ManualClock>());
    } catch (const MachineDescriptionError&) {
        return {};
    } catch (const std::exception& e) {
        return std::string("refused otherwise than with MachineDescriptionError: ") + e.what();
    }
    (void)machine->services();
    for (const auto& display : machine->displays()->displays()) {
        const CoreTypes::Rect bounds = machine->displays()->bounds(display.displayID);
        if (!std::isfinite(bounds.origin.x) || !std::isfinite(bounds.origin.y) ||
            !std::isfinite(bounds.size.width) || !std::isfinite(bounds.size.height)) {
            return "a display with bounds that are not finite";
        }
        (void)machine->displays()->currentMode(display.displayID);
        (void)machine->displays()->isMain(display.displayID);
    }
    return {};
}

}  // namespace norvane::Platform::testing
