/*
 * Drives the arrangement canvas with synthetic mouse and key events and checks what it draws,
 * selects, focuses and writes back. Each test but the last works through a Fixture, whose owner
 * records the written values and whose window collects the keys the canvas passes on. Gestures are
 * given in view pixels while the model works in display points, so expected origins follow from
 * dividing by the fitted scale. The last test builds the canvas through its factory, to check that
 * it follows its source and lets go of it when deleted.
 */
#include <gtest/gtest.h>

#include <QtGui/QContextMenuEvent>
#include <QtGui/QPaintEvent>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QToolTip>
#include <cmath>

#include "CanvasFixture.hpp"
#include "CoreTypes/Model/VirtualDisplaySpec.hpp"
#include "CoreTypes/Support/Observable.hpp"
#include "DesignSystem/Views/NVEmptyState.hpp"
#include "DesignSystem/Views/NVErrorBanner.hpp"
#include "DesignSystem/Views/NVLabel.hpp"
#include "DesignSystem/Views/NVPalette.hpp"
#include "FeatureCanvas/Views/CanvasControlBar.hpp"
#include "FeatureCanvas/Views/CanvasGuideOverlay.hpp"
#include "FeatureCanvas/Views/CanvasTileView.hpp"

using namespace canvas_test;
using norvane::FeatureCanvas::CanvasSource;
using norvane::FeatureCanvas::SnapGuide;
using norvane::FeatureCanvas::Views::CanvasGuideOverlay;
using norvane::FeatureCanvas::Views::makeArrangementCanvas;
namespace testing_ = norvane::testing;
using Axis = SnapGuide::Axis;

namespace {

// With motion reduced, a tile is drawn at its final place straight after an edit, so the tests can
// compare drawnTileRect() with tileRect() at once instead of waiting for an animation.
class ReducedMotion : public ::testing::Environment {
public:
    void SetUp() override { norvane::DesignSystem::NVMotion::setReduceMotion(true); }
};
// Registered during static initialisation, before any test runs. GoogleTest takes ownership of the
// environment, so it must not be deleted here; the variable exists only to make the call at
// namespace scope.
[[maybe_unused]] const auto* const reducedMotion =
    ::testing::AddGlobalTestEnvironment(new ReducedMotion);

// The pixels are halved by hiDPI to 1280 × 720 points, then the quarter turn swaps the sides to
// 720 × 1280. The id is random, so a test must take the reference from the object it got back
// rather than from a second call.
CanvasDisplay rotatedVirtual() {
    norvane::CoreTypes::VirtualDisplaySpec spec;
    spec.id = norvane::CoreTypes::Uuid::random();
    spec.name = "Sidecar";
    spec.pixelWidth = 2560;
    spec.pixelHeight = 1440;
    spec.hiDPI = true;
    spec.rotation = 90;
    spec.refreshRate = 60;
    return CanvasDisplay(spec);
}

// The expected numbers are written to four decimals, so each can be off by 0.00005; the tolerance
// leaves room for that.
void expectRect(const QRectF& actual, const QRectF& expected) {
    EXPECT_NEAR(actual.x(), expected.x(), 1e-4);
    EXPECT_NEAR(actual.y(), expected.y(), 1e-4);
    EXPECT_NEAR(actual.width(), expected.width(), 1e-4);
    EXPECT_NEAR(actual.height(), expected.height(), 1e-4);
}

/// Gathers what the canvas repaints.
class PaintRecorder : public QObject {
public:
    // The recorder must go before the widget does or simply fall out of scope: Qt drops an event
    // filter when the filter object is destroyed.
    explicit PaintRecorder(QWidget* widget) { widget->installEventFilter(this); }
    QRegion region;

protected:
    // Sees each paint event before the widget does and adds its region to the total, so several
    // paints between two checks are all counted.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            region += static_cast<QPaintEvent*>(event)->region();
        }
        // Returning false lets the event go on to the canvas, which still has to paint.
        return false;
    }
};

