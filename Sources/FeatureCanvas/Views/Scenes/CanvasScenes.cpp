// The canvas's screenshot scenes: the control bar in the states the history
// gives it, the guides of a snapped drag, and the whole canvas empty, with
// one, three and six displays, mid-drag, with each banner and asleep.

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QResizeEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "CoreTypes/Model/VirtualDisplaySpec.hpp"

#include "DesignSystem/Tokens/NVMetrics.hpp"
#include "DesignSystem/Views/NVPalette.hpp"
#include "DesignSystem/Views/NVShape.hpp"
#include "DesignSystem/Views/NVSurface.hpp"
#include "DesignSystem/Views/Screenshots/SceneRegistry.hpp"
#include "FeatureCanvas/CanvasModel.hpp"
#include "FeatureCanvas/Engine/CanvasLayoutEngine.hpp"
#include "FeatureCanvas/Views/ArrangementCanvas.hpp"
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
using Kind = DesignSystem::NVDisplayTile::Kind;

/// A stretch of empty canvas with the bar in its bottom-trailing corner, as
/// the canvas places it.
QWidget* barOnCanvas(const CanvasModel& model) {
    // The canvas is a fixed 300 by 112 surface, and the stretches above and before the bar take up
    // the free room, which leaves the bar in the corner. The padding is rounded because layout
    // margins are whole numbers.
    auto* canvas = new DS::NVSurface(NVSurfaceStyle::recessed, NVRadius::card, true);
    canvas->setFixedSize(300, 112);
    auto* column = new QVBoxLayout(canvas);
    const int padding = qRound(NVSpacing::md);
    column->setContentsMargins(padding, padding, padding, padding);
    column->addStretch();
    auto* row = new QHBoxLayout;
    row->addStretch();
    // The bar is given the two flags as they stand at this call, so one model can be changed
    // between calls and the bars already built keep their earlier state. The three callbacks are
    // left empty, since nobody clicks in a picture.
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
    // B starts at x 1512, exactly the width of A, so the two displays touch without overlapping
    // before the first bar is built.
    CanvasModel model;
    model.synchronize({a, b}, CanvasArrangement({{a.ref, {0, 0}}, {b.ref, {1512, 0}}}, a.ref));

    std::vector<std::pair<QString, QWidget*>> items;
    items.emplace_back(QStringLiteral("Nothing to undo or redo"), barOnCanvas(model));
    // The nudge names no display, so b has to be selected first. The order of the steps matters:
    // the edit gives the second bar something to undo, and undoing it gives the third something to
    // redo.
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
    // The fixed size is set first because the transform below reads width() and height(). The
    // sample calls the real snapping code, so its guides are the ones that code returns for these
    // two frames.
    GuidesSample() {
        setFixedSize(380, 230);
        // A frame dragged to x 95 snaps to its neighbour at x 200.
        const Rect dragged{{95, 0}, {100, 100}};
        const Rect other{{200, 0}, {100, 100}};
        // The dragged frame's right edge is at 195, 5 short of the neighbour's left edge at 200
        // and within the 8 passed here. Snapping therefore moves its origin from x 95 to x 100.
        const auto outcome = CanvasLayoutEngine::snap(dragged, {other}, 8);
        // The snapped frame goes second: paintEvent draws index 1 as the selected one, and draws
        // it last.
        frames_ = {other, Rect{outcome.origin, dragged.size}};
        guides_ = outcome.guides;
        // One and a half times the size, centred.
        constexpr double scale = 1.5;
        // After the snap the pair covers x 100 to 300 and y 0 to 100, so its centre is (200, 50).
        // In the 380 by 230 widget the offset becomes (-110, 40), and x 200 lands at 200 * 1.5 -
        // 110 = 190, the middle.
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
            // Scale first, then offset, the same order the transform was worked out in. The
            // snapped frame at x 100 becomes a box from 40 to 190, and its neighbour one from 190
            // to 340.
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
            // Without a brush, drawPath strokes only the border and leaves the fill painted above
            // as it is.
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(DS::nvInnerStrokeShape(box, NVRadius::card, stroke));
        }
    }

private:
    std::vector<Rect> frames_;
    std::vector<SnapGuide> guides_;
    CanvasTransform transform_;
};

// MARK: The whole canvas

constexpr QSize kCanvasSize(560, 340);

// The first size handed over is twice the size in points, so 1512 by 982 becomes 3024 by 1964. The
// reference comes from the id alone, so displays built with the same id can stand in for each
// other as keys.
CanvasDisplay sceneDisplay(std::string id, std::string name, CoreTypes::Size points, Kind kind,
                           double rate, bool asleep = false) {
    return CanvasDisplay(DisplayRef::physical(std::move(id)), std::move(name),
                         {points.width * 2, points.height * 2}, points, kind, rate, asleep);
}

