/*
 * Checks the display tiles of the canvas in three ways: the face each tile computes, the pixels
 * that reach the screen, and the elements that assistive tools see. Tests build a Fixture, drive
 * it with mouse, keys or accessible actions, and then compare the tiles with the canvas model and
 * with what the owner stored. The last test feeds in origins near the limit of a double and runs
 * every kind of input over the result. Faces are returned as values, so they are fetched again
 * after each input.
 */
#include <gtest/gtest.h>

#include <QtGui/QAccessible>
#include <QtGui/QContextMenuEvent>
#include <QtWidgets/QMenu>
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "CanvasFixture.hpp"
#include "DesignSystem/Views/NVPalette.hpp"
#include "FeatureCanvas/CanvasStrings.hpp"
#include "FeatureCanvas/Views/CanvasControlBar.hpp"
#include "FeatureCanvas/Views/CanvasTileView.hpp"
#include "ViewTestSupport/ScreenReader.hpp"

using namespace canvas_test;
using norvane::DesignSystem::NVColors;
using norvane::DesignSystem::Views::nvColor;
using norvane::FeatureCanvas::CanvasStrings;
namespace testing_ = norvane::testing;

namespace {

/// One 1920 × 1080 display fills 800 × 600 at whole pixels: (32, 93, 736, 414).
Fixture single(CanvasDisplay display = externalDisplay()) {
    // Copied before the display is moved from, since the order in which the arguments below are
    // evaluated is not fixed.
    const DisplayRef ref = display.ref;
    // Returned straight from the constructor call, so it is built in the caller's own storage.
    // That matters because the owner's callbacks hold the address of the fixture they were made
    // in. The arrangement stores no origin for the display.
    return Fixture({std::move(display)}, CanvasArrangement({}, ref));
}

// All four edges are tested because right and bottom are sums: a finite left of 1e308 with a width
// of 1e308 gives an infinite right.
bool isFinite(const QRectF& r) {
    return std::isfinite(r.left()) && std::isfinite(r.right()) && std::isfinite(r.top()) &&
           std::isfinite(r.bottom());
}

}  // namespace

TEST(CanvasTileView, FaceFollowsMainHoverAndSelection) {
    Fixture f;
    const auto* main = f.canvas->tileView(builtinRef);
    const auto* other = f.canvas->tileView(externalRef);
    const QRectF mainRect = f.canvas->tileRect(builtinRef);

    auto face = main->face();
    EXPECT_EQ(face.strip, QRectF(0, 0, mainRect.width(), 4));
    // Moves with no button held, so this is a hover and not a drag.
    f.moveTo(f.centre(builtinRef), Qt::NoButton);
    ASSERT_TRUE(main->isHovering());
    face = main->face();
    // The star stands for making a display the main one, so the main tile shows none even while
    // hovered.
    EXPECT_TRUE(face.star.isEmpty());
    EXPECT_EQ(face.detailOpacity, 1);

    face = other->face();
    EXPECT_TRUE(face.strip.isEmpty());
    EXPECT_TRUE(face.star.isEmpty());
    EXPECT_EQ(face.detailOpacity, 0);
    EXPECT_EQ(face.detail, QStringLiteral("1920 \u00D7 1080 \u00B7 60 Hz"));
    EXPECT_EQ(face.selection, 0);
    // Kept to show that the detail appearing on hover does not push the name to another place.
    const QRectF name = face.nameRect;
    f.moveTo(f.centre(externalRef), Qt::NoButton);
    face = other->face();
    EXPECT_FALSE(main->isHovering());
    EXPECT_EQ(face.nameRect, name);
    EXPECT_EQ(face.detailOpacity, 1);
    ASSERT_FALSE(face.star.isEmpty());
    // The star sits in the bottom-trailing corner: 16 points, padded 4, in 2.
    EXPECT_EQ(face.star.size(), QSizeF(24, 24));
    EXPECT_EQ(face.star.bottomRight(),
              QPointF(other->size().width() - 2, other->size().height() - 2));
    EXPECT_EQ(face.starIcon.size(), QSizeF(16, 16));

    // Selected, it keeps detail and star when the pointer leaves.
    testing_::click(f.canvas, f.centre(externalRef));
    f.moveTo({5, 5}, Qt::NoButton);
    face = other->face();
    EXPECT_EQ(face.selection, 1);
    EXPECT_EQ(face.detailOpacity, 1);
    EXPECT_FALSE(face.star.isEmpty());
}