// Without a banner this gives an empty string, so a comparison fails with a readable message
// instead of dereferencing null.
QString bannerTitle(const ArrangementCanvas& canvas) {
    return canvas.banner() ? canvas.banner()->titleLabel()->text() : QString();
}

}  // namespace

TEST(ArrangementCanvas, PlacesTilesByTheFittedScale) {
    Fixture f;
    // Side by side the displays span 1512 + 1920 = 3432 points. The canvas is 800 pixels wide and
    // keeps 32 free on each side, which leaves 736, so a point is about 0.2145 pixels.
    EXPECT_DOUBLE_EQ(f.canvas->model().transform().scale, 736.0 / 3432.0);
    // The left edge is 32 + 1512 × 0.21445 = 356.25. The height is 1080 × 0.21445 = 231.61,
    // centred in 600 pixels: (600 - 231.61) / 2 = 184.20.
    expectRect(f.canvas->tileRect(externalRef), {356.2517, 184.1958, 411.7483, 231.6084});
    EXPECT_EQ(f.canvas->drawnTileRect(externalRef), f.canvas->tileRect(externalRef));
    EXPECT_GE(f.canvas->minimumHeight(), 320);

    // A description of 2560 × 1440 pixels at twice the density, turned a
    // quarter, stands upright on the canvas.
    const CanvasDisplay sidecar = rotatedVirtual();
    EXPECT_EQ(sidecar.pointSize, (Size{720, 1280}));
    Fixture three({builtinDisplay(), externalDisplay(), sidecar},
                  CanvasArrangement(
                      {{builtinRef, {0, 0}}, {externalRef, {1512, 0}}, {sidecar.ref, {-720, 0}}},
                      builtinRef));
    const QRectF upright = three.canvas->tileRect(sidecar.ref);
    const double scale = three.canvas->model().transform().scale;
    EXPECT_NEAR(upright.width(), 720 * scale, 1e-9);
    EXPECT_NEAR(upright.height(), 1280 * scale, 1e-9);
}

TEST(ArrangementCanvas, DraggingSnapsShowsGuidesAndWritesOnce) {
    Fixture f;
    // Focus starts on another widget, so the check after the drag can tell whether the canvas took
    // it.
    f.before->setFocus();
    // At about 0.2145 pixels a point, (-324, 211) is roughly (-1511, 984) points. That puts the
    // tile near (1, 984), close enough to snap to the panel's left edge at 0 and its bottom edge
    // at 982.
    f.drag(externalRef, {{-162, 105}, {-324, 211}}, /*letGo=*/false);

    EXPECT_TRUE(f.canvas->model().isDragging());
    // Each guide spans both tiles along its own direction: the vertical one runs from 0 to 982 +
    // 1080 = 2062, the horizontal one from 0 to the wider tile's 1920.
    EXPECT_EQ(f.canvas->model().guides(),
              (std::vector<SnapGuide>{{Axis::vertical, 0, {0, 2062}},
                                      {Axis::horizontal, 982, {0, 1920}}}));
    // The button is still down: a drag in progress changes the model only, and the owner hears of
    // it on release.
    EXPECT_TRUE(f.owner.writes.empty());
    EXPECT_EQ(f.canvas->drawnTileRect(externalRef), f.canvas->tileRect(externalRef));

    f.release(f.centre(externalRef));
    ASSERT_EQ(f.owner.writes.size(), 1U);
    EXPECT_EQ(f.owner.writes[0],
              CanvasArrangement({{builtinRef, {0, 0}}, {externalRef, {0, 982}}}, builtinRef));
    EXPECT_TRUE(f.canvas->model().guides().empty());
    // The drag selected the tile but left keyboard focus where it was.
    EXPECT_EQ(f.canvas->model().selection(), externalRef);
    EXPECT_TRUE(f.before->hasFocus());
    EXPECT_EQ(f.canvas->focusedDisplay(), std::nullopt);

    // Under four points it is a click: it selects and takes focus.
    const QPoint at = f.centre(builtinRef);
    f.press(at);
    // (2, 2) is about 2.8 pixels from the press, below the four that begin a drag.
    f.moveTo(at + QPoint(2, 2));
    f.release(at + QPoint(2, 2));
    EXPECT_EQ(f.owner.writes.size(), 1U);
    EXPECT_EQ(f.origin(builtinRef), (Point{0, 0}));
    EXPECT_EQ(f.canvas->model().selection(), builtinRef);
    EXPECT_TRUE(f.canvas->hasFocus());
    EXPECT_EQ(f.canvas->focusedDisplay(), builtinRef);
}

