#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "Automation/BrightnessKeys/BrightnessKey.hpp"
#include "CoreTypes/Geometry.hpp"
#include "CoreTypes/Model/LiveDisplay.hpp"
#include "CoreTypes/Protocols/DDCControlling.hpp"
#include "CoreTypes/Protocols/DisplayProviding.hpp"

namespace norvane::Composition {

/// Steps the brightness of the display under the pointer: through the
/// monitor's own control over DDC/CI where it has one, else through the
/// software (gamma) brightness. Every failure gives no step.
///
/// Thread-safe; steps run one at a time, so two never interleave. The app
/// calls it from the brightness keys' own lane only, which folds the presses
/// that come while a step waits for the monitor into the next step.
class CursorDisplayBrightnessStepper final : public Automation::BrightnessStepping {
public:
    /// The pointer in global display coordinates (points, y down); called
    /// from the stepping thread.
    using CursorLocation = std::function<CoreTypes::Point()>;

    /// Percentage points per press on the monitor's own control.
    static constexpr std::int64_t kHardwareStep = 6;
    /// Software brightness per press, and its floor.
    static constexpr double kSoftwareStep = 0.0625;
    static constexpr double kSoftwareFloor = 0.05;

    CursorDisplayBrightnessStepper(std::shared_ptr<CoreTypes::DisplayProviding> displays,
                                   std::shared_ptr<CoreTypes::DDCControlling> ddc,
                                   CursorLocation cursorLocation);

    std::optional<Automation::BrightnessStep> step(int presses) override;

private:
    [[nodiscard]] std::optional<CoreTypes::LiveDisplay> targetDisplay() const;
    std::optional<double> stepHardware(std::uint32_t displayID, int presses);
    std::optional<double> stepSoftware(std::uint32_t displayID, int presses);

    std::shared_ptr<CoreTypes::DisplayProviding> displays_;
    std::shared_ptr<CoreTypes::DDCControlling> ddc_;
    CursorLocation cursorLocation_;
    /// Held for a whole step: this is what serialises the steps.
    std::mutex stepping_;
    /// The last software level set per display, from 0.05 to 1.0; guarded by
    /// `stepping_`.
    std::map<std::uint32_t, double> softwareLevels_;
};

}  // namespace norvane::Composition
