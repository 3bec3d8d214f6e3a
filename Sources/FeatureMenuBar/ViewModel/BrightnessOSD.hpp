#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CoreTypes/Geometry.hpp"
#include "CoreTypes/Protocols/BrightnessOSDPresenting.hpp"
#include "CoreTypes/Support/Clock.hpp"
#include "CoreTypes/Support/MainQueue.hpp"
#include "CoreTypes/Support/Observable.hpp"
#include "CoreTypes/Text/LocalizableText.hpp"

namespace norvane::FeatureMenuBar {

/// A brightness level as the display draws it: 0 to 1 in 16 segments.
class BrightnessOSDLevel {
public:
    static constexpr int segmentCount = 16;

    /// Not-a-number and anything at or below 0 give 0; above 1 gives 1.
    explicit BrightnessOSDLevel(double value = 0);

    [[nodiscard]] double value() const { return value_; }
    /// Nearest whole segment count, halves away from zero.
    [[nodiscard]] int filledSegments() const;
    /// Segment `index`, counted from 0 at the left, is lit.
    [[nodiscard]] bool isFilled(int index) const { return index < filledSegments(); }
    /// Nearest whole percent, halves away from zero.
    [[nodiscard]] int percent() const;
    /// "Brightness 13 percent".
    [[nodiscard]] CoreTypes::LocalizableText spokenLabel() const;

    bool operator==(const BrightnessOSDLevel&) const = default;

private:
    double value_ = 0;
};

/// Where the panel sits. Frames here are in bottom-left global coordinates
/// (origin at the bottom left of the main screen, y up).
struct BrightnessOSDPlacement {
    BrightnessOSDPlacement() = delete;

    static constexpr double side = 200;
    static constexpr double bottomInset = 140;

    /// A `side` square centred across `screenFrame`, `bottomInset` above its
    /// bottom edge, on whole points (halves away from zero).
    static CoreTypes::Rect frame(double side, const CoreTypes::Rect& screenFrame,
                                 double bottomInset);
};

/// The screens the panel may go to, in bottom-left global coordinates.
class BrightnessOSDScreens {
public:
    struct Screen {
        std::string name;
        CoreTypes::Rect frame;
    };

    virtual ~BrightnessOSDScreens() = default;
    /// In the system's order.
    [[nodiscard]] virtual std::vector<Screen> screens() const = 0;
    [[nodiscard]] virtual CoreTypes::Point pointer() const = 0;
    [[nodiscard]] virtual std::optional<Screen> mainScreen() const = 0;

    /// The screen named exactly `name`, else the one under the pointer (left
    /// and bottom edges in, right and top edges out), else the main screen.
    [[nodiscard]] std::optional<Screen> choose(const std::optional<std::string>& name) const;
};

/// What the display draws; main thread only.
struct BrightnessOSDState {
    CoreTypes::Property<BrightnessOSDLevel> level{BrightnessOSDLevel(0)};
    CoreTypes::Property<bool> isVisible{false};
};

/// The window that carries the display. Made once, on the first show.
class BrightnessOSDPanel {
public:
    virtual ~BrightnessOSDPanel() = default;
    /// In bottom-left global coordinates.
    virtual void setFrame(const CoreTypes::Rect& frame) = 0;
    /// Raises the panel without activating the app or taking focus.
    virtual void orderFront() = 0;
    /// Hides the panel; it is shown again by the next `orderFront`.
    virtual void orderOut() = 0;
};

/// Shows a level, then hides it one second after the last show, fading for
/// the deliberate motion time unless Reduce Motion is on. Main thread only;
/// the waits run on `clock` and come back through `mainQueue`.
class BrightnessOSDController final : public CoreTypes::BrightnessOSDPresenting {
public:
    using PanelFactory = std::function<std::unique_ptr<BrightnessOSDPanel>(BrightnessOSDState&)>;

    static constexpr double visibleSeconds = 1.0;

    BrightnessOSDController(std::shared_ptr<CoreTypes::Clock> clock,
                            std::shared_ptr<CoreTypes::MainQueue> mainQueue,
                            std::shared_ptr<const BrightnessOSDScreens> screens,
                            PanelFactory makePanel, std::function<bool()> reduceMotion);
    ~BrightnessOSDController() override;
    BrightnessOSDController(const BrightnessOSDController&) = delete;
    BrightnessOSDController& operator=(const BrightnessOSDController&) = delete;

    void showBrightness(double level, const std::optional<std::string>& displayName) override;
    /// Hides at once and forgets the pending hide.
    void dismiss();

    [[nodiscard]] BrightnessOSDState& state() { return *state_; }
    /// Null until the first show.
    [[nodiscard]] BrightnessOSDPanel* panel() const { return panel_.get(); }

private:
    struct Pending;
    void cancelPending();
    void scheduleDismissal();

    std::shared_ptr<CoreTypes::Clock> clock_;
    std::shared_ptr<CoreTypes::MainQueue> mainQueue_;
    std::shared_ptr<const BrightnessOSDScreens> screens_;
    PanelFactory makePanel_;
    std::function<bool()> reduceMotion_;
    std::unique_ptr<BrightnessOSDState> state_;
    std::unique_ptr<BrightnessOSDPanel> panel_;
    std::shared_ptr<Pending> pending_;
    /// Lets a wait that ends after the controller is gone do nothing.
    std::shared_ptr<BrightnessOSDController*> self_;
};

}  // namespace norvane::FeatureMenuBar