TEST(CanvasTileView, BorderFillMoonAndLongNamesInPixels) {
    Fixture plain = single();
    // The pixel positions below rest on this rectangle. Its height follows from its width, 736 ×
    // 1080 / 1920 = 414, and the margins are equal on both sides: 32 + 736 + 32 = 800 and 93 + 414
    // + 93 = 600.
    ASSERT_EQ(plain.canvas->tileRect(externalRef), QRectF(32, 93, 736, 414));
    // A row 300 down in a tile 414 high, so the samples cross the left edge well away from the
    // corners.
    const int row = 93 + 300;
    // Reading pixels by point position holds only while the grab has a device pixel ratio of 1.
    QImage image = plain.image();
    // One point of display stroke inside the edge.
    EXPECT_NE(image.pixelColor(32, row), image.pixelColor(34, row));
    EXPECT_EQ(image.pixelColor(33, row), image.pixelColor(34, row));
    EXPECT_NE(image.pixelColor(31, row), image.pixelColor(32, row));

    // Selection turns the stroke to the accent and widens it to two points, growing inwards:
    // columns 32 and 33 change while 31 stays outside the tile.
    testing_::click(plain.canvas, plain.centre(externalRef));
    image = plain.image();
    const QColor accent = nvColor(NVColors::accent, plain.canvas->palette());
    EXPECT_EQ(image.pixelColor(32, row), accent);
    EXPECT_EQ(image.pixelColor(33, row), accent);
    EXPECT_NE(image.pixelColor(34, row), accent);
    EXPECT_NE(image.pixelColor(31, row), accent);

    CanvasDisplay asleep = externalDisplay();
    asleep.isAsleep = true;
    // Far too long for a tile 736 points wide, so the name must be cut and end in an ellipsis.
    asleep.name = std::string(200, 'W');
    Fixture dormant = single(asleep);
    const auto face = dormant.canvas->tileView(externalRef)->face();
    EXPECT_EQ(face.fill, NVColors::displayFillDormant);
    EXPECT_FALSE(face.moon.isEmpty());
    // Face rectangles are in the tile's own coordinates, so the limit is the tile's width less 4
    // and leaves out its offset of 32.
    EXPECT_LE(face.moon.right(), 736 - 4);
    EXPECT_TRUE(face.name.endsWith(QChar(0x2026)));
    EXPECT_LT(face.name.size(), 200);
    // The dormant fill is fainter than the awake one, well inside the tile.
    EXPECT_NE(dormant.image().pixelColor(60, row), plain.image().pixelColor(60, row));
    EXPECT_EQ(plain.canvas->tileView(externalRef)->face().fill, NVColors::displayFill);
}

TEST(CanvasAccessibility, TilesAreNamedButtonsWithStateHintAndActions) {
    Fixture f;
    QAccessibleInterface* canvas = QAccessible::queryAccessibleInterface(f.canvas);
    ASSERT_NE(canvas, nullptr);
    EXPECT_EQ(canvas->role(), QAccessible::Grouping);
    EXPECT_EQ(canvas->text(QAccessible::Name), QStringLiteral("Display arrangement"));
    // A lower bound, as the canvas has other children besides the tiles. The loop below needs the
    // tiles to come first, in display order.
    ASSERT_GE(canvas->childCount(), 2);

    const DisplayRef refs[] = {builtinRef, externalRef};
    for (int i = 0; i < 2; ++i) {
        QAccessibleInterface* tile = canvas->child(i);
        ASSERT_NE(tile, nullptr);
        const auto& shown = f.canvas->tileView(refs[i])->tile();
        EXPECT_EQ(tile->role(), QAccessible::Button);
        EXPECT_EQ(tile->text(QAccessible::Name), QString::fromStdString(shown.display.name));
        // The expected text comes from the same function the canvas strings use, so this checks
        // that the tile's current state reaches the element, not how it is worded.
        EXPECT_EQ(tile->text(QAccessible::Description),
                  QString::fromStdString(CanvasStrings::spokenState(shown)));
        EXPECT_EQ(tile->text(QAccessible::Help),
                  QStringLiteral("Drag a display to move it. Press the arrow keys to nudge the "
                                 "selected display."));
        ASSERT_NE(tile->actionInterface(), nullptr);
        EXPECT_EQ(tile->actionInterface()->actionNames(),
                  (QStringList{QAccessibleActionInterface::pressAction(),
                               QStringLiteral("Set as Main Display")}));
        EXPECT_EQ(tile->parent(), canvas);
        EXPECT_EQ(canvas->indexOfChild(tile), i);
        EXPECT_TRUE(tile->state().focusable);
        EXPECT_TRUE(tile->state().selectable);
        EXPECT_FALSE(tile->state().selected);
        // Tile rectangles can have fractional edges. The element reports the smallest whole
        // rectangle around them, in screen coordinates, and childAt takes screen coordinates too.
        const QRect place = f.canvas->tileRect(refs[i]).toAlignedRect();
        EXPECT_EQ(tile->rect(), QRect(f.canvas->mapToGlobal(place.topLeft()), place.size()));
        const QPoint inside = tile->rect().center();
        EXPECT_EQ(canvas->childAt(inside.x(), inside.y()), tile);
    }

    // Nothing inside the canvas that can be used goes without a name.
    std::vector<QAccessibleInterface*> stack{canvas};
    // Counted so that the walk cannot pass by finding nothing to check.
    int interactive = 0;
    while (!stack.empty()) {
        QAccessibleInterface* node = stack.back();
        stack.pop_back();
        const auto role = node->role();
        const auto state = node->state();
        const bool usable = !state.disabled && !state.invisible &&
                            (role == QAccessible::Button || role == QAccessible::PushButton ||
                             role == QAccessible::CheckBox || role == QAccessible::ComboBox ||
                             role == QAccessible::EditableText || role == QAccessible::Slider);
        if (usable) {
            ++interactive;
            EXPECT_FALSE(node->text(QAccessible::Name).isEmpty()) << node->role();
        }
        for (int i = 0; i < node->childCount(); ++i) {
            stack.push_back(node->child(i));
        }
    }
    EXPECT_GE(interactive, 3);  // two tiles and Fit to Window
}

