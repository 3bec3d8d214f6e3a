#pragma once

#include <optional>
#include <string>

namespace norvane::Automation {

enum class BrightnessKey { up, down };

struct BrightnessKeyPress {
    BrightnessKey key = BrightnessKey::up;
    /// An auto-repeat event sent while the key is held.
    bool isRepeat = false;

    bool operator==(const BrightnessKeyPress&) const = default;
};

/// The outcome of one brightness step.
struct BrightnessStep {
    /// The new brightness, 0 darkest to 1 brightest.
    double level = 0;
    /// The display that changed, for the on-screen display.
    std::optional<std::string> displayName;

    bool operator==(const BrightnessStep&) const = default;
};

/// What one press of `key` counts for: +1 brightens, -1 dims.
constexpr int pressDirection(BrightnessKey key) {
    return key == BrightnessKey::up ? 1 : -1;
}

/// Changes the brightness of the display a brightness key acts on.
class BrightnessStepping {
public:
    virtual ~BrightnessStepping() = default;

    /// Moves the brightness by `presses` steps at once (negative dims, each
    /// press counting as one step, clamped once at the end as a single step
    /// is) and returns the level reached; nothing when there was nothing to
    /// change. Blocking; never called on the main thread.
    virtual std::optional<BrightnessStep> step(int presses) = 0;
};

}  // namespace norvane::Automation