CanvasDisplay builtinPanel(bool asleep = false) {
    return sceneDisplay("builtin", "Built-in Retina Display", {1512, 982}, Kind::builtin, 120,
                        asleep);
}

CanvasDisplay studioDisplay(bool asleep = false) {
    return sceneDisplay("studio", "Studio Display", {1920, 1080}, Kind::external, 60, asleep);
}

/// A canvas over a value of its own, laid out at the scene's size so that
/// it can be driven before it is shown.
ArrangementCanvas* sceneCanvas(std::vector<CanvasDisplay> displays, CanvasArrangement arrangement) {
    // Both callbacks share ownership of this value, because they are still called after the
    // function has returned. What the canvas writes through the second is what it reads back
    // through the first.
    auto stored = std::make_shared<CanvasArrangement>(std::move(arrangement));
    auto* canvas = new ArrangementCanvas(
        std::move(displays), {[stored] { return *stored; },
                              [stored](CanvasArrangement value) { *stored = std::move(value); }});
    canvas->setFixedSize(kCanvasSize);
    // Qt holds back the resize event of a hidden widget until it is shown, so one is sent by hand.
    // The scenes read tileRect() and the transform straight after this, and need the layout for
    // the final size.
    QResizeEvent resized(kCanvasSize, QSize());
    QApplication::sendEvent(canvas, &resized);
    return canvas;
}

// `buttons` is the state after the event: left while pressed or moving, none on release. The
// global position is passed as well, since the tile's press and move work with global points.
// sendEvent delivers at once, so the event can live on the stack.
void sendMouse(ArrangementCanvas* canvas, QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
    QMouseEvent event(type, at, canvas->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(canvas, &event);
}

/// Presses the tile's centre and moves by `offset`; released when asked.
void dragTile(ArrangementCanvas* canvas, const DisplayRef& ref, QPointF offset, bool letGo) {
    // The offset is in view units, so callers multiply distances between displays by the
    // transform's scale. The start is read once, before the press, because the tile's rectangle
    // may change during the drag.
    const QPointF start = canvas->tileRect(ref).center();
    sendMouse(canvas, QEvent::MouseButtonPress, start, Qt::LeftButton);
    sendMouse(canvas, QEvent::MouseMove, start + offset / 2, Qt::LeftButton);
    sendMouse(canvas, QEvent::MouseMove, start + offset, Qt::LeftButton);
    // Without the release the button stays down, which keeps the canvas in its mid-drag state for
    // the picture.
    if (letGo) {
        sendMouse(canvas, QEvent::MouseButtonRelease, start + offset, Qt::NoButton);
    }
}

// Press and release fall on the same point with no move between them, so the canvas gets a click
// and not a drag.
void clickTile(ArrangementCanvas* canvas, const DisplayRef& ref) {
    const QPointF at = canvas->tileRect(ref).center();
    sendMouse(canvas, QEvent::MouseButtonPress, at, Qt::LeftButton);
    sendMouse(canvas, QEvent::MouseButtonRelease, at, Qt::NoButton);
}

QWidget* canvasScene(const QString& caption, QWidget* canvas) {
    return DS::sceneBoard({{caption, canvas}}, 1);
}

// The panel is the main display at the origin and covers 1512 by 982 points, so an external origin
// of (1512, 0) touches its right edge.
CanvasArrangement besideEachOther(CoreTypes::Point external) {
    return CanvasArrangement({{builtinPanel().ref, {0, 0}}, {studioDisplay().ref, external}},
                             builtinPanel().ref);
}

QWidget* dragGuidesScene() {
    auto* canvas = sceneCanvas({builtinPanel(), studioDisplay()}, besideEachOther({1512, 0}));
    // Raised until the bottom edges almost line up: it snaps to the panel's
    // side and bottom.
    const double s = canvas->model().transform().scale;
    // The drop point would be (1518, -92), which puts the bottom edge at -92 + 1080 = 988. That is
    // 6 points off the panel's side at 1512 and 6 off its bottom at 982, close enough to snap on
    // both axes.
    dragTile(canvas, studioDisplay().ref, QPointF(6 * s, -92 * s), false);
    return canvasScene(QStringLiteral("Mid-drag: snapped beside the panel, bottom edges lined up"),
                       canvas);
}

QWidget* threeScene() {
    CoreTypes::VirtualDisplaySpec spec;
    // The id is random, so `turned` is built once and its reference reused below; a second build
    // would get a different id.
    spec.id = CoreTypes::Uuid::random();
    spec.name = "Sidecar";
    spec.pixelWidth = 2560;
    spec.pixelHeight = 1440;
    spec.hiDPI = true;
    spec.rotation = 90;
    spec.refreshRate = 60;
    const CanvasDisplay turned(spec);
    // All three bottom edges meet at y 982. The studio display has -98 + 1080, and the virtual
    // one, 1280 by 720 points turned to 720 by 1280, has -298 + 1280. Its origin at x -720 puts
    // its right edge against the panel.
    auto* canvas = sceneCanvas({builtinPanel(), studioDisplay(), turned},
                               CanvasArrangement({{builtinPanel().ref, {0, 0}},
                                                  {studioDisplay().ref, {1512, -98}},
                                                  {turned.ref, {-720, -298}}},
                                                 builtinPanel().ref));
    clickTile(canvas, studioDisplay().ref);
    return canvasScene(
        QStringLiteral("Built-in main, external selected, a virtual display turned upright"),
        canvas);
}

QWidget* crowdedScene() {
    const char* names[] = {
        "Built-in Retina Display",
        "Dell UltraSharp U2723QE (Conference Room B)",
        "LG UltraFine 5K Display on the Left of the Desk",
        "Sidecar — iPad Pro 12.9-inch (6th generation)",
        "BenQ PD3220U Designer Monitor with Thunderbolt 3",
        "Virtual Presentation Display for the All-Hands Meeting",
    };
    std::vector<CanvasDisplay> displays;
    std::map<DisplayRef, CoreTypes::Point> origins;
    for (int i = 0; i < 6; ++i) {
        displays.push_back(sceneDisplay("crowd-" + std::to_string(i), names[i], {1920, 1080},
                                        i == 0   ? Kind::builtin
                                        : i == 5 ? Kind::virtualDisplay
                                                 : Kind::external,
                                        60));
        // Three columns and two rows, with integer division giving the row: display 4 lands in
        // column 1, row 1, at (1920, 1080). Neighbours touch and none overlap.
        origins.emplace(displays.back().ref, CoreTypes::Point{(i % 3) * 1920.0, (i / 3) * 1080.0});
    }
    // The list is passed as a copy, so it can still be used to find the display to click.
    auto* canvas = sceneCanvas(displays, CanvasArrangement(origins, displays.front().ref));
    clickTile(canvas, displays[4].ref);
    return canvasScene(QStringLiteral("Six displays with long names, one selected"), canvas);
}

}  // namespace

