/*
 * Shows the brightness level in a floating panel drawn with Qt. The presenter hands its calls to a
 * controller, which it supplies with the Qt screens and a factory for the panel window. The view
 * observes the shared state: a new level repaints the segments and renames the view for assistive
 * technology, while a change of visibility starts a fade. Positions on the controller's side have
 * y growing upward from the bottom of the primary screen, Qt's grow downward from its top, and the
 * conversions between the two are made here.
 */
#include "FeatureMenuBar/Views/BrightnessOSDPresenter.hpp"

#include <QtGui/QCursor>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QScreen>
#include <cmath>

#include "DesignSystem/Tokens/NVIcons.hpp"
#include "DesignSystem/Tokens/NVMetrics.hpp"
#include "DesignSystem/Tokens/NVMotion.hpp"
#include "DesignSystem/Views/NVAccessibility.hpp"
#include "DesignSystem/Views/NVPalette.hpp"
#include "DesignSystem/Views/NVShape.hpp"
#include "DesignSystem/Views/NVSurface.hpp"
#include "DesignSystem/Views/NVSymbols.hpp"

namespace norvane::FeatureMenuBar::Views {

using namespace DesignSystem;
using CoreTypes::Rect;
namespace DSV = DesignSystem::Views;

namespace {

constexpr qreal kSymbolSize = 76;
constexpr qreal kSegmentHeight = 8;
constexpr qreal kSegmentRadius = 1;

// The height both directions of the y conversion are based on; they must use the same one for a
// position to survive the round trip. Without a primary screen it is 0.
double primaryHeight() {
    const auto* primary = QGuiApplication::primaryScreen();
    return primary != nullptr ? primary->geometry().height() : 0;
}

// Asks Qt afresh on each call, so screens added, removed or rearranged are seen the next time.
class QtScreens final : public BrightnessOSDScreens {
public:
    std::vector<Screen> screens() const override {
        std::vector<Screen> all;
        for (const auto* screen : QGuiApplication::screens()) {
            all.push_back(screenOf(*screen));
        }
        return all;
    }
    CoreTypes::Point pointer() const override {
        const QPoint p = QCursor::pos();
        // With a primary screen 1080 high, a pointer 100 below the top comes out as y 980.
        return {static_cast<double>(p.x()), primaryHeight() - p.y()};
    }
    std::optional<Screen> mainScreen() const override {
        if (const auto* primary = QGuiApplication::primaryScreen()) {
            return screenOf(*primary);
        }
        return std::nullopt;
    }

private:
    static Screen screenOf(const QScreen& screen) {
        const QRect g = screen.geometry();
        // The origin is the lower left corner, hence the height is added before the flip. With a
        // primary height of 1080, a 720 high screen directly below it, at Qt y 1080, gets 1080 -
        // 1800 = -720.
        return {screen.name().toStdString(),
                Rect{{static_cast<double>(g.x()), primaryHeight() - (g.y() + g.height())},
                     {static_cast<double>(g.width()), static_cast<double>(g.height())}}};
    }
};

/// The panel window: the view itself as a top-level tool window.
class QtPanel final : public BrightnessOSDPanel {
public:
    explicit QtPanel(BrightnessOSDState& state) : view_(std::make_unique<BrightnessOSDView>(state)) {
        // A tool window is activated when shown on some platforms; a tooltip
        // window never is, and floats unmanaged above other windows.
        view_->setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                              Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput);
        // Lets what is behind show through outside the painted surface and while it fades.
        view_->setAttribute(Qt::WA_TranslucentBackground);
        view_->setAttribute(Qt::WA_ShowWithoutActivating);
        view_->setFocusPolicy(Qt::NoFocus);
        view_->resize(int(BrightnessOSDPlacement::side), int(BrightnessOSDPlacement::side));
    }

    void setFrame(const Rect& frame) override {
        // The reverse of screenOf(): Qt wants the top edge, which is minY plus the height on this
        // side. For a frame at minY 140 with height 200 and a primary height of 1080, y is 740.
        // The view's size is fixed, so a frame of another size moves it without resizing it.
        const int y = int(std::lround(primaryHeight() - (frame.minY() + frame.height())));
        view_->setGeometry(int(std::lround(frame.minX())), y, int(std::lround(frame.width())),
                           int(std::lround(frame.height())));
    }
    void orderFront() override {
        view_->show();
        // Showing a window that is already visible does not restack it, so it is raised each time.
        view_->raise();
    }
    void orderOut() override { view_->hide(); }

    [[nodiscard]] BrightnessOSDView* view() const { return view_.get(); }

private:
    std::unique_ptr<BrightnessOSDView> view_;
};

}  // namespace