TEST(ArrangementCanvas, GuidesLieUnderTheTilesAndTheSelectedTileOnTop) {
    Fixture f;
    // External centred under the built-in panel: one centre guide runs
    // through both tiles.
    const double scale = f.canvas->model().transform().scale;
    // Centring 1920 points under 1512 puts the tile's left edge at 756 - 960 = -204, which is a
    // move of -1716 from 1512. The scale turns that into view pixels.
    f.drag(externalRef, {{0, 150}, {static_cast<int>(std::lround(-1716 * scale)), 211}},
           /*letGo=*/false);
    ASSERT_EQ(f.canvas->model().guides().size(), 2U);
    const SnapGuide centre = f.canvas->model().guides()[0];
    ASSERT_EQ(centre.axis, Axis::vertical);
    ASSERT_DOUBLE_EQ(centre.position, 756);
    const QImage image = f.image();
    const QColor accent = norvane::DesignSystem::Views::nvColor(
        norvane::DesignSystem::NVColors::accent, f.canvas->palette());
    // Model x 756 in view pixels, rounded down to the pixel column the guide covers.
    const int x =
        static_cast<int>(std::floor(f.canvas->model().transform().offset.x + 756 * scale));
    // It shows through the panel and is hidden by the dragged tile.
    const auto hidden = [&](const DisplayRef& ref) {
        const int y = static_cast<int>(f.canvas->drawnTileRect(ref).top() + 12);
        EXPECT_NE(image.pixelColor(x, y), accent);
        // Compares the guide's column with a spot 40 pixels to the left on the same tile: equal
        // colours mean that the guide leaves no trace there. The row lies 12 pixels below the
        // tile's top edge.
        return image.pixelColor(x, y) == image.pixelColor(x - 40, y);
    };
    EXPECT_FALSE(hidden(builtinRef));
    EXPECT_TRUE(hidden(externalRef));
    f.release(f.centre(externalRef));

    // Dragged onto the panel, the selected tile covers it.
    f.drag(externalRef, {{-200, -200}}, /*letGo=*/false);
    const QRectF over = f.canvas->drawnTileRect(externalRef);
    ASSERT_TRUE(over.intersects(f.canvas->drawnTileRect(builtinRef)));
    EXPECT_EQ(f.canvas->tileAt(over.topLeft() + QPointF(20, 20)), externalRef);
    f.release(f.centre(externalRef));
}

