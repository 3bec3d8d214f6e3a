#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "CoreTypes/Geometry.hpp"
#include "CoreTypes/Model/DisplayRef.hpp"
#include "CoreTypes/Support/Observable.hpp"
#include "FeatureCanvas/CanvasDisplay.hpp"
#include "FeatureCanvas/Engine/CanvasDirection.hpp"
#include "FeatureCanvas/Engine/CanvasScene.hpp"
#include "FeatureCanvas/Engine/CanvasUndoStack.hpp"

namespace norvane::FeatureCanvas {

/// The state of one arrangement canvas and every edit made on it: select,
/// drag with snapping, nudge, set the main display, undo, redo and fit.
///
/// The model never writes the arrangement. Each edit it counts raises
/// `revision` once; the view answers by writing
/// `writtenArrangement(stored)` into its binding, and the write comes back
/// through `synchronize`, which recognises it and leaves the canvas as it is.
/// After each edit the scene is moved as a whole so that its main display
/// lies at (0, 0), where the write puts it.
/// Main thread only.
class CanvasModel {
public:
    /// View points kept free around the fitted scene.
    static constexpr double fitPadding = 32;
    /// How close, in view points at any zoom, a dragged edge snaps.
    static constexpr double snapDistance = 8;
    /// Canvas points an arrow key moves a display, and with Shift.
    static constexpr double nudgeDistance = 10;
    static constexpr double coarseNudgeDistance = 100;
    /// Edits that can be undone.
    static constexpr std::size_t historyLimit = 100;

    CanvasModel();
    CanvasModel(const CanvasModel&) = delete;
    CanvasModel& operator=(const CanvasModel&) = delete;

    // MARK: Published state. The views read and observe these; only the
    // model sets them.

    /// The tiles where they are now, never rounded.
    CoreTypes::Property<CanvasScene> scene{CanvasScene::empty()};
    CoreTypes::Property<std::optional<CoreTypes::DisplayRef>> selection;
    /// The guides of the current drag step.
    CoreTypes::Property<std::vector<SnapGuide>> guides;
    CoreTypes::Property<bool> isDragging{false};
    CoreTypes::Property<CanvasTransform> transform;
    /// Raised by one for every edit made on the canvas, never by
    /// `synchronize`.
    CoreTypes::Property<std::int64_t> revision{0};
    CoreTypes::Property<bool> canUndo{false};
    CoreTypes::Property<bool> canRedo{false};

    // MARK: From the view

    /// Takes the display list and the bound arrangement whenever either
    /// changes. A new display list rebuilds the scene and forgets the
    /// history; a new arrangement rebuilds the scene and keeps it; the
    /// canvas's own write changes nothing. A rebuild ends a drag in progress
    /// without recording it.
    void synchronize(const std::vector<CanvasDisplay>& displays,
                     const CanvasArrangement& arrangement);
    /// The view's size in view points; refits.
    void setViewport(CoreTypes::Size viewport);
    /// The arrangement now belongs to another owner (the editor selected
    /// another group): nothing done before can be undone or redone, and a
    /// drag in progress ends as if it never began, and a run of nudges ends.
    /// Call it before handing over the new owner's displays and arrangement.
    void startNewHistory();

    // MARK: Edits

    /// Selects a display (none clears) and ends the run of nudges.
    void select(std::optional<CoreTypes::DisplayRef> ref);
    void beginDrag(const CoreTypes::DisplayRef& ref);
    /// `translation` is the pointer's whole movement since the drag began,
    /// in view points.
    void drag(const CoreTypes::DisplayRef& ref, CoreTypes::Size translation);
    /// One undo step, only when the drag moved something.
    void endDrag();
    /// Moves the selection; a run of nudges of one display is one undo step.
    /// A display alone on the canvas stays: the arrangement keeps it at the
    /// origin, so moving it is no edit. A drag of it ends where it began.
    void nudge(CanvasDirection direction, bool coarse);
    void setMain(const CoreTypes::DisplayRef& ref);
    void undo();
    void redo();
    /// Fits the scene into the viewport; not while dragging.
    void fit();

    // MARK: Write-back

    /// What the view writes after a counted edit, given the value the
    /// binding holds: the scene's arrangement with every origin rounded to a
    /// whole point, plus the stored entries of displays that are not on the
    /// canvas, moved with the main display, so that an edit never erases
    /// where an absent display sits. A tile placed at (0, 0) only because
    /// its stored origin is unusable keeps that origin until it is moved.
    [[nodiscard]] CanvasArrangement writtenArrangement(const CanvasArrangement& stored) const;

private:
    /// What undo and redo restore: the scene, with the stored origins of its
    /// tiles that stand in for an unusable one.
    struct Snapshot {
        CanvasScene scene;
        std::map<CoreTypes::DisplayRef, CoreTypes::Point> standIns;
        bool operator==(const Snapshot&) const = default;
    };

    /// The scene of `arrangement` over the current displays.
    void rebuild(const CanvasArrangement& arrangement);
    /// Ends a drag as if it never happened: no history, no guides.
    void abandonDrag();
    void record(CanvasScene before);
    void applyHistory(Snapshot restored);
    void publishHistory();
    /// Whether `after` places a display elsewhere against the others than
    /// `before` does, which is all that an arrangement keeps.
    [[nodiscard]] static bool movesADisplay(const CanvasScene& before, const CanvasScene& after);
    /// Moves the scene so that the main display lies at (0, 0), as written,
    /// then raises `revision`.
    void countEdit();

    std::vector<CanvasDisplay> displays_;
    /// Tiles shown at (0, 0) in place of a stored origin that is finite but
    /// unusable, with that origin in the scene's coordinates. A tile leaves
    /// once the person moves it.
    std::map<CoreTypes::DisplayRef, CoreTypes::Point> standIns_;
    CanvasUndoStack<Snapshot> history_{{}, {}, historyLimit};
    std::optional<CanvasScene> sceneBeforeDrag_;
    std::optional<CoreTypes::Point> dragAnchor_;
    std::optional<CoreTypes::DisplayRef> nudgeRun_;
    CoreTypes::Size viewport_{};
};

}  // namespace norvane::FeatureCanvas