std::shared_ptr<const BrightnessOSDScreens> qtOSDScreens() {
    return std::make_shared<QtScreens>();
}

// The opacity starts at the value that fits the present visibility, so a new view does not fade on
// creation.
BrightnessOSDView::BrightnessOSDView(BrightnessOSDState& state, QWidget* parent)
    : QWidget(parent), state_(state), opacity_(state.isVisible() ? 1 : 0) {
    setFixedSize(int(BrightnessOSDPlacement::side), int(BrightnessOSDPlacement::side));
    DSV::setAccessibleRole(this, QAccessible::StaticText);
    levelConnection_ = state_.level.observe([this](const BrightnessOSDLevel& l) { levelChanged(l); });
    visibleConnection_ = state_.isVisible.observe([this](const bool& visible) {
        // The fade exists only in the painting, through opacity_; putting the window on screen and
        // taking it off is left to orderFront() and orderOut().
        opacity_.animateTo(this, NVMotion::deliberate(), visible ? 1 : 0);
    });
    // Gives the view its accessible name for the level already set, without waiting for a change.
    levelChanged(state_.level());
}

void BrightnessOSDView::levelChanged(const BrightnessOSDLevel& level) {
    setAccessibleName(QString::fromStdString(level.spokenLabel().resolved()));
    update();  // the segments change at once
}

void BrightnessOSDView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Set before anything is drawn, so the surface, the sun and the bar fade together.
    painter.setOpacity(opacity_.value());
    const QRectF box = rect();
    DSV::paintSurface(painter, box, NVSurfaceStyle::floating, NVRadius::sheet, false, palette());

    const QRectF content = box.adjusted(NVSpacing::xl, NVSpacing::xl, -NVSpacing::xl, -NVSpacing::xl);
    // Flexible space, the sun, flexible space, the bar: the two spaces share
    // what the sun and the bar leave over.
    const qreal spare = content.height() - kSymbolSize - kSegmentHeight - 3 * NVSpacing::lg;
    // One fixed gap lies above the sun and two between it and the bar, each side with half of the
    // spare height. For a content height of 160 and a gap of 16, spare is 28: the sun starts at 30
    // and ends at 106, and the bar starts at 152.
    const qreal symbolTop = content.top() + NVSpacing::lg + spare / 2;
    DSV::paintSymbol(painter,
                       QRectF(content.center().x() - kSymbolSize / 2, symbolTop, kSymbolSize,
                              kSymbolSize),
                       NVIcons::brightness, DSV::nvColor(NVColors::text, palette()));

    const int count = BrightnessOSDLevel::segmentCount;
    // There is one gap fewer than segments, so the last segment ends at the content's right edge.
    // For example, 16 segments with gaps of 2 in a width of 160 are (160 - 30) / 16 = 8.125 wide.
    const qreal width = (content.width() - (count - 1) * NVSpacing::xxs) / count;
    const qreal top = content.bottom() - kSegmentHeight;
    const auto& level = state_.level();
    for (int i = 0; i < count; ++i) {
        const QRectF segment(content.left() + i * (width + NVSpacing::xxs), top, width,
                             kSegmentHeight);
        painter.fillPath(DSV::nvShape(segment, kSegmentRadius),
                         DSV::nvColor(level.isFilled(i) ? NVColors::text : NVColors::textTertiary,
                                        palette()));
    }
}

// The panel is made by a factory the controller is given, and reduced motion is passed as a
// function, so the setting is read when the controller asks and not fixed here.
BrightnessOSDPresenter::BrightnessOSDPresenter(std::shared_ptr<CoreTypes::Clock> clock,
                                               std::shared_ptr<CoreTypes::MainQueue> mainQueue,
                                               std::shared_ptr<const BrightnessOSDScreens> screens)
    : controller_(std::make_unique<BrightnessOSDController>(
          std::move(clock), std::move(mainQueue), std::move(screens),
          [](BrightnessOSDState& state) { return std::make_unique<QtPanel>(state); },
          [] { return NVMotion::reduceMotion(); })) {}

BrightnessOSDPresenter::~BrightnessOSDPresenter() = default;

void BrightnessOSDPresenter::showBrightness(double level,
                                            const std::optional<std::string>& displayName) {
    controller_->showBrightness(level, displayName);
}

void BrightnessOSDPresenter::dismiss() { controller_->dismiss(); }

BrightnessOSDView* BrightnessOSDPresenter::panel() const {
    // The cast gives null both when the controller has no panel and when the panel is of another
    // type. The view returned still belongs to the panel.
    const auto* panel = dynamic_cast<const QtPanel*>(controller_->panel());
    return panel != nullptr ? panel->view() : nullptr;
}

}  // namespace norvane::FeatureMenuBar::Views