TEST(CanvasAccessibility, ActionsSelectFocusAndMakeMain) {
    Fixture f;
    QAccessibleInterface* external = f.canvas->tileAccessible(externalRef);
    external->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(f.canvas->model().selection(), externalRef);
    EXPECT_TRUE(f.canvas->hasFocus());
    EXPECT_TRUE(external->state().selected);
    EXPECT_TRUE(external->state().focused);

    // Asked of the display that is main already, this must write nothing. Doing it first means the
    // single write counted below can only come from the external tile.
    f.canvas->tileAccessible(builtinRef)
        ->actionInterface()
        ->doAction(QStringLiteral("Set as Main Display"));
    EXPECT_TRUE(f.owner.writes.empty());  // already main
    external->actionInterface()->doAction(QStringLiteral("Set as Main Display"));
    EXPECT_EQ(f.canvas->model().scene().mainRef(), externalRef);
    ASSERT_EQ(f.owner.writes.size(), 1U);
    EXPECT_EQ(f.owner.writes[0].mainDisplay, externalRef);
}

// A reader keeps each tile's description, which says where the display
// lies, and reads it again only when told. Each tile says the place stored
// for its display, and the reader hears of every change of it. Moving a
// display alone on the canvas changes nothing stored: its place is the
// origin whatever the move.
TEST(CanvasAccessibility, EachTileSaysItsStoredPlaceAndTheReaderHearsItChange) {
    // Returns the edit to run later. The reference and keys are captured by value because the
    // parameters are gone by then, and the click that selects the tile works out its centre only
    // when the edit runs.
    const auto nudge = [](DisplayRef ref, std::vector<int> keys) {
        return [ref, keys](Fixture& f) {
            testing_::click(f.canvas, f.centre(ref));
            for (const int key : keys) {
                f.type(key);
            }
        };
    };
    // Both offsets count from the press, so the pointer ends 60 to the left and 40 down, not 90
    // and 60.
    const auto drag = [](DisplayRef ref) {
        return [ref](Fixture& f) { f.drag(ref, {{-30, 20}, {-60, 40}}); };
    };
    const CanvasArrangement alone({{externalRef, {0, 0}}}, externalRef);
    const struct {
        const char* name;
        std::vector<CanvasDisplay> displays;
        CanvasArrangement arrangement;
        std::function<void(Fixture&)> edit;
        // Whether the edit should reach the owner. It sets the expectation for the stored value,
        // the list of writes and the undo button alike.
        bool stores;
    } cases[] = {
        {"a display alone, nudged",
         {externalDisplay()},
         alone,
         nudge(externalRef, {Qt::Key_Left, Qt::Key_Down}),
         false},
        {"a display alone, dragged", {externalDisplay()}, alone, drag(externalRef), false},
        {"the main display, nudged", defaultDisplays(), defaultArrangement(),
         nudge(builtinRef, {Qt::Key_Left, Qt::Key_Down}), true},
        {"the main display, dragged", defaultDisplays(), defaultArrangement(), drag(builtinRef),
         true},
        {"the other display, nudged", defaultDisplays(), defaultArrangement(),
         nudge(externalRef, {Qt::Key_Right}), true},
        {"another main display", defaultDisplays(), defaultArrangement(),
         [](Fixture& f) {
             f.canvas->tileAccessible(externalRef)
                 ->actionInterface()
                 ->doAction(QStringLiteral("Set as Main Display"));
         },
         true},
    };
    for (const auto& c : cases) {
        Fixture f(c.displays, c.arrangement);
        norvane::testing::ScreenReader reader;
        // Has to come before the edit, so that the reader holds the old descriptions and the
        // changes can be told against them.
        reader.read(f.canvas);
        std::map<DisplayRef, QRectF> placed;
        for (const DisplayRef& ref : f.canvas->tileOrder()) {
            placed[ref] = f.canvas->tileRect(ref);
        }

        c.edit(f);
        // The case's own arrangement is the baseline, since the fixture was given a copy of it.
        EXPECT_EQ(f.owner.value != c.arrangement, c.stores) << c.name;
        EXPECT_EQ(f.owner.writes.empty(), !c.stores) << c.name;
        EXPECT_EQ(f.canvas->controlBar()->canUndo(), c.stores) << c.name;
        bool described = false;
        for (const DisplayRef& ref : f.canvas->tileOrder()) {
            QAccessibleInterface* tile = f.canvas->tileAccessible(ref);
            // A copy of the tile with its origin replaced by the stored one, so the expected
            // description gives the owner's place even if the view holds another. The lookup
            // throws for a display with no stored origin, so each case lists an origin for every
            // display it shows.
            auto stored = f.canvas->tileView(ref)->tile();
            stored.origin = f.owner.value.origins.at(ref);
            EXPECT_EQ(tile->text(QAccessible::Description),
                      QString::fromStdString(CanvasStrings::spokenState(stored)))
                << c.name;
            // Gathers over all tiles: one notice from any of them is enough, as an edit need not
            // change the description of each.
            described = described || !reader.heard(tile, QAccessible::DescriptionChanged).empty();
            if (!c.stores) {
                // An edit that stores nothing must leave both the laid-out and the drawn rectangle
                // where they were before it.
                EXPECT_EQ(f.canvas->tileRect(ref), placed[ref]) << c.name;
                EXPECT_EQ(f.canvas->drawnTileRect(ref), placed[ref]) << c.name;
            }
        }
        // (A drag is told as it goes, also of a display that goes back.)
        EXPECT_TRUE(described || !c.stores) << c.name;
        // Compared with an empty list rather than tested for emptiness, so that a failure prints
        // the entries.
        EXPECT_EQ(reader.stale(), std::vector<std::string>{}) << c.name;
    }
}