TEST(ArrangementCanvas, ArrowKeys) {
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    struct Case {
        const char* name;
        std::function<void(Fixture&)> act;
        double externalX;
        std::optional<DisplayRef> selection;
        // Counts the keys the canvas leaves unhandled, which travel up to the window. With a
        // selected tile it takes the arrow itself, so the count stays 0.
        int keysToWindow;
    };
    const auto selectExternal = [](Fixture& f) {
        testing_::click(f.canvas, f.centre(externalRef));
    };
    const auto tabIn = [](Fixture& f) {
        f.before->setFocus();
        f.type(Qt::Key_Tab);
    };
    const Case cases[] = {
        {"Right",
         [&](Fixture& f) {
             selectExternal(f);
             f.type(Qt::Key_Right);
         },
         1522, externalRef, 0},
        {"Shift+Right",
         [&](Fixture& f) {
             selectExternal(f);
             f.type(Qt::Key_Right, Qt::ShiftModifier);
         },
         1612, externalRef, 0},
        {"Ctrl, Alt or Meta with Right",
         [&](Fixture& f) {
             selectExternal(f);
             for (auto m : {Qt::ControlModifier, Qt::AltModifier, Qt::MetaModifier}) {
                 f.type(Qt::Key_Right, m);
             }
         },
         1542, externalRef, 0},
        {"held down",
         [&](Fixture& f) {
             selectExternal(f);
             // A press and two repeats make three steps of 10 points.
             testing_::holdKey(f.canvas, Qt::Key_Right, none, 2);
         },
         1542, externalRef, 0},
        {"no selection",
         [&](Fixture& f) {
             f.canvas->setFocus();
             f.type(Qt::Key_Right);
         },
         1512, std::nullopt, 1},
        {"tap on empty canvas",
         [&](Fixture& f) {
             selectExternal(f);
             testing_::click(f.canvas, {5, 5});
             f.type(Qt::Key_Left);
         },
         1512, std::nullopt, 1},
        {"Tab in selects the first tile",
         [&](Fixture& f) {
             tabIn(f);
             EXPECT_TRUE(f.canvas->hasFocus());
             EXPECT_EQ(f.canvas->focusedDisplay(), builtinRef);
         },
         1512, builtinRef, 0},
        {"Tab past the last tile",
         [&](Fixture& f) {
             tabIn(f);
             f.type(Qt::Key_Tab);
             EXPECT_EQ(f.canvas->focusedDisplay(), externalRef);
             // Past the last tile, Tab leaves the tiles for the control bar. The first Backtab
             // then returns to the external tile and the second reaches the built-in one, so the
             // closing Tab ends on the external tile again.
             f.type(Qt::Key_Tab);
             EXPECT_EQ(QApplication::focusWidget(), f.canvas->controlBar()->fitButton());
             EXPECT_EQ(f.canvas->focusedDisplay(), std::nullopt);
             f.type(Qt::Key_Backtab);
             f.type(Qt::Key_Backtab);
             EXPECT_EQ(f.canvas->focusedDisplay(), builtinRef);
             f.type(Qt::Key_Tab);
         },
         1512, externalRef, 0},
        {"after a drag",
         [&](Fixture& f) {
             // Tabbing in gives the canvas focus with the built-in tile selected. The drag then
             // selects the external tile, and the arrow must move that one, not the tile reached
             // by Tab.
             tabIn(f);
             f.drag(externalRef, {{0, 40}});
             f.type(Qt::Key_Right);
         },
         1522, externalRef, 0},
    };
    for (const auto& c : cases) {
        // Each case gets its own canvas, so selection, focus and history from one can't affect the
        // next.
        Fixture f;
        c.act(f);
        EXPECT_EQ(f.origin(externalRef).x, c.externalX) << c.name;
        EXPECT_EQ(f.canvas->model().selection(), c.selection) << c.name;
        EXPECT_EQ(static_cast<int>(f.window.keys.size()), c.keysToWindow) << c.name;
    }

    // A held key is one undo step.
    Fixture f;
    testing_::click(f.canvas, f.centre(externalRef));
    testing_::holdKey(f.canvas, Qt::Key_Right, none, 2);
    // Each of the three steps writes on its own, yet they form one entry in the history: a single
    // undo returns to 1512 and leaves nothing more to undo.
    EXPECT_EQ(f.owner.writes.size(), 3U);
    testing_::click(f.canvas->controlBar()->undoButton());
    EXPECT_EQ(f.origin(externalRef), (Point{1512, 0}));
    EXPECT_FALSE(f.canvas->model().canUndo());
}

