#pragma once

#include <QtWidgets/QWidget>
#include <memory>
#include <optional>
#include <string>

#include "CoreTypes/Protocols/BrightnessOSDPresenting.hpp"
#include "CoreTypes/Support/Clock.hpp"
#include "CoreTypes/Support/MainQueue.hpp"
#include "CoreTypes/Support/Observable.hpp"
#include "DesignSystem/Views/NVMotionViews.hpp"
#include "FeatureMenuBar/ViewModel/BrightnessOSD.hpp"

namespace norvane::FeatureMenuBar::Views {

/// The screens as Qt knows them, flipped into bottom-left coordinates by
/// the primary screen's height.
std::shared_ptr<const BrightnessOSDScreens> qtOSDScreens();

/// The sun and the 16-segment bar on the floating surface. Its content fades
/// in and out with the state's visibility.
class BrightnessOSDView : public QWidget {
public:
    explicit BrightnessOSDView(BrightnessOSDState& state, QWidget* parent = nullptr);

    /// How far the content has faded in, 0 to 1.
    [[nodiscard]] qreal contentOpacity() const { return opacity_.value(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void levelChanged(const BrightnessOSDLevel& level);

    BrightnessOSDState& state_;
    DesignSystem::Views::NVAnimatedValue opacity_;
    CoreTypes::Connection levelConnection_;
    CoreTypes::Connection visibleConnection_;
};

/// Shows the brightness keys' level near the bottom of the display concerned:
/// a panel that floats above everything, never takes focus or clicks, and
/// hides itself a second after the last press.
class BrightnessOSDPresenter final : public CoreTypes::BrightnessOSDPresenting {
public:
    BrightnessOSDPresenter(std::shared_ptr<CoreTypes::Clock> clock,
                           std::shared_ptr<CoreTypes::MainQueue> mainQueue,
                           std::shared_ptr<const BrightnessOSDScreens> screens = qtOSDScreens());
    ~BrightnessOSDPresenter() override;

    void showBrightness(double level, const std::optional<std::string>& displayName) override;
    void dismiss();

    /// Null until the first show; then the same panel for good.
    [[nodiscard]] BrightnessOSDView* panel() const;
    [[nodiscard]] BrightnessOSDController& controller() { return *controller_; }

private:
    std::unique_ptr<BrightnessOSDController> controller_;
};

}  // namespace norvane::FeatureMenuBar::Views
