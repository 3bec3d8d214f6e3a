/*
 * Runs the brightness panel through its whole life on a manual clock and queue, so its timeout
 * comes without real waiting. One fixed screen supplies the geometry, which makes the panel's
 * position exact. The screen source built on Qt is checked separately against what QGuiApplication
 * reports.
 */
#include <gtest/gtest.h>

#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <memory>

#include "CoreTypes/Support/Clock.hpp"
#include "CoreTypes/Support/MainQueue.hpp"
#include "DesignSystem/Tokens/NVMotion.hpp"
#include "FeatureMenuBar/Views/BrightnessOSDPresenter.hpp"

using namespace norvane::FeatureMenuBar;
using namespace norvane::FeatureMenuBar::Views;
using norvane::CoreTypes::ManualClock;
using norvane::CoreTypes::ManualMainQueue;
using norvane::CoreTypes::Point;
using norvane::CoreTypes::Rect;

namespace {

// Lies left of the primary screen, with a half-pixel origin that makes rounding visible. The
// pointer at (10, 10) is outside the frame, whose right edge is at -0.5.
class OneScreen final : public BrightnessOSDScreens {
public:
    std::vector<Screen> screens() const override { return {screen}; }
    Point pointer() const override { return {10, 10}; }
    std::optional<Screen> mainScreen() const override { return screen; }
    Screen screen{"Studio", {{-1440.5, 100}, {1440, 900}}};
};

TEST(BrightnessOSDPresenter, PanelFloatsWithoutFocusAndSitsWhereThePlacementSays) {
    // Lets the test expect full opacity as soon as the panel is shown; the setting is static, so
    // it is switched back at the end.
    norvane::DesignSystem::NVMotion::setReduceMotion(true);
    auto clock = std::make_shared<ManualClock>();
    auto queue = std::make_shared<ManualMainQueue>();
    BrightnessOSDPresenter presenter(clock, queue, std::make_shared<OneScreen>());
    EXPECT_EQ(presenter.panel(), nullptr);

    // 0.125 is 12.5 percent, which the accessible name must round up to 13.
    presenter.showBrightness(0.125, "Studio");
    QApplication::processEvents();
    auto* panel = presenter.panel();
    ASSERT_NE(panel, nullptr);
    const auto flags = panel->windowFlags();
    EXPECT_EQ(panel->windowType(), Qt::ToolTip);
    for (const auto flag : {Qt::FramelessWindowHint, Qt::WindowStaysOnTopHint,
                            Qt::WindowDoesNotAcceptFocus, Qt::WindowTransparentForInput}) {
        EXPECT_TRUE(flags.testFlag(flag)) << flag;
    }
    EXPECT_TRUE(panel->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(panel->testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_TRUE(panel->isVisible());
    EXPECT_NE(QApplication::activeWindow(), panel);
    EXPECT_EQ(panel->accessibleName(), "Brightness 13 percent");
    EXPECT_EQ(panel->contentOpacity(), 1.0);

    // x: -1440.5 + 720 - 100 = -820.5, away from zero; bottom 240 above the
    // primary screen's bottom edge.
    const int primaryHeight = QGuiApplication::primaryScreen()->geometry().height();
    // The top edge is 240 + 200 = 440 above that bottom edge, and Qt counts y downwards, hence
    // primaryHeight - 440.
    EXPECT_EQ(panel->geometry(), QRect(-821, primaryHeight - 440, 200, 200));

    // Time alone is not enough: the queue must be drained before the panel is expected to be
    // hidden.
    clock->advanceSeconds(1);
    queue->drain();
    EXPECT_FALSE(panel->isVisible());
    presenter.showBrightness(1, std::nullopt);
    EXPECT_EQ(presenter.panel(), panel);  // hidden, never closed
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->accessibleName(), "Brightness 100 percent");
    presenter.dismiss();
    EXPECT_FALSE(panel->isVisible());
    norvane::DesignSystem::NVMotion::setReduceMotion(false);
}

TEST(BrightnessOSDPresenter, QtScreensAreFlippedByThePrimaryScreensHeight) {
    const auto screens = qtOSDScreens();
    const auto main = screens->mainScreen();
    ASSERT_TRUE(main.has_value());
    const QRect g = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(main->name, QGuiApplication::primaryScreen()->name().toStdString());
    // The flipped axis starts at the primary screen's bottom edge, so its own y is 0 whatever its
    // height.
    EXPECT_EQ(main->frame, (Rect{{double(g.x()), 0}, {double(g.width()), double(g.height())}}));
    EXPECT_EQ(screens->screens().size(), size_t(QGuiApplication::screens().size()));
}

}  // namespace