TEST(ArrangementCanvas, WritesEachEditOnceAndKeepsItsStateThroughTheEcho) {
    for (const bool split : {false, true}) {
        Fixture f;
        f.owner.split = split;
        testing_::click(f.canvas, f.centre(externalRef));
        f.type(Qt::Key_Down);
        f.type(Qt::Key_Down);
        const auto scene = f.canvas->model().scene();
        EXPECT_EQ(f.owner.writes.size(), 2U) << split;
        EXPECT_EQ(f.canvas->model().selection(), externalRef) << split;

        // Making it main changes both halves of the value; the canvas never
        // reads it in between.
        f.canvas->tileView(externalRef)->setMain();
        EXPECT_EQ(f.owner.writes.size(), 3U) << split;
        // The new main display becomes the origin. The external tile stood at (1512, 20) after two
        // nudges, so both tiles shift by (-1512, -20).
        EXPECT_EQ(
            f.owner.value,
            CanvasArrangement({{builtinRef, {-1512, -20}}, {externalRef, {0, 0}}}, externalRef))
            << split;
        EXPECT_NE(f.canvas->model().scene(), scene) << split;
        const auto mainScene = f.canvas->model().scene();
        EXPECT_EQ(mainScene.mainRef(), externalRef) << split;
        EXPECT_EQ(f.canvas->model().selection(), externalRef) << split;

        // The two nudges stayed one run: one undo takes the main display
        // back, the next both nudges.
        testing_::click(f.canvas->controlBar()->undoButton());
        testing_::click(f.canvas->controlBar()->undoButton());
        // Undo writes to the owner just as an edit does: three edits and two undos make five
        // writes, and the two redos below bring them to seven.
        EXPECT_EQ(f.owner.writes.size(), 5U) << split;
        EXPECT_EQ(f.owner.value, defaultArrangement()) << split;
        testing_::click(f.canvas->controlBar()->redoButton());
        testing_::click(f.canvas->controlBar()->redoButton());
        EXPECT_EQ(f.canvas->model().scene(), mainScene) << split;
        EXPECT_EQ(f.owner.writes.size(), 7U) << split;
    }
}

TEST(ArrangementCanvas, WritesEvenAValueEqualToTheStoredOne) {
    Fixture f;
    f.owner.keeps = true;
    testing_::click(f.canvas, f.centre(externalRef));
    f.type(Qt::Key_Right);
    // Left takes the tile from 1522 back to 1512, so this second write carries the arrangement the
    // test began with. It must still reach the owner.
    f.type(Qt::Key_Left);
    ASSERT_EQ(f.owner.writes.size(), 2U);
    EXPECT_EQ(f.owner.writes[1], f.owner.value);
}

TEST(ArrangementCanvas, AValueFromOutsideRebuildsAndRefits) {
    Fixture f;
    testing_::click(f.canvas, f.centre(externalRef));
    f.type(Qt::Key_Right);
    const auto transform = f.canvas->model().transform();
    // The editor reverts: the external monitor goes below the panel.
    f.owner.value = CanvasArrangement({{builtinRef, {0, 0}}, {externalRef, {0, 982}}}, builtinRef);
    f.owner.tell();
    EXPECT_EQ(f.origin(externalRef), (Point{0, 982}));
    // The tiles' bounding box changes from a wide one to 1920 × 2062 points, so the old scale and
    // offset no longer fit.
    EXPECT_NE(f.canvas->model().transform(), transform);
    EXPECT_EQ(f.canvas->drawnTileRect(externalRef), f.canvas->tileRect(externalRef));
    // The only write is the nudge: taking over a value from outside must not send it back to the
    // owner.
    EXPECT_EQ(f.owner.writes.size(), 1U);
    // The same value again changes nothing.
    const auto scene = f.canvas->model().scene();
    f.owner.tell();
    EXPECT_EQ(f.canvas->model().scene(), scene);
}