TEST(CanvasAccessibility, FocusMovesFromTileToTile) {
    Fixture f;
    QAccessibleInterface* canvas = QAccessible::queryAccessibleInterface(f.canvas);
    QAccessibleInterface* builtin = f.canvas->tileAccessible(builtinRef);
    QAccessibleInterface* external = f.canvas->tileAccessible(externalRef);
    // Starting in the field before the canvas, the first Tab enters at the built-in tile. The
    // second moves on to the external tile while the canvas keeps the widget focus.
    f.before->setFocus();
    EXPECT_FALSE(builtin->state().focused);
    f.type(Qt::Key_Tab);
    EXPECT_EQ(canvas->focusChild(), builtin);
    EXPECT_TRUE(builtin->state().focused);
    f.type(Qt::Key_Tab);
    EXPECT_EQ(canvas->focusChild(), external);
    EXPECT_FALSE(builtin->state().focused);
    EXPECT_TRUE(external->state().focused);
    EXPECT_TRUE(external->state().selected);
    // Leaving the canvas ends the focused state of the tile but not its selection, so the two
    // states must be tracked apart.
    f.after->setFocus();
    EXPECT_FALSE(external->state().focused);
    EXPECT_TRUE(external->state().selected);
}

TEST(CanvasAccessibility, ATileElementGoesWithItsDisplayAndTheCanvas) {
    Fixture f;
    QAccessibleInterface* canvas = QAccessible::queryAccessibleInterface(f.canvas);
    const int children = canvas->childCount();
    // Ids are kept instead of pointers because the elements are destroyed below. Looking up an id
    // then gives null, where a kept pointer would dangle.
    const auto external = QAccessible::uniqueId(f.canvas->tileAccessible(externalRef));
    const auto builtin = QAccessible::uniqueId(f.canvas->tileAccessible(builtinRef));
    // Shows that the id resolves while the display is there, without which the null expected later
    // would prove nothing.
    ASSERT_NE(QAccessible::accessibleInterface(external), nullptr);

    f.canvas->setDisplays({builtinDisplay()});
    EXPECT_EQ(canvas->childCount(), children - 1);
    EXPECT_EQ(QAccessible::accessibleInterface(external), nullptr);
    EXPECT_NE(QAccessible::accessibleInterface(builtin), nullptr);

    // A deleted child leaves its parent's list, so the window will not delete it again. From here
    // on nothing may write to the owner, because its notify callback calls through the canvas
    // pointer.
    delete f.canvas;
    f.canvas = nullptr;
    EXPECT_EQ(QAccessible::accessibleInterface(builtin), nullptr);
}

