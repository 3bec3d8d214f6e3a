// The canvas's screenshot scenes: the control bar in the states the history
// gives it, and the guides of a snapped drag.

#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <utility>
#include <vector>

#include "DesignSystem/Tokens/NVMetrics.hpp"
#include "DesignSystem/Views/NVPalette.hpp"
#include "DesignSystem/Views/NVShape.hpp"
#include "DesignSystem/Views/NVSurface.hpp"
#include "DesignSystem/Views/Screenshots/SceneRegistry.hpp"
#include "FeatureCanvas/CanvasModel.hpp"
#include "FeatureCanvas/Engine/CanvasLayoutEngine.hpp"
#include "FeatureCanvas/Views/CanvasControlBar.hpp"
#include "FeatureCanvas/Views/CanvasGuideOverlay.hpp"

namespace norvane::FeatureCanvas::Views {

namespace {

namespace DS = DesignSystem::Views;
using CoreTypes::DisplayRef;
using CoreTypes::Point;
using CoreTypes::Rect;
using DesignSystem::NVColors;
using DesignSystem::NVMetrics;
using DesignSystem::NVRadius;
using DesignSystem::NVSpacing;
using DesignSystem::NVSurfaceStyle;

/// A stretch of empty canvas with the bar in its bottom-trailing corner, as
/// the canvas places it.
QWidget* barOnCanvas(const CanvasModel& model) {
    auto* canvas = new DS::NVSurface(NVSurfaceStyle::recessed, NVRadius::card, true);
    canvas->setFixedSize(300, 112);
    auto* column = new QVBoxLayout(canvas);
    const int padding = qRound(NVSpacing::md);
    column->setContentsMargins(padding, padding, padding, padding);
    column->addStretch();
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(new CanvasControlBar(model.canUndo(), model.canRedo(), {}, {}, {}));
    column->addLayout(row);
    return canvas;
}

QWidget* controlBarScene() {
    CanvasDisplay a;
    a.ref = DisplayRef::physical("A");
    a.pointSize = {1512, 982};
    CanvasDisplay b;
    b.ref = DisplayRef::physical("B");
    b.pointSize = {1920, 1080};
    CanvasModel model;
    model.synchronize({a, b}, CanvasArrangement({{a.ref, {0, 0}}, {b.ref, {1512, 0}}}, a.ref));

    std::vector<std::pair<QString, QWidget*>> items;
    items.emplace_back(QStringLiteral("Nothing to undo or redo"), barOnCanvas(model));
    model.select(b.ref);
    model.nudge(CanvasDirection::down, false);
    items.emplace_back(QStringLiteral("After an edit"), barOnCanvas(model));
    model.undo();
    items.emplace_back(QStringLiteral("After an undo"), barOnCanvas(model));
    return DS::sceneBoard(items, 1);
}

/// Two display frames on the canvas with the guides between background and
/// frames, as the canvas draws them; the dragged frame is selected.
class GuidesSample final : public QWidget {
public:
    GuidesSample() {
        setFixedSize(380, 230);
        // A frame dragged to x 95 snaps to its neighbour at x 200.
        const Rect dragged{{95, 0}, {100, 100}};
        const Rect other{{200, 0}, {100, 100}};
        const auto outcome = CanvasLayoutEngine::snap(dragged, {other}, 8);
        frames_ = {other, Rect{outcome.origin, dragged.size}};
        guides_ = outcome.guides;
        // One and a half times the size, centred.
        constexpr double scale = 1.5;
        transform_ = {scale, {width() / 2.0 - 200 * scale, height() / 2.0 - 50 * scale}};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        DS::paintSurface(painter, rect(), NVSurfaceStyle::recessed, NVRadius::card, true,
                         palette());
        CanvasGuideOverlay::paint(painter, guides_, transform_, palette(), QRectF(rect()));
        for (std::size_t i = 0; i < frames_.size(); ++i) {
            const Rect& f = frames_[i];
            const QRectF box(f.origin.x * transform_.scale + transform_.offset.x,
                             f.origin.y * transform_.scale + transform_.offset.y,
                             f.size.width * transform_.scale, f.size.height * transform_.scale);
            const bool selected = i == 1;
            const qreal stroke = selected ? NVMetrics::selectionStroke : NVMetrics::hairline;
            painter.fillPath(DS::nvShape(box, NVRadius::card),
                             DS::nvColor(NVColors::displayFill, palette()));
            painter.setPen(
                QPen(DS::nvColor(selected ? NVColors::accent : NVColors::displayStroke, palette()),
                     stroke));
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(DS::nvInnerStrokeShape(box, NVRadius::card, stroke));
        }
    }

private:
    std::vector<Rect> frames_;
    std::vector<SnapGuide> guides_;
    CanvasTransform transform_;
};

}  // namespace

void registerScenes(DS::SceneRegistry& registry) {
    registry.add("canvas-control-bar", [] { return controlBarScene(); });
    registry.add("canvas-guides", [] {
        return DS::sceneBoard(
            {{QStringLiteral("Snapped beside its neighbour: one vertical guide, two horizontal"),
              new GuidesSample}},
            1);
    });
}

}  // namespace norvane::FeatureCanvas::Views
