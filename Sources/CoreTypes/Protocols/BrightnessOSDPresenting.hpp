#pragma once

#include <optional>
#include <string>

namespace norvane::CoreTypes {

/// Shows the brightness level on screen after a brightness key changed it.
class BrightnessOSDPresenting {
public:
    virtual ~BrightnessOSDPresenting() = default;

    /// Shows `level` (0 darkest to 1 brightest) at once, near the display
    /// named `displayName` when given, and hides it again by itself a moment
    /// after the last call. Main thread only. Never throws.
    virtual void showBrightness(double level, const std::optional<std::string>& displayName) = 0;
};

}  // namespace norvane::CoreTypes