TEST(ArrangementCanvas, OriginsFarBeyondAnyDesktopNeitherDrawNorHit) {
    CanvasDisplay third = externalDisplay();
    // Tiles are looked up by reference, so the copied display needs one of its own.
    third.ref = DisplayRef::physical("third");
    third.name = "Far";
    // Each origin is finite, but the distance between the outer two, 1e308 − (−1e308), exceeds the
    // largest double of about 1.8e308 and becomes infinite. Bounds and scales derived from it must
    // cope with that.
    Fixture f(
        {builtinDisplay(), externalDisplay(), third},
        CanvasArrangement(
            {{builtinRef, {0, 0}}, {externalRef, {1e308, -1e308}}, {third.ref, {-1e308, 1e308}}},
            builtinRef));
    const QImage image = f.image();
    const QRectF canvas(f.canvas->rect());
    const QColor background = image.pixelColor(3, 300);
    int shown = 0;
    for (const auto& ref : {builtinRef, externalRef, third.ref}) {
        const QRectF place = f.canvas->tileRect(ref);
        QAccessibleInterface* tile = f.canvas->tileAccessible(ref);
        // A tile with a non-finite edge or wholly off the canvas must be absent everywhere: no
        // screen rectangle, marked invisible, and not hit at any of the 40 × 30 sampled points.
        if (!isFinite(place) || !place.intersects(canvas)) {
            EXPECT_TRUE(tile->rect().isEmpty()) << ref.textForm();
            EXPECT_TRUE(tile->state().invisible) << ref.textForm();
            for (int x = 0; x < 800; x += 20) {
                for (int y = 0; y < 600; y += 20) {
                    ASSERT_NE(f.canvas->tileAt(QPointF(x, y)), ref);
                }
            }
            continue;
        }
        ++shown;
        // Clipped to the canvas first, since only part of the tile may show, then drawn in by 12
        // so that the sampled pixel lies past the border.
        const QRectF inside = place.intersected(canvas).adjusted(12, 12, -12, -12);
        EXPECT_NE(image.pixelColor(inside.topLeft().toPoint()), background) << ref.textForm();
        EXPECT_FALSE(tile->rect().isEmpty()) << ref.textForm();
    }
    // Keeps the loop from passing with every tile hidden.
    EXPECT_GE(shown, 1);
    const QRectF builtin = f.canvas->tileRect(builtinRef);
    ASSERT_TRUE(builtin.intersects(canvas));

    // Every input on such a canvas stays well defined.
    for (int x = 0; x < 800; x += 50) {
        f.moveTo({x, 350}, Qt::NoButton);
    }
    // Starts the keyboard part from the first field. Tab and arrow keys go to whatever has focus
    // at the time, while the menu event is sent to the canvas itself.
    f.before->setFocus();
    for (int i = 0; i < 4; ++i) {
        f.type(Qt::Key_Tab);
        f.type(Qt::Key_Right);
        QContextMenuEvent menu(QContextMenuEvent::Keyboard, QPoint(), QPoint());
        QApplication::sendEvent(f.canvas, &menu);
        // A menu may not have opened. One that did is closed, since an open popup takes over
        // keyboard and mouse input.
        if (f.canvas->contextMenu()) {
            f.canvas->contextMenu()->close();
        }
    }
    // A point 20 inside the visible part of the built-in tile, so that the press lands on the tile
    // even if most of it is off the canvas.
    const QPoint grip = builtin.intersected(canvas).adjusted(20, 20, -20, -20).topLeft().toPoint();
    f.press(grip);
    f.moveTo(grip + QPoint(30, 30));
    f.moveTo(grip + QPoint(60, 10));
    f.release(grip + QPoint(60, 10));
    // A new size followed by a grab makes the canvas lay out and paint the same extreme origins
    // once more.
    f.canvas->resize(640, 480);
    (void)f.image();
    // Proves that the keys or the drag did reach the owner, so the input above was not simply
    // ignored.
    EXPECT_FALSE(f.owner.writes.empty());
}
