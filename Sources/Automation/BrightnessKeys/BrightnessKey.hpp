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

/// Changes the brightness of the display a brightness key acts on.
class BrightnessStepping {
public:
    virtual ~BrightnessStepping() = default;

    /// One step in the key's direction; nothing when there was nothing to
    /// change. Blocking; never called on the main thread.
    virtual std::optional<BrightnessStep> step(BrightnessKey key) = 0;
};

}  // namespace norvane::Automation