TEST(ArrangementCanvas, BannerWhileDisplaysOverlapOrApart) {
    Fixture f;
    EXPECT_EQ(f.canvas->banner(), nullptr);

    // -200 pixels is about -933 points, which leaves the external tile near x 579, well inside the
    // panel's 1512 points.
    f.drag(externalRef, {{-100, 0}, {-200, 20}}, /*letGo=*/false);
    EXPECT_EQ(bannerTitle(*f.canvas), QStringLiteral("Displays must not overlap."));
    EXPECT_TRUE(f.canvas->banner()->isVisible());
    EXPECT_GE(f.canvas->banner()->y(), 0);
    f.release(f.centre(externalRef));
    // An overlapping arrangement is still written on release; the banner reports the problem but
    // doesn't block the edit.
    EXPECT_EQ(f.owner.writes.size(), 1U);

    f.drag(externalRef, {{350, 300}}, /*letGo=*/false);
    EXPECT_EQ(bannerTitle(*f.canvas),
              QStringLiteral("Displays must touch. Move them together into one connected block."));
    f.release(f.centre(externalRef));
    EXPECT_EQ(f.owner.writes.size(), 2U);

    // The two drags are separate history entries, so it takes two undos to reach the touching
    // arrangement, and only then does the banner go.
    testing_::click(f.canvas->controlBar()->undoButton());
    testing_::click(f.canvas->controlBar()->undoButton());
    EXPECT_EQ(f.canvas->banner(), nullptr);
}

TEST(ArrangementCanvas, EmptyAndSingleDisplay) {
    Fixture empty({}, CanvasArrangement{});
    ASSERT_NE(empty.canvas->emptyState(), nullptr);
    EXPECT_TRUE(empty.canvas->emptyState()->isVisible());
    EXPECT_EQ(empty.canvas->emptyState()->titleLabel()->text(),
              QStringLiteral("Nothing to arrange"));
    EXPECT_EQ(empty.canvas->emptyState()->messageLabel()->text(),
              QStringLiteral("Add a display to this group to arrange it here."));
    EXPECT_FALSE(empty.canvas->controlBar()->isVisible());
    EXPECT_EQ(empty.canvas->banner(), nullptr);
    // With nothing to select, the canvas drops out of the Tab order, so Tab from the neighbouring
    // widget must not land on it.
    EXPECT_EQ(empty.canvas->focusPolicy(), Qt::NoFocus);
    empty.before->setFocus();
    empty.type(Qt::Key_Tab);
    EXPECT_FALSE(empty.canvas->hasFocus());
    // setFocus() works whatever the focus policy is, so even an empty canvas can hold focus and
    // must let arrow keys through.
    empty.canvas->setFocus();
    empty.type(Qt::Key_Up);
    EXPECT_EQ(empty.window.keys, std::vector<int>{Qt::Key_Up});
    EXPECT_GE(empty.canvas->height(), 320);

    // The arrangement holds no origin for this display, yet it is shown: the displays decide
    // whether the canvas is empty, not the stored origins.
    Fixture one({externalDisplay()}, CanvasArrangement({}, externalRef));
    EXPECT_FALSE(one.canvas->emptyState()->isVisible());
    EXPECT_TRUE(one.canvas->controlBar()->isVisible());
    EXPECT_EQ(one.canvas->banner(), nullptr);
    EXPECT_FALSE(one.canvas->controlBar()->undoButton()->isEnabled());
    EXPECT_FALSE(one.canvas->controlBar()->redoButton()->isEnabled());
    // The bar sits in the bottom-trailing corner, 12 points in.
    const QRect bar = one.canvas->controlBar()->geometry();
    // QRect::right() and bottom() name the last pixel inside the rectangle, hence the extra 1: in
    // 800 pixels with a 12-pixel gap that is 787.
    EXPECT_EQ(bar.right(), 800 - 12 - 1);
    EXPECT_EQ(bar.bottom(), 600 - 12 - 1);
}