// Registering builds no widgets. Their construction sits inside the lambdas and runs when a scene
// is asked for.
void registerScenes(DS::SceneRegistry& registry) {
    registry.add("canvas-control-bar", [] { return controlBarScene(); });
    registry.add("canvas-guides", [] {
        return DS::sceneBoard(
            {{QStringLiteral("Snapped beside its neighbour: one vertical guide, two horizontal"),
              new GuidesSample}},
            1);
    });
    registry.add("canvas-empty", [] {
        return canvasScene(QStringLiteral("A group without displays"),
                           sceneCanvas({}, CanvasArrangement{}));
    });
    registry.add("canvas-one", [] {
        return canvasScene(
            QStringLiteral("One display: no banner, nothing to undo"),
            sceneCanvas({studioDisplay()}, CanvasArrangement({}, studioDisplay().ref)));
    });
    registry.add("canvas-drag-guides", [] { return dragGuidesScene(); });
    registry.add("canvas-overlap", [] {
        auto* canvas = sceneCanvas({builtinPanel(), studioDisplay()}, besideEachOther({1512, 0}));
        const double s = canvas->model().transform().scale;
        // The display moves from (1512, 0) to (812, 300) and is let go there, covering a part of
        // the panel 700 points wide and 682 high.
        dragTile(canvas, studioDisplay().ref, QPointF(-700 * s, 300 * s), true);
        return canvasScene(QStringLiteral("Dragged onto the panel"), canvas);
    });
    // The external's left edge at 1800 is 288 points away from the panel's right edge at 1512, so
    // the two don't touch.
    registry.add("canvas-disconnected", [] {
        return canvasScene(
            QStringLiteral("Apart from the panel"),
            sceneCanvas({builtinPanel(), studioDisplay()}, besideEachOther({1800, 700})));
    });
    // The arrangement is built from an awake panel, yet it still matches the sleeping one, because
    // both have the same id.
    registry.add("canvas-asleep", [] {
        return canvasScene(
            QStringLiteral("The main panel asleep, the external awake"),
            sceneCanvas({builtinPanel(true), studioDisplay()}, besideEachOther({1512, 0})));
    });
    registry.add("canvas-three", [] { return threeScene(); });
    registry.add("canvas-crowded", [] { return crowdedScene(); });
}

}  // namespace norvane::FeatureCanvas::Views
