#include "FeatureCanvas/CanvasModel.hpp"

#include <algorithm>
#include <cmath>

#include "FeatureCanvas/Engine/CanvasLayoutEngine.hpp"

namespace norvane::FeatureCanvas {

using CoreTypes::DisplayRef;
using CoreTypes::Point;
using CoreTypes::Rect;
using CoreTypes::Size;

namespace {

/// Half away from zero, as the display commit rounds; a negative zero is
/// written as 0, never "-0".
double whole(double value) {
    return std::round(value) + 0.0;
}

Point whole(Point p) {
    return {whole(p.x), whole(p.y)};
}

bool isFinite(Point p) {
    return std::isfinite(p.x) && std::isfinite(p.y);
}

Point minus(Point a, Point b) {
    return {a.x - b.x, a.y - b.y};
}

/// An origin with a positive size certainly overlaps `frame` when it lies
/// on its top or leading edge or inside it.
bool certainlyOverlaps(Point origin, const Rect& frame) {
    return origin.x >= frame.minX() && origin.x < frame.maxX() && origin.y >= frame.minY() &&
           origin.y < frame.maxY();
}

}  // namespace

CanvasModel::CanvasModel() = default;

// MARK: From the view

void CanvasModel::synchronize(const std::vector<CanvasDisplay>& displays,
                              const CanvasArrangement& arrangement) {
    if (displays != displays_) {
        displays_ = displays;
        abandonDrag();
        // The history is gone, so the next nudge must start a step of its
        // own; joining the old run would leave it impossible to undo.
        nudgeRun_.reset();
        rebuild(arrangement);
        history_.clear();
        publishHistory();
        if (selection() && !scene().tile(*selection())) {
            selection.set(std::nullopt);
        }
        fit();
        return;
    }
    if (writtenArrangement(arrangement) == arrangement) {
        return;  // what this canvas wrote itself
    }
    abandonDrag();
    rebuild(arrangement);
    nudgeRun_.reset();
    fit();
}

void CanvasModel::setViewport(Size viewport) {
    viewport_ = viewport;
    fit();
}

void CanvasModel::startNewHistory() {
    const bool wasDragging = sceneBeforeDrag_.has_value();
    if (wasDragging) {
        // The moving tile was never written: it goes back.
        scene.set(*sceneBeforeDrag_);
    }
    abandonDrag();
    // Joining the old run would make the next nudge impossible to undo.
    nudgeRun_.reset();
    history_.clear();
    publishHistory();
    if (wasDragging) {
        fit();
    }
}

// MARK: Edits

void CanvasModel::select(std::optional<DisplayRef> ref) {
    selection.set(std::move(ref));
    nudgeRun_.reset();
}

void CanvasModel::beginDrag(const DisplayRef& ref) {
    const CanvasTile* tile = scene().tile(ref);
    if (!tile) {
        return;
    }
    const Point anchor = tile->origin;
    selection.set(ref);
    nudgeRun_.reset();
    sceneBeforeDrag_ = scene();
    dragAnchor_ = anchor;
    isDragging.set(true);
}

void CanvasModel::drag(const DisplayRef& ref, Size translation) {
    if (!isDragging() || !dragAnchor_ || !scene().tile(ref)) {
        return;
    }
    const double s = transform().scale;
    const Point delta = s > 0 ? Point{translation.width / s, translation.height / s} : Point{};
    const double threshold = s > 0 ? snapDistance / s : snapDistance;
    CanvasScene moved = scene();
    auto tile = std::find_if(moved.tiles.begin(), moved.tiles.end(),
                             [&](const CanvasTile& t) { return t.display.ref == ref; });
    const Rect proposed{{dragAnchor_->x + delta.x, dragAnchor_->y + delta.y},
                        tile->display.pointSize};
    auto outcome = CanvasLayoutEngine::snap(proposed, moved.frames(ref), threshold);
    tile->origin = outcome.origin;
    scene.set(std::move(moved));
    guides.set(std::move(outcome.guides));
}

void CanvasModel::endDrag() {
    isDragging.set(false);
    guides.set({});
    dragAnchor_.reset();
    const bool moved = sceneBeforeDrag_ && movesADisplay(*sceneBeforeDrag_, scene());
    if (sceneBeforeDrag_ && !moved) {
        // A display dragged alone on the canvas goes back where it is kept.
        scene.set(*sceneBeforeDrag_);
    }
    if (moved) {
        const CanvasScene before = std::move(*sceneBeforeDrag_);
        record(before);
        for (const auto& tile : before.tiles) {
            const CanvasTile* now = scene().tile(tile.display.ref);
            if (now && now->origin != tile.origin) {
                standIns_.erase(tile.display.ref);  // placed by the person now
            }
        }
    }
    sceneBeforeDrag_.reset();
    fit();
    if (moved) {
        countEdit();
    }
}

void CanvasModel::nudge(CanvasDirection direction, bool coarse) {
    if (isDragging() || !selection() || !scene().tile(*selection())) {
        return;
    }
    const double distance = coarse ? coarseNudgeDistance : nudgeDistance;
    const Point step = unitStep(direction);
    CanvasScene moved = scene();
    for (auto& t : moved.tiles) {
        if (t.display.ref == *selection()) {
            t.origin = Point{t.origin.x + step.x * distance, t.origin.y + step.y * distance};
            break;
        }
    }
    if (!movesADisplay(scene(), moved)) {
        return;  // alone on the canvas: there is nothing to move it against
    }
    if (nudgeRun_ != selection()) {
        record(scene());
        nudgeRun_ = selection();
    }
    standIns_.erase(*selection());
    scene.set(std::move(moved));
    fit();
    countEdit();
}

void CanvasModel::setMain(const DisplayRef& ref) {
    if (isDragging() || scene().mainRef() == ref || !scene().tile(ref)) {
        return;
    }
    record(scene());
    nudgeRun_.reset();
    // Every tile moves with the new main display; so do the stored origins
    // that tiles stand in for.
    const Point rebase = scene().tile(ref)->origin;
    for (auto& [standIn, origin] : standIns_) {
        origin = minus(origin, rebase);
    }
    scene.set(CanvasLayoutEngine::settingMain(ref, scene()));
    fit();
    countEdit();
}

void CanvasModel::undo() {
    if (isDragging()) {
        return;
    }
    if (auto restored = history_.undo(Snapshot{scene(), standIns_})) {
        applyHistory(std::move(*restored));
    }
}

void CanvasModel::redo() {
    if (isDragging()) {
        return;
    }
    if (auto restored = history_.redo(Snapshot{scene(), standIns_})) {
        applyHistory(std::move(*restored));
    }
}

void CanvasModel::fit() {
    if (isDragging()) {
        return;  // the drawing stays put under the pointer
    }
    transform.set(CanvasLayoutEngine::fitTransform(scene().bounds(), viewport_, fitPadding));
}

// MARK: Write-back

CanvasArrangement CanvasModel::writtenArrangement(const CanvasArrangement& stored) const {
    const CanvasScene& current = scene();
    CanvasArrangement written = CanvasLayoutEngine::arrangement(current);
    const Point anchor = written.mainDisplay ? current.tile(*written.mainDisplay)->origin : Point{};
    for (auto& [ref, origin] : written.origins) {
        // A tile that stands in for an unusable stored origin and was never
        // moved is at (0, 0) only on the canvas; writing that would put it
        // over the main display. Its stored origin is kept instead.
        const auto standIn = standIns_.find(ref);
        if (standIn != standIns_.end() && ref != written.mainDisplay) {
            const Point kept = minus(standIn->second, anchor);
            if (isFinite(kept)) {
                origin = kept;
            }
        }
        origin = whole(origin);
    }
    // Stored points are relative to the stored main display; the written
    // ones to the written main display, wherever it was stored.
    Point shift{};
    if (written.mainDisplay) {
        const auto main = stored.origins.find(*written.mainDisplay);
        // The scene's own rule: an unusable origin placed the main display
        // nowhere, and moving others by it could overflow.
        if (main != stored.origins.end() && CanvasLayoutEngine::isUsableOrigin(main->second)) {
            shift = Point{-main->second.x, -main->second.y};
        }
    }
    std::vector<Rect> frames;
    frames.reserve(current.tiles.size());
    for (const auto& t : current.tiles) {
        frames.push_back(Rect{written.origins.at(t.display.ref), t.display.pointSize});
    }
    for (const auto& [ref, origin] : stored.origins) {
        if (current.tile(ref) || !isFinite(origin)) {
            continue;
        }
        const Point moved = whole(Point{origin.x + shift.x, origin.y + shift.y});
        // Its size is unknown while it is away: only a place that is
        // certain to overlap a tile is given up, and the display is then
        // lined up beside the others when it returns.
        const bool covered = std::any_of(frames.begin(), frames.end(), [&](const Rect& frame) {
            return certainlyOverlaps(moved, frame);
        });
        if (!covered) {
            written.origins.emplace(ref, moved);
        }
    }

    // The first tile is main only because the stored main display is away;
    // setting the first tile as main is no edit, so no choice is undone.
    const bool storedMainAway = stored.mainDisplay && !current.tile(*stored.mainDisplay);
    if (storedMainAway && !current.tiles.empty() &&
        written.mainDisplay == current.tiles.front().display.ref) {
        written.mainDisplay = stored.mainDisplay;
    }
    return written;
}

// MARK: Private

void CanvasModel::rebuild(const CanvasArrangement& arrangement) {
    CanvasScene built = CanvasLayoutEngine::scene(displays_, arrangement);
    standIns_.clear();
    for (const auto& tile : built.tiles) {
        const auto stored = arrangement.origins.find(tile.display.ref);
        if (stored != arrangement.origins.end() && isFinite(stored->second) &&
            !CanvasLayoutEngine::isUsableOrigin(stored->second)) {
            standIns_.emplace(tile.display.ref, stored->second);
        }
    }
    scene.set(std::move(built));
}

void CanvasModel::abandonDrag() {
    isDragging.set(false);
    guides.set({});
    dragAnchor_.reset();
    sceneBeforeDrag_.reset();
}

void CanvasModel::record(CanvasScene before) {
    history_.record(Snapshot{std::move(before), standIns_});
    publishHistory();
}

void CanvasModel::applyHistory(Snapshot restored) {
    publishHistory();
    standIns_ = std::move(restored.standIns);
    scene.set(std::move(restored.scene));
    guides.set({});
    nudgeRun_.reset();
    if (selection() && !scene().tile(*selection())) {
        selection.set(std::nullopt);
    }
    fit();
    countEdit();
}

void CanvasModel::publishHistory() {
    canUndo.set(history_.canUndo());
    canRedo.set(history_.canRedo());
}

bool CanvasModel::movesADisplay(const CanvasScene& before, const CanvasScene& after) {
    return CanvasLayoutEngine::arrangement(before) != CanvasLayoutEngine::arrangement(after);
}

void CanvasModel::countEdit() {
    // What is written puts the main display (or the first) at (0, 0); the
    // scene takes the same places, so that each tile is where, and says
    // what, is stored.
    const CanvasScene& current = scene();
    if (const auto anchor = CanvasLayoutEngine::arrangement(current).mainDisplay) {
        const Point base = current.tile(*anchor)->origin;
        if (base != Point{}) {
            for (auto& [ref, origin] : standIns_) {
                origin = minus(origin, base);
            }
            CanvasScene anchored = current;
            for (auto& t : anchored.tiles) {
                t.origin = minus(t.origin, base);
            }
            scene.set(std::move(anchored));
            fit();
        }
    }
    revision.set(revision() + 1);
}

}  // namespace norvane::FeatureCanvas