TEST(ArrangementCanvas, StarMenuAndTooltipMakeADisplayMain) {
    Fixture f;
    // The star appears under the pointer, says what it does and only makes
    // the display main.
    const QRectF tile = f.canvas->drawnTileRect(externalRef);
    // A move without a button is a hover, which is what brings the star up.
    f.moveTo(f.centre(externalRef), Qt::NoButton);
    const auto* view = f.canvas->tileView(externalRef);
    ASSERT_TRUE(view->offersStar());
    // The star's rectangle is relative to its tile, so the tile's corner is added to get canvas
    // coordinates.
    const QPoint star = (view->face().star.center() + tile.topLeft()).toPoint();
    // The help event is sent directly, so the test doesn't have to wait for Qt's hover delay.
    QHelpEvent help(QEvent::ToolTip, star, f.canvas->mapToGlobal(star));
    QApplication::sendEvent(f.canvas, &help);
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Set as Main Display"));
    testing_::click(f.canvas, star);
    EXPECT_EQ(f.canvas->model().scene().mainRef(), externalRef);
    // The click on the star must not fall through to the tile, which would select it.
    EXPECT_EQ(f.canvas->model().selection(), std::nullopt);
    EXPECT_EQ(f.owner.writes.size(), 1U);

    // The menu of the main tile offers nothing; the other's makes it main.
    testing_::rightClick(f.canvas, f.centre(externalRef));
    ASSERT_NE(f.canvas->contextMenu(), nullptr);
    ASSERT_EQ(f.canvas->contextMenu()->actions().size(), 1);
    QAction* item = f.canvas->contextMenu()->actions().front();
    EXPECT_EQ(item->text(), QStringLiteral("Set as Main Display"));
    // The external display is main by now, so its item is present but disabled.
    EXPECT_FALSE(item->isEnabled());
    f.canvas->contextMenu()->close();

    // From the keyboard: the menu of the focused tile.
    testing_::click(f.canvas, f.centre(builtinRef));
    QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(), QPoint());
    QApplication::sendEvent(f.canvas, &key);
    ASSERT_NE(f.canvas->contextMenu(), nullptr);
    item = f.canvas->contextMenu()->actions().front();
    ASSERT_TRUE(item->isEnabled());
    item->trigger();
    EXPECT_EQ(f.canvas->model().scene().mainRef(), builtinRef);
    EXPECT_EQ(f.owner.writes.size(), 2U);
}

TEST(ArrangementCanvas, MotionEasesEditsAndJumpsOnResize) {
    // Undoes the run-wide reduced motion for this test. It comes before the Fixture, so it is in
    // force while the canvas is built and is destroyed after it.
    MotionOn motion;
    Fixture f;
    testing_::click(f.canvas, f.centre(externalRef));
    f.type(Qt::Key_Down, Qt::ShiftModifier);
    const QRectF target = f.canvas->tileRect(externalRef);
    const QRectF drawn = f.canvas->drawnTileRect(externalRef);
    EXPECT_NE(drawn, target);
    // The tile moves down 100 points, so while it eases it is drawn above its target.
    EXPECT_LT(drawn.top(), target.top());

    // A resize changes the scale for every tile. The running animation is dropped, and both tiles
    // must be at their new places without a delay.
    f.canvas->resize(760, 600);
    EXPECT_EQ(f.canvas->drawnTileRect(externalRef), f.canvas->tileRect(externalRef));
    EXPECT_EQ(f.canvas->drawnTileRect(builtinRef), f.canvas->tileRect(builtinRef));
}

TEST(ArrangementCanvas, ADragStepRepaintsOnlyWhatMoved) {
    Fixture f;
    // Down along the panel's edge: the tile and its one guide move.
    f.drag(externalRef, {{0, 21}}, /*letGo=*/false);
    // Flushes the repaints of the drag so far, so the recorder installed below sees only the next
    // step.
    QApplication::processEvents();
    // Two pixels on each side, then rounded outward to whole pixels. A vertical guide has a width
    // of zero, so without the padding it would add almost nothing to the region.
    const auto padded = [](const QRectF& r) { return r.adjusted(-2, -2, 2, 2).toAlignedRect(); };
    const auto guideArea = [&] {
        QRegion area;
        for (const auto& guide : f.canvas->model().guides()) {
            const QLineF line = CanvasGuideOverlay::segment(guide, f.canvas->model().transform());
            area += padded(QRectF(line.p1(), line.p2()).normalized());
        }
        return area;
    };
    // Taken before the move, because the old position has to be repainted too; the new one is
    // added after it.
    QRegion expected = QRegion(padded(f.canvas->drawnTileRect(externalRef))) + guideArea();
    ASSERT_EQ(f.canvas->model().guides().size(), 1U);

    PaintRecorder painted(f.canvas);
    f.moveTo(f.centre(externalRef) + QPoint(0, 22));
    expected += QRegion(padded(f.canvas->drawnTileRect(externalRef))) + guideArea();
    QApplication::processEvents();
    // An empty region would pass both checks below without proving anything.
    ASSERT_FALSE(painted.region.isEmpty());
    // Compares bounding boxes, which is looser than comparing the regions; the next check adds
    // that the middle of the panel is left alone.
    EXPECT_TRUE(expected.boundingRect().contains(painted.region.boundingRect()));
    EXPECT_FALSE(painted.region.contains(f.centre(builtinRef)));
    f.release(f.centre(externalRef));
}

