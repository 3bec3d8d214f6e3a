/*
 * Drives the canvas model the way a view does and checks what it shows, what it counts as an edit
 * and what it would store. An edit raises the revision; the harness answers by asking for the
 * written arrangement, keeping it as the bound value and feeding it back through synchronize. That
 * echo must change nothing, whereas a foreign arrangement or display list rebuilds the scene.
 * Scene, history, selection, drag state and transform live in the model, so the cases follow how
 * one kind of call affects the others. Drags take view points, origins are canvas points, and the
 * scale of the fitted transform lies between them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <utility>

#include "CanvasTestSupport.hpp"
#include "FeatureCanvas/CanvasModel.hpp"
#include "FeatureCanvas/Engine/CanvasLayoutEngine.hpp"

using namespace norvane::FeatureCanvas;
using namespace norvane::CoreTypes;
using norvane::FeatureCanvas::testing::ref;
using Axis = SnapGuide::Axis;

namespace norvane::FeatureCanvas {

// GoogleTest finds this by argument-dependent lookup, so it has to stand in the namespace of
// SnapGuide. It makes a failed guide comparison readable.
void PrintTo(const SnapGuide& guide, std::ostream* out) {
    *out << (guide.axis == SnapGuide::Axis::vertical ? "vertical x " : "horizontal y ")
         << guide.position << " (" << guide.extent.lower << "…" << guide.extent.upper << ")";
}

}  // namespace norvane::FeatureCanvas

namespace {

// Pixels equal points here, so the sizes in the cases are canvas points throughout.
CanvasDisplay display(const std::string& id, double w = 1000, double h = 500) {
    CanvasDisplay d;
    d.ref = ref(id);
    d.name = id;
    d.pointSize = {w, h};
    d.pixelSize = {w, h};
    return d;
}

/// A model inside the view's write-back loop: every counted edit writes
/// `writtenArrangement` into the bound value, which comes straight back
/// through `synchronize`, as the canvas view does.
struct Canvas {
    std::vector<CanvasDisplay> displays;
    CanvasArrangement bound;
    CanvasModel model;
    // Counts the edits that reached the bound value. Observing does not fire for the present
    // value, so this stays 0 until the first edit.
    int writes = 0;
    Connection loop;

    Canvas(std::vector<CanvasDisplay> shown, CanvasArrangement arrangement,
           Size viewport = {800, 600})
        : displays(std::move(shown)), bound(std::move(arrangement)) {
        // The callback holds this, so a Canvas must stay at the address where it was built. The
        // helpers return it as an unnamed value, which is built in place rather than moved.
        loop = model.revision.observe([this](const std::int64_t&) {
            // The old bound value goes in because it also holds places of displays that have no
            // tile. The result must be stored before synchronize runs, or the model would be
            // handed the arrangement from before the edit and rebuild from it.
            bound = model.writtenArrangement(bound);
            ++writes;
            model.synchronize(displays, bound);
        });
        model.synchronize(displays, bound);
        model.setViewport(viewport);
    }

    // The id needs a tile in the scene: tile() gives a null pointer for a reference it does not
    // know.
    [[nodiscard]] Point origin(const std::string& id) const {
        return model.scene().tile(ref(id))->origin;
    }
    // One complete drag. The translation is in view points and counts from where the drag began.
    void dragBy(const std::string& id, Size translation) {
        model.beginDrag(ref(id));
        model.drag(ref(id), translation);
        model.endDrag();
    }
    /// Undoes everything; how many steps that took.
    int undoAll() {
        int steps = 0;
        while (model.canUndo()) {
            model.undo();
            ++steps;
        }
        return steps;
    }
};

/// A, B, C side by side, A main.
Canvas threeInARow() {
    return Canvas(
        {display("A"), display("B"), display("C")},
        CanvasArrangement({{ref("A"), {0, 0}}, {ref("B"), {1000, 0}}, {ref("C"), {2000, 0}}},
                          ref("A")));
}

}  // namespace

TEST(CanvasUndoStack, RecordsUndoesAndTrims) {
    // Starts with an empty past and future and room for three entries.
    CanvasUndoStack<int> stack{{}, {}, 3};
    stack.record(1);
    stack.record(2);
    // Undo takes the current value, 5, puts it on the future and hands back the newest past entry.
    // One entry, 1, is left in the past, which is why recording 1 next adds nothing.
    EXPECT_EQ(stack.undo(5), 2);
    EXPECT_EQ(stack.future, std::vector<int>{5});
    // The newest entry again: nothing added, but nothing left to redo.
    stack.record(1);
    EXPECT_EQ(stack.past, std::vector<int>{1});
    EXPECT_TRUE(stack.future.empty());

    // The past would be 1, 2, 3, 4, 5; the oldest entries go first until three are left.
    for (int v : {2, 3, 4, 5}) {
        stack.record(v);
    }
    EXPECT_EQ(stack.past, (std::vector<int>{3, 4, 5}));
    EXPECT_EQ(stack.undo(9), 5);
    // Redo mirrors undo: it returns the 9 that undo was given and puts 5 back on the past, so the
    // pair leaves the past as it was.
    EXPECT_EQ(stack.redo(5), 9);
    EXPECT_EQ(stack.past, (std::vector<int>{3, 4, 5}));
    EXPECT_EQ(stack.redo(0), std::nullopt);
    stack.clear();
    EXPECT_EQ(stack.undo(0), std::nullopt);
    // Clearing empties the entries but must keep the limit.
    EXPECT_EQ(stack.limit, 3u);
}

TEST(CanvasModel, StartsEmptyAndUnscaled) {
    CanvasModel model;
    EXPECT_EQ(model.scene(), CanvasScene::empty());
    EXPECT_EQ(model.transform(), (CanvasTransform{1, {0, 0}}));
    EXPECT_EQ(model.revision(), 0);
    EXPECT_FALSE(model.canUndo() || model.canRedo() || model.isDragging());
    // Without a selection a nudge has no target, and undo has no entry; neither may count as an
    // edit.
    model.nudge(CanvasDirection::left, false);
    model.undo();
    EXPECT_EQ(model.revision(), 0);
}

// Successive nudges of one display share a single undo step. Any select call ends the run, even
// one that names the display already selected, which is why the third case makes two steps out of
// two nudges.
TEST(CanvasModel, NudgeRunsMakeUndoSteps) {
    enum Step { a, b, selectA };
    const struct {
        const char* name;
        std::vector<Step> steps;
        int undoSteps;
    } cases[] = {
        {"five nudges of one display", {a, a, a, a, a}, 1},
        {"A, B, A", {a, b, a}, 3},
        {"nudge, select the same, nudge", {a, selectA, a}, 2},
    };
    for (const auto& c : cases) {
        auto canvas = threeInARow();
        for (const Step step : c.steps) {
            if (step == selectA) {
                canvas.model.select(ref("A"));
                continue;
            }
            const auto target = ref(step == a ? "A" : "B");
            // Selecting on every step would cut each run and turn the five nudges into five steps.
            if (canvas.model.selection() != target) {
                canvas.model.select(target);
            }
            canvas.model.nudge(CanvasDirection::down, false);
        }
        EXPECT_EQ(canvas.undoAll(), c.undoSteps) << c.name;
    }
}

TEST(CanvasModel, UndoRestoresARunAndRedoReplaysIt) {
    auto canvas = threeInARow();
    canvas.model.select(ref("B"));
    for (int i = 0; i < 5; ++i) {
        // The second argument chooses the large step of 100 over the small one of 10. It is true
        // for i = 0, 2 and 4, so B moves 3 × 100 + 2 × 10 = 320.
        canvas.model.nudge(CanvasDirection::right, i % 2 == 0);
    }
    EXPECT_EQ(canvas.origin("B"), (Point{1000 + 3 * 100 + 2 * 10, 0}));
    // The run is one undo step but five edits: each nudge is counted and written at once.
    EXPECT_EQ(canvas.model.revision(), 5);
    EXPECT_EQ(canvas.writes, 5);

    canvas.model.undo();
    EXPECT_EQ(canvas.origin("B"), (Point{1000, 0}));
    EXPECT_FALSE(canvas.model.canUndo());
    EXPECT_TRUE(canvas.model.canRedo());
    canvas.model.redo();
    EXPECT_EQ(canvas.origin("B"), (Point{1320, 0}));
    EXPECT_EQ(canvas.bound.origins.at(ref("B")), (Point{1320, 0}));
    // Five nudges, one undo and one redo: restoring a state has to be written back too, so it
    // counts as well.
    EXPECT_EQ(canvas.model.revision(), 7);

    // A change after an undo ends what could be redone.
    canvas.model.undo();
    canvas.model.select(ref("C"));
    canvas.model.nudge(CanvasDirection::up, false);
    EXPECT_FALSE(canvas.model.canRedo());
    EXPECT_EQ(canvas.model.selection(), ref("C"));
}

TEST(CanvasModel, KeepsTheNewestHundredEdits) {
    auto canvas = threeInARow();
    for (int i = 0; i < 101; ++i) {
        // Alternating the selection keeps the nudges from joining into runs, so the loop makes 101
        // separate steps, one more than the history holds.
        canvas.model.select(ref(i % 2 == 0 ? "B" : "C"));
        canvas.model.nudge(CanvasDirection::down, false);
    }
    // The step dropped is the oldest, the state before the first nudge of B, so that state can no
    // longer be reached.
    EXPECT_EQ(canvas.undoAll(), 100);
    // The first edit stays: B was nudged once before the oldest kept step.
    EXPECT_EQ(canvas.origin("B"), (Point{1000, 10}));
    EXPECT_EQ(canvas.origin("C"), (Point{2000, 0}));
}

TEST(CanvasModel, SetMainAndItsUndo) {
    auto canvas = threeInARow();
    // A is already main, so there is nothing to write or to undo.
    canvas.model.setMain(ref("A"));
    EXPECT_EQ(canvas.model.revision(), 0);
    EXPECT_FALSE(canvas.model.canUndo());

    canvas.model.select(ref("C"));
    canvas.model.nudge(CanvasDirection::down, false);
    const CanvasScene before = canvas.model.scene();
    canvas.model.setMain(ref("B"));
    // B's (1000, 0) is subtracted from every tile; C, nudged to (2000, 10), ends at (1000, 10).
    EXPECT_EQ(canvas.bound,
              CanvasArrangement(
                  {{ref("A"), {-1000, 0}}, {ref("B"), {0, 0}}, {ref("C"), {1000, 10}}}, ref("B")));
    EXPECT_EQ(canvas.model.selection(), ref("C"));

    canvas.model.undo();
    // Undo brings back the whole scene, origins and main mark together, not just the former main
    // display.
    EXPECT_EQ(canvas.model.scene(), before);
    EXPECT_EQ(canvas.bound.mainDisplay, ref("A"));
    EXPECT_EQ(canvas.bound.origins.at(ref("C")), (Point{2000, 10}));
}

// A stored arrangement holds places against the main display, which it
// puts at (0, 0). A display alone on the canvas has nothing to be placed
// against: moving it is no edit, and it stays where it is stored.
TEST(CanvasModel, ADisplayAloneStaysWhereItIsStored) {
    Canvas canvas({display("A")}, CanvasArrangement({{ref("A"), {0, 0}}}, ref("A")));
    canvas.model.select(ref("A"));
    canvas.model.nudge(CanvasDirection::left, false);
    canvas.model.nudge(CanvasDirection::down, true);
    // The last drag goes through the same rule as the nudges: on release the tile returns to its
    // stored place.
    canvas.dragBy("A", {-120, 75});
    EXPECT_EQ(canvas.origin("A"), (Point{0, 0}));
    EXPECT_EQ(canvas.model.revision(), 0);
    EXPECT_EQ(canvas.writes, 0);
    EXPECT_FALSE(canvas.model.canUndo());
    EXPECT_EQ(canvas.bound.origins.at(ref("A")), (Point{0, 0}));
}

// After every edit each tile lies where the write put its display, the main
// display included, also when the stored main display was not at (0, 0).
TEST(CanvasModel, AfterAnEditTheSceneHoldsThePlacesWritten) {
    // Main display A is stored at (-1000, 0). A write measures from A, so it stores A at (0, 0), B
    // at (1000, 0) and C at (2000, 0), and the tiles have to move by the same amount.
    const auto mainAside = [] {
        return Canvas(
            {display("A"), display("B"), display("C")},
            CanvasArrangement({{ref("A"), {-1000, 0}}, {ref("B"), {0, 0}}, {ref("C"), {1000, 0}}},
                              ref("A")));
    };
    const struct {
        const char* name;
        std::function<Canvas()> make;
        std::function<void(Canvas&)> edit;
    } cases[] = {
        {"the main display nudged", threeInARow,
         [](Canvas& c) {
             c.model.select(ref("A"));
             c.model.nudge(CanvasDirection::left, false);
             c.model.nudge(CanvasDirection::up, true);
         }},
        {"the main display dragged", threeInARow,
         [](Canvas& c) {
             c.dragBy("A", {0, 120});
         }},
        {"another display nudged, the stored main off the origin", mainAside,
         [](Canvas& c) {
             c.model.select(ref("C"));
             c.model.nudge(CanvasDirection::down, false);
         }},
        {"another main display", mainAside, [](Canvas& c) { c.model.setMain(ref("C")); }},
        {"a nudge of the main display undone", mainAside,
         [](Canvas& c) {
             c.model.select(ref("A"));
             c.model.nudge(CanvasDirection::right, true);
             c.model.undo();
         }},
    };
    for (const auto& c : cases) {
        Canvas canvas = c.make();
        c.edit(canvas);
        // Without a write the bound value would still be the stored one and could match the
        // untouched tiles, proving nothing.
        ASSERT_GT(canvas.writes, 0) << c.name;
        for (const auto& tile : canvas.model.scene().tiles) {
            const Point at = tile.origin;
            const Point written = canvas.bound.origins.at(tile.display.ref);
            // The scene keeps fractions and the write holds whole points, so the tile is rounded
            // first. Adding 0.0 turns a negative zero into a plain one.
            EXPECT_EQ(std::pair(std::round(at.x) + 0.0, std::round(at.y) + 0.0),
                      std::pair(written.x, written.y))
                << c.name << ": " << tile.display.name;
        }
    }
}

TEST(CanvasModel, FitWaitsForTheEndOfADrag) {
    auto canvas = threeInARow();
    const CanvasTransform fitted = canvas.model.transform();
    canvas.model.beginDrag(ref("C"));
    canvas.model.drag(ref("C"), {0, 200});
    // A translation is turned into canvas points through the scale, so a new transform in the
    // middle of a drag would make the tile jump under the pointer. Both requests are held back
    // until the drag ends.
    canvas.model.fit();
    canvas.model.setViewport({400, 300});
    EXPECT_EQ(canvas.model.transform(), fitted);
    canvas.model.endDrag();
    // The fit made at the end uses the viewport set during the drag, and the bounds with C at its
    // new place.
    EXPECT_EQ(canvas.model.transform(),
              CanvasLayoutEngine::fitTransform(canvas.model.scene().bounds(), {400, 300},
                                               CanvasModel::fitPadding));
    // One drag is one edit, however many moves it had, and fitting is none.
    EXPECT_EQ(canvas.model.revision(), 1);
}

TEST(CanvasModel, SynchronizeRebuildsButNeverCounts) {
    auto canvas = threeInARow();
    canvas.model.select(ref("B"));
    canvas.model.nudge(CanvasDirection::down, false);
    canvas.model.undo();
    EXPECT_TRUE(canvas.model.canRedo());

    // The canvas's own write again: nothing changes, the run goes on.
    canvas.model.nudge(CanvasDirection::down, false);
    // The loop has already fed this value back after the nudge; handing it in once more must not
    // end the run either.
    canvas.model.synchronize(canvas.displays, canvas.bound);
    canvas.model.nudge(CanvasDirection::down, false);
    // Nudge, undo and two more nudges make four; none of the synchronize calls adds to it.
    EXPECT_EQ(canvas.model.revision(), 4);

    // A new arrangement of the same displays: rebuilt and refitted, the
    // history and selection kept, the run ended.
    canvas.model.synchronize(
        canvas.displays,
        CanvasArrangement({{ref("A"), {0, 0}}, {ref("B"), {0, 500}}, {ref("C"), {1000, 0}}},
                          ref("A")));
    EXPECT_EQ(canvas.origin("B"), (Point{0, 500}));
    EXPECT_EQ(canvas.model.selection(), ref("B"));
    EXPECT_TRUE(canvas.model.canUndo());
    canvas.model.nudge(CanvasDirection::down, false);
    EXPECT_EQ(canvas.model.revision(), 5);
    // One step is the pair of nudges around the echo, the other the nudge after the rebuild. Had
    // the rebuild not ended the run there would be one step, and had the echo ended it, three.
    EXPECT_EQ(canvas.undoAll(), 2);

    // A new display list forgets both histories; the selection stays only
    // while its display does.
    canvas.model.redo();
    EXPECT_TRUE(canvas.model.canUndo() && canvas.model.canRedo());
    const auto revision = canvas.model.revision();
    canvas.displays = {display("A"), display("B"), display("D")};
    canvas.model.synchronize(canvas.displays, canvas.bound);
    EXPECT_FALSE(canvas.model.canUndo() || canvas.model.canRedo());
    EXPECT_EQ(canvas.model.selection(), ref("B"));
    EXPECT_EQ(canvas.model.revision(), revision);
    // A run of nudges cut by a new display list: the nudge after it is an
    // edit of its own, and can be undone.
    canvas.model.nudge(CanvasDirection::left, false);
    canvas.displays = {display("A"), display("B")};
    canvas.model.synchronize(canvas.displays, canvas.bound);
    // The new list has emptied the history. If the run were still open, the next nudge would join
    // a step that no longer exists and record nothing.
    ASSERT_FALSE(canvas.model.canUndo());
    canvas.model.nudge(CanvasDirection::left, false);
    EXPECT_TRUE(canvas.model.canUndo());

    // B, the selected display, is gone from the list, so the selection goes with it.
    canvas.displays = {display("A"), display("D")};
    canvas.model.synchronize(canvas.displays, canvas.bound);
    EXPECT_EQ(canvas.model.selection(), std::nullopt);
    EXPECT_EQ(canvas.model.transform(),
              CanvasLayoutEngine::fitTransform(canvas.model.scene().bounds(), {800, 600},
                                               CanvasModel::fitPadding));
}

// A and B are 1000 × 500 side by side; in 1064 × 600 the scale is 0.5, so
// 8 view points of snapping are 16 canvas points.
TEST(CanvasModel, DragsInViewPointsAndSnaps) {
    // Padding leaves 1064 - 64 = 1000 view points for 2000 canvas points, hence the scale 0.5. The
    // height would allow more, (600 - 64) / 500.
    Canvas canvas({display("A"), display("B")},
                  CanvasArrangement({{ref("A"), {0, 0}}, {ref("B"), {1000, 0}}}, ref("A")),
                  {1064, 600});
    ASSERT_EQ(canvas.model.transform().scale, 0.5);
    // Top and bottom edges stay aligned with A's, over both frames.
    const auto rows = [](double right) {
        return std::vector<SnapGuide>{{Axis::horizontal, 0, {0, right}},
                                      {Axis::horizontal, 500, {0, right}}};
    };
    auto snappedBack = rows(2000);
    // The vertical line marks A's right edge against B's left one. It goes to the front because
    // the guides are compared in order, vertical before horizontal.
    snappedBack.insert(snappedBack.begin(), SnapGuide{Axis::vertical, 1000, {0, 500}});
    // Translations count from the start of the drag, not from the previous step. -7 means 14
    // canvas points to 986, within 16 of A's edge, so B returns to 1000. -10 means 980, which is
    // 20 away, so it stays there; adding the steps up would give 966. The horizontal guides end at
    // B's right edge, 980 + 1000 = 1980.
    const struct {
        Size translation;
        Point origin;
        std::vector<SnapGuide> guides;
    } steps[] = {
        {{-7, 0}, {1000, 0}, snappedBack},
        {{-10, 0}, {980, 0}, rows(1980)},
        {{3, 0}, {1000, 0}, snappedBack},
        {{-100, 0}, {800, 0}, rows(1800)},
    };
    canvas.model.beginDrag(ref("B"));
    EXPECT_TRUE(canvas.model.isDragging());
    EXPECT_EQ(canvas.model.selection(), ref("B"));
    for (const auto& step : steps) {
        canvas.model.drag(ref("B"), step.translation);
        EXPECT_EQ(canvas.origin("B"), step.origin) << step.translation.width;
        EXPECT_EQ(canvas.model.guides(), step.guides) << step.translation.width;
    }
    // The last move snaps B back to where the drag began, so releasing it is no edit and leaves no
    // undo step.
    canvas.model.drag(ref("B"), {3, 0});
    canvas.model.endDrag();
    EXPECT_FALSE(canvas.model.isDragging());
    EXPECT_TRUE(canvas.model.guides().empty());
    EXPECT_EQ(canvas.model.revision(), 0);
    EXPECT_FALSE(canvas.model.canUndo());
    // Once the drag has ended, a late move has no effect until the next beginDrag.
    canvas.model.drag(ref("B"), {-100, 0});
    EXPECT_EQ(canvas.origin("B"), (Point{1000, 0}));
}

TEST(CanvasModel, ARebuiltSceneEndsADragWithoutRecordingIt) {
    const CanvasArrangement stored({{ref("A"), {0, 0}}, {ref("B"), {1000, 0}}}, ref("A"));
    const struct {
        const char* name;
        std::vector<CanvasDisplay> displays;
        CanvasArrangement arrangement;
    } rebuilds[] = {
        {"a display plugged in", {display("A"), display("B"), display("C")}, stored},
        {"a new arrangement",
         {display("A"), display("B")},
         CanvasArrangement({{ref("A"), {0, 0}}, {ref("B"), {0, 500}}}, ref("A"))},
    };
    for (const auto& rebuild : rebuilds) {
        Canvas canvas({display("A"), display("B")}, stored);
        canvas.model.beginDrag(ref("B"));
        canvas.model.drag(ref("B"), {0, 300});
        // B still shares the line x = 1000 with A, so guides are showing; otherwise finding none
        // after the rebuild would prove nothing.
        ASSERT_FALSE(canvas.model.guides().empty()) << rebuild.name;

        // The harness needs the new list as well: a write made by mistake would then come back
        // with the displays the model was given.
        canvas.displays = rebuild.displays;
        canvas.model.synchronize(rebuild.displays, rebuild.arrangement);
        EXPECT_FALSE(canvas.model.isDragging()) << rebuild.name;
        EXPECT_TRUE(canvas.model.guides().empty()) << rebuild.name;
        // The pointer may still be down when the scene is rebuilt. The rest of that gesture, a
        // move and a release, must neither shift the new scene nor count as an edit.
        const CanvasScene rebuilt = canvas.model.scene();
        canvas.model.drag(ref("B"), {0, 600});
        canvas.model.endDrag();
        EXPECT_EQ(canvas.model.scene(), rebuilt) << rebuild.name;
        EXPECT_EQ(canvas.model.revision(), 0) << rebuild.name;
        EXPECT_FALSE(canvas.model.canUndo()) << rebuild.name;
        EXPECT_EQ(canvas.writes, 0) << rebuild.name;
    }
}

// The editor hands one canvas the arrangement of one group after another;
// nothing done to the first may be undone into the second.
TEST(CanvasModel, ANewHistoryLeavesNothingOfTheOldOne) {
    auto canvas = threeInARow();
    canvas.model.select(ref("B"));
    canvas.model.nudge(CanvasDirection::down, false);
    canvas.model.select(ref("C"));
    canvas.model.nudge(CanvasDirection::down, false);
    // Undoing C's nudge leaves B's step in the past and C's in the future, so both halves of the
    // history have something to lose.
    canvas.model.undo();
    ASSERT_TRUE(canvas.model.canUndo() && canvas.model.canRedo());
    // A drag under way when the owner changes was never written: it goes.
    canvas.model.beginDrag(ref("A"));
    canvas.model.drag(ref("A"), {0, 300});
    const auto revision = canvas.model.revision();
    const CanvasArrangement bound = canvas.bound;

    canvas.model.startNewHistory();
    EXPECT_FALSE(canvas.model.canUndo() || canvas.model.canRedo());
    EXPECT_FALSE(canvas.model.isDragging());
    // Dropping the drag also puts A back to where it stood before beginDrag, since that move was
    // in no written arrangement.
    EXPECT_EQ(canvas.origin("A"), (Point{0, 0}));
    // Release, undo and redo now find neither a drag nor an entry, so the revision and the bound
    // value stay as they were.
    canvas.model.endDrag();
    canvas.model.undo();
    canvas.model.redo();
    EXPECT_EQ(canvas.model.revision(), revision);
    EXPECT_EQ(canvas.bound, bound);

    // The selection stays, but its run of nudges does not: the next nudge
    // is a step of its own, the only one to undo.
    canvas.model.select(ref("B"));
    canvas.model.nudge(CanvasDirection::right, false);
    canvas.model.startNewHistory();
    canvas.model.nudge(CanvasDirection::right, false);
    EXPECT_EQ(canvas.undoAll(), 1);
    // B had gone down by 10 at the start and then right by 10 twice. The only step left is the
    // second move to the right, so undo stops at (1010, 10) instead of going back to (1000, 10).
    EXPECT_EQ(canvas.origin("B"), (Point{1010, 10}));
}

// A hand-edited file can hold any finite origin; the canvas takes one beyond
// ±1e7 as absent and must never write what it cannot use, nor infinity.
TEST(CanvasModel, UnusableStoredOriginsNeverMoveOrOverflowTheWrittenOnes) {
    const struct {
        const char* name;
        Point main, away;
    } cases[] = {
        {"main far out", {2e7, 0}, {-1000, 0}},
        {"main and away at opposite extremes", {-1.7e308, 0}, {1.7e308, 0}},
        {"main at the far end of usable", {1e7, 0}, {-1000, 0}},
    };
    for (const auto& c : cases) {
        Canvas canvas(
            {display("A"), display("B")},
            CanvasArrangement({{ref("A"), c.main}, {ref("B"), {1000, 0}}, {ref("P"), c.away}},
                              ref("A")));
        canvas.model.select(ref("B"));
        canvas.model.nudge(CanvasDirection::right, false);
        // With A at -1.7e308 and P at 1.7e308, measuring P from A would be 3.4e308, more than a
        // double can hold.
        for (const auto& [r, origin] : canvas.bound.origins) {
            EXPECT_TRUE(std::isfinite(origin.x) && std::isfinite(origin.y)) << c.name;
        }
        // The main display's origin is subtracted only if it is usable. With 1e7, just within the
        // limit, P becomes -1000 - 1e7 and B 1010 - 1e7. With the other two, A is drawn at (0, 0),
        // so P keeps its stored place and B goes from 1000 to 1010.
        const bool usable = CanvasLayoutEngine::isUsableOrigin(c.main);
        const Point away = usable ? Point{c.away.x - c.main.x, c.away.y - c.main.y} : c.away;
        EXPECT_EQ(canvas.bound.origins.at(ref("P")), away) << c.name;
        const Point b = usable ? Point{1010 - c.main.x, 0} : Point{1010, 0};
        EXPECT_EQ(canvas.bound.origins.at(ref("B")), b) << c.name;
    }
}

// B's stored origin is far out, so B is drawn at (0, 0), over A. An edit of
// another display must not store B there; moving B itself does.
TEST(CanvasModel, ATileStandingInForAnUnusableOriginKeepsItUntilMoved) {
    // Well beyond the 1e7 up to which an origin is used, yet finite, so it can be stored and given
    // back exactly.
    constexpr double far = 2147483648;
    const auto make = [] {
        return Canvas(
            {display("A", 1920, 1080), display("B", 1920, 1080), display("C")},
            CanvasArrangement({{ref("A"), {0, 0}}, {ref("B"), {far, 0}}, {ref("C"), {1920, 0}}},
                              ref("A")));
    };
    {
        auto canvas = make();
        ASSERT_EQ(canvas.origin("B"), (Point{0, 0}));
        canvas.model.select(ref("C"));
        canvas.model.nudge(CanvasDirection::right, false);
        // C is the display that moved. Writing B's drawn (0, 0) would put it on top of A in the
        // stored arrangement.
        EXPECT_EQ(canvas.bound.origins.at(ref("B")), (Point{far, 0}));
        EXPECT_EQ(canvas.bound.origins.at(ref("C")), (Point{1930, 0}));
        EXPECT_EQ(canvas.origin("B"), (Point{0, 0})) << "the echo changes nothing";

        // Another main display: B's stored place moves with the others.
        canvas.model.setMain(ref("C"));
        EXPECT_EQ(canvas.bound.origins.at(ref("B")), (Point{far - 1930, 0}));
        EXPECT_EQ(canvas.bound.origins.at(ref("A")), (Point{-1930, 0}));
        canvas.model.undo();
        EXPECT_EQ(canvas.bound.origins.at(ref("B")), (Point{far, 0}));

        canvas.model.select(ref("B"));
        canvas.model.nudge(CanvasDirection::down, true);
        // Moving B itself makes its drawn place the real one: the large step goes from (0, 0) to
        // (0, 100), and the far origin is replaced.
        EXPECT_EQ(canvas.bound.origins.at(ref("B")), (Point{0, 100}));
        canvas.model.undo();
        // The scene before the nudge showed B at (0, 0), so the tiles alone cannot tell undo what
        // to write. The stored place has to be restored along with them.
        EXPECT_EQ(canvas.bound.origins.at(ref("B")), (Point{far, 0}));
        canvas.model.redo();
        EXPECT_EQ(canvas.bound.origins.at(ref("B")), (Point{0, 100}));
    }
    {
        auto canvas = make();
        // Multiplying by the scale turns 1080 canvas points into view points, so B lands with its
        // top on A's bottom edge.
        canvas.dragBy("B", {0, 1080 * canvas.model.transform().scale});
        EXPECT_EQ(canvas.bound.origins.at(ref("B")), (Point{0, 1080}));
        canvas.model.undo();
        EXPECT_EQ(canvas.bound.origins.at(ref("B")), (Point{far, 0}));
    }
}

TEST(CanvasModel, EditsWaitWhileDragging) {
    auto canvas = threeInARow();
    canvas.model.select(ref("A"));
    canvas.model.nudge(CanvasDirection::up, false);
    canvas.model.select(ref("C"));
    canvas.model.nudge(CanvasDirection::up, false);
    canvas.model.undo();
    // Undo and redo must both have an entry here, or ignoring them during the drag below would
    // prove nothing.
    ASSERT_TRUE(canvas.model.canUndo() && canvas.model.canRedo());

    canvas.model.beginDrag(ref("B"));
    canvas.model.drag(ref("B"), {0, 40});
    const CanvasScene dragged = canvas.model.scene();
    const auto revision = canvas.model.revision();
    canvas.model.undo();
    canvas.model.redo();
    // beginDrag selected B, so this nudge would otherwise move the very tile being dragged.
    canvas.model.nudge(CanvasDirection::left, true);
    canvas.model.setMain(ref("C"));
    EXPECT_EQ(canvas.model.scene(), dragged);
    EXPECT_EQ(canvas.model.revision(), revision);
    canvas.model.endDrag();
    // Only the release counts, once. As a new edit it also ends what could be redone before the
    // drag.
    EXPECT_EQ(canvas.model.revision(), revision + 1);
    EXPECT_FALSE(canvas.model.canRedo());
}

// V1 and V2 are on the canvas; P, a physical display that is not connected,
// has only its stored place.
TEST(CanvasModel, KeepsTheStoredPlacesOfDisplaysNotShown) {
    const auto v1 = display("V1", 1920, 1080);
    const auto v2 = display("V2", 1920, 1080);
    {
        Canvas canvas(
            {v1, v2},
            CanvasArrangement({{ref("V1"), {0, 0}}, {ref("V2"), {1920, 0}}, {ref("P"), {3840, 0}}},
                              ref("V1")));
        // The shift to the new main display applies to stored places without a tile as well: V2's
        // 1920 comes off P's 3840. Leaving P alone would change its distance to the others.
        canvas.model.setMain(ref("V2"));
        EXPECT_EQ(
            canvas.bound,
            CanvasArrangement({{ref("V1"), {-1920, 0}}, {ref("V2"), {0, 0}}, {ref("P"), {1920, 0}}},
                              ref("V2")));
        canvas.model.undo();
        EXPECT_EQ(
            canvas.bound,
            CanvasArrangement({{ref("V1"), {0, 0}}, {ref("V2"), {1920, 0}}, {ref("P"), {3840, 0}}},
                              ref("V1")));
    }
    {
        // The stored main display is away, so V1 is main only on the canvas.
        Canvas canvas(
            {v1, v2},
            CanvasArrangement({{ref("P"), {0, 0}}, {ref("V1"), {1000, 0}}, {ref("V2"), {2920, 0}}},
                              ref("P")));
        canvas.model.select(ref("V2"));
        canvas.model.nudge(CanvasDirection::right, false);
        // The write measures from V1, the main tile on the canvas: 1000 comes off each x, and V2
        // gets its 10, 2920 - 1000 + 10 = 1930. The main display stays P, since the user chose no
        // other.
        EXPECT_EQ(
            canvas.bound,
            CanvasArrangement({{ref("P"), {-1000, 0}}, {ref("V1"), {0, 0}}, {ref("V2"), {1930, 0}}},
                              ref("P")));
        canvas.model.nudge(CanvasDirection::right, false);
        // V1 now stands at (0, 0), so the second write shifts nothing and V2 only gains its 10.
        EXPECT_EQ(canvas.bound.origins.at(ref("V2")), (Point{1940, 0}));
        EXPECT_EQ(canvas.undoAll(), 1);
        // Undo takes back V2's moves but not the measuring from V1: P stays at (-1000, 0), the
        // same distance from V1 as before.
        EXPECT_EQ(canvas.bound.origins.at(ref("P")), (Point{-1000, 0}));
    }
    {
        // A place now covered by a tile is given up; one beside it is kept.
        Canvas canvas({v1, v2}, CanvasArrangement({{ref("V1"), {0, 0}},
                                                   {ref("V2"), {1920, 0}},
                                                   {ref("P"), {0, 1080}},
                                                   {ref("Q"), {1920, 1080}}},
                                                  ref("V1")));
        canvas.model.select(ref("V2"));
        canvas.model.nudge(CanvasDirection::down, true);
        canvas.model.nudge(CanvasDirection::left, true);
        // After both nudges V2 spans x 1820…3740 and y 100…1180, which takes in Q's (1920, 1080).
        // P's (0, 1080) lies on V1's bottom edge, beside that tile and not under it.
        EXPECT_EQ(canvas.bound.origins.count(ref("Q")), 0u);
        EXPECT_EQ(canvas.bound.origins.at(ref("P")), (Point{0, 1080}));
    }
}

// The default machine: the built-in display at (0, 0) and the external one
// to its right.
TEST(CanvasModel, WritesWholePoints) {
    const auto builtin = display("builtin", 1512, 982);
    const auto external = display("external", 1920, 1080);
    Canvas canvas({builtin, external},
                  CanvasArrangement({{ref("builtin"), {0, 0}}, {ref("external"), {1512, 0}}},
                                    ref("builtin")));
    // The bounds are 1512 + 1920 = 3432 wide, so the scale is 736 / 3432, about 0.2145, and 58
    // view points make 270.4565 canvas points.
    canvas.dragBy("external", {58, 0});
    EXPECT_NEAR(canvas.origin("external").x, 1782.4565, 1e-3);
    EXPECT_EQ(canvas.bound.origins.at(ref("external")), (Point{1782, 0}));
    for (int i = 0; i < 27; ++i) {
        // The drag has already selected the external display. 27 steps of 10 take back 270 of the
        // 270.4565 points.
        canvas.model.nudge(CanvasDirection::left, false);
    }
    EXPECT_NEAR(canvas.origin("external").x, 1512.4565, 1e-3);  // the scene is unrounded
    // The fraction must drop out of the written value only: stored as 1512, the display touches
    // the right edge of the built-in one exactly.
    EXPECT_EQ(canvas.bound.origins.at(ref("external")), (Point{1512, 0}));
    // The check runs on a scene built anew from the stored value, as the next reader of it would
    // see it.
    EXPECT_EQ(CanvasLayoutEngine::issue(CanvasLayoutEngine::scene(canvas.displays, canvas.bound)),
              std::nullopt);
    // The drag is one step and the 27 nudges are the other. If feeding back the rounded origins
    // were taken for a new arrangement, every nudge would start a run of its own.
    EXPECT_EQ(canvas.undoAll(), 2);

    // A bare model without the loop: writtenArrangement can be asked for at any time and needs no
    // edit first.
    CanvasModel model;
    model.synchronize({builtin, external},
                      CanvasArrangement({{ref("builtin"), {0, 0}}, {ref("external"), {1512, -0.4}}},
                                        ref("builtin")));
    const Point written = model.writtenArrangement({}).origins.at(ref("external"));
    EXPECT_EQ(written, (Point{1512, 0}));
    // Rounding -0.4 gives a negative zero, which compares equal to 0 above, so only the sign bit
    // shows whether it was cleared before writing.
    EXPECT_FALSE(std::signbit(written.y));
}