TEST(ArrangementCanvas, FactoryFollowsTheSourceWhileItLives) {
    std::vector<CanvasDisplay> displays = defaultDisplays();
    // The source's lambdas capture these locals by reference, so they must outlive the canvas.
    // They are declared before the window, which is destroyed first.
    Owner owner;
    owner.value = defaultArrangement();
    norvane::CoreTypes::Signal<> changed;
    auto group = std::optional(norvane::CoreTypes::Uuid::random());
    // Two notices, as the editor's source gives one for the draft and one
    // for the displays.
    CanvasSource source{
        [&] { return displays; }, owner.binding(),
        [&](std::function<void()> notice) { return changed.connect([notice] { notice(); }); },
        [&] { return group; }};
    norvane::CoreTypes::Signal<> otherChange;
    // The init capture copies the old observe before the assignment replaces it. Calling
    // source.observe from inside the new lambda would make it call itself.
    source.observe = [&, first = source.observe](std::function<void()> notice) {
        using norvane::CoreTypes::Connection;
        // One shared pair holds both connections, so disconnecting the single Connection returned
        // here ends both subscriptions.
        auto both = std::make_shared<std::pair<Connection, Connection>>(
            first(notice), otherChange.connect([notice] { notice(); }));
        return Connection([both] {
            both->first.disconnect();
            both->second.disconnect();
        });
    };
    QWidget window;
    QWidget* made = makeArrangementCanvas(source, &window);
    auto* canvas = dynamic_cast<ArrangementCanvas*>(made);
    ASSERT_NE(canvas, nullptr);
    EXPECT_EQ(canvas->parentWidget(), &window);
    EXPECT_EQ(canvas->model().scene().tiles.size(), 2U);
    EXPECT_EQ(changed.slotCount(), 1U);

    // The history belongs to the group it was made in.
    testing_::click(canvas, canvas->tileRect(externalRef).center().toPoint());
    testing_::key(canvas, Qt::Key_Right);
    ASSERT_TRUE(canvas->model().canUndo());
    group = norvane::CoreTypes::Uuid::random();
    // The group changes without a signal of its own; the canvas reads it when a notice arrives and
    // then drops the history of the former group.
    changed.emit();
    EXPECT_FALSE(canvas->model().canUndo());
    testing_::key(canvas, Qt::Key_Right);
    // Both notices arrive for the same group, and neither may clear the history of the nudge just
    // made.
    otherChange.emit();
    changed.emit();
    EXPECT_TRUE(canvas->model().canUndo()) << "the same group: its history stays";

    // Removes the external display, which leaves the built-in one as the front tile for the check
    // below.
    displays.pop_back();
    changed.emit();
    EXPECT_EQ(canvas->model().scene().tiles.size(), 1U);
    owner.value.origins[builtinRef] = {5, 5};
    // With no main display named, the stored origin (5, 5) is kept as it is rather than shifted to
    // zero.
    owner.value.mainDisplay = std::nullopt;
    changed.emit();
    EXPECT_EQ(canvas->model().scene().tiles.front().origin, (Point{5, 5}));

    // Deleting a child widget removes it from its parent, so the window won't delete it again. The
    // subscription must end with it, or the signal would call into a destroyed canvas.
    delete canvas;
    EXPECT_EQ(changed.slotCount(), 0U);
}
