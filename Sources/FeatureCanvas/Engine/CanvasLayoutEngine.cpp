/*
 * Turns a display list and a stored arrangement into positioned tiles and back, fits them into a
 * viewport, snaps a dragged rectangle to its neighbours and judges the result. No state is kept
 * between calls; each function works on its arguments and returns a new value. Snapping runs in
 * stages: both axes are treated apart, each yields candidates within the threshold, the smallest
 * shift wins, and the guides are then drawn from the candidates that agree with that shift.
 * Matching positions and touching edges allow for less than half a point of difference.
 */
#include "FeatureCanvas/Engine/CanvasLayoutEngine.hpp"

#include <algorithm>
#include <cmath>
#include <set>

namespace norvane::FeatureCanvas {

using CoreTypes::DisplayRef;
using CoreTypes::Point;
using CoreTypes::Rect;
using CoreTypes::Size;

// MARK: Scene queries

const CanvasTile* CanvasScene::tile(const DisplayRef& ref) const {
    const auto it = std::find_if(tiles.begin(), tiles.end(),
                                 [&](const CanvasTile& t) { return t.display.ref == ref; });
    // The pointer leads into this scene's own vector, so it holds only while the scene lives and
    // its tiles are not changed.
    return it == tiles.end() ? nullptr : &*it;
}

std::vector<Rect> CanvasScene::frames(const DisplayRef& excluding) const {
    std::vector<Rect> out;
    out.reserve(tiles.size());
    for (const auto& t : tiles) {
        if (t.display.ref != excluding) {
            out.push_back(t.frame());
        }
    }
    return out;
}

std::optional<DisplayRef> CanvasScene::mainRef() const {
    for (const auto& t : tiles) {
        if (t.isMain) {
            return t.display.ref;
        }
    }
    return std::nullopt;
}

Rect CanvasScene::bounds() const {
    if (tiles.empty()) {
        return Rect{};
    }
    // Starting from the first frame rather than from zero keeps the origin out of the result: one
    // tile from x 100 to 200 gives a minX of 100.
    double minX = tiles.front().frame().minX();
    double minY = tiles.front().frame().minY();
    double maxX = tiles.front().frame().maxX();
    double maxY = tiles.front().frame().maxY();
    for (const auto& t : tiles) {
        const Rect f = t.frame();
        minX = std::min(minX, f.minX());
        minY = std::min(minY, f.minY());
        maxX = std::max(maxX, f.maxX());
        maxY = std::max(maxY, f.maxY());
    }
    return Rect{{minX, minY}, {maxX - minX, maxY - minY}};
}

// MARK: Scene and arrangement

bool CanvasLayoutEngine::isUsableOrigin(Point origin) {
    const auto usable = [](double coordinate) {
        // The limit itself passes, and an infinity is larger than it and fails.
        return std::abs(coordinate) <= maximumOriginMagnitude;  // NaN fails too
    };
    return usable(origin.x) && usable(origin.y);
}

CanvasScene CanvasLayoutEngine::scene(const std::vector<CanvasDisplay>& displays,
                                      const CanvasArrangement& arrangement) {
    CanvasScene out;
    if (displays.empty()) {
        return out;
    }
    // A stored main display that is not in the list, such as one unplugged since, gives way to the
    // first display.
    const bool storedMainPresent =
        arrangement.mainDisplay &&
        std::any_of(displays.begin(), displays.end(),
                    [&](const CanvasDisplay& d) { return d.ref == *arrangement.mainDisplay; });
    const DisplayRef mainRef = storedMainPresent ? *arrangement.mainDisplay : displays.front().ref;
    std::set<DisplayRef> seen;
    out.tiles.reserve(displays.size());
    for (const auto& display : displays) {
        if (!seen.insert(display.ref).second) {
            continue;  // identical monitors can share a reference; one tile each ref
        }
        const auto stored = arrangement.origins.find(display.ref);
        Point origin;
        // A stored point that is not a number would leave the tile nowhere;
        // one far beyond any desktop is as unusable, and differences of two
        // such would be infinite.
        if (stored != arrangement.origins.end() && isUsableOrigin(stored->second)) {
            origin = stored->second;
        }
        // References are unique among the tiles and mainRef comes from the list, so exactly one
        // tile is main.
        out.tiles.push_back(CanvasTile{display, origin, display.ref == mainRef});
    }
    return out;
}

CanvasArrangement CanvasLayoutEngine::arrangement(const CanvasScene& scene) {
    if (scene.tiles.empty()) {
        return CanvasArrangement{};
    }
    const auto main = std::find_if(scene.tiles.begin(), scene.tiles.end(),
                                   [](const CanvasTile& t) { return t.isMain; });
    // Without a tile marked main the first one serves as the zero point, and is then recorded as
    // the main display below.
    const CanvasTile& anchor = main == scene.tiles.end() ? scene.tiles.front() : *main;
    CanvasArrangement out;
    for (const auto& t : scene.tiles) {
        // With the main tile at (1512, 0) and another at (0, 0), the stored origins are (0, 0) and
        // (-1512, 0).
        out.origins.emplace(t.display.ref,
                            Point{t.origin.x - anchor.origin.x, t.origin.y - anchor.origin.y});
    }
    out.mainDisplay = anchor.display.ref;
    return out;
}

CanvasTransform CanvasLayoutEngine::fitTransform(const Rect& bounds, Size viewport,
                                                 double padding) {
    // The comparison is false for NaN as well, which therefore becomes 1. As a divisor this floor
    // keeps empty bounds from dividing by zero.
    const auto atLeastOne = [](double v) { return v > 1 ? v : 1.0; };
    const double availableWidth = atLeastOne(viewport.width - 2 * padding);
    const double availableHeight = atLeastOne(viewport.height - 2 * padding);
    // The tighter axis decides. Bounds of 3000 × 1000 in a 640 × 400 viewport with padding 20
    // leave 600 × 360, so the ratios are 0.2 and 0.36 and the scale is 0.2.
    const double scale =
        std::min(1.0, std::min(availableWidth / atLeastOne(bounds.width()),
                               availableHeight / atLeastOne(bounds.height())));
    // Half the free space, less where the scaled bounds begin. In the same example with minX -1000
    // the x offset is 20 + 200 = 220, so the left edge is drawn at -200 + 220 = 20.
    CanvasTransform t{scale,
                      {(viewport.width - bounds.width() * scale) / 2 - bounds.minX() * scale,
                       (viewport.height - bounds.height() * scale) / 2 - bounds.minY() * scale}};
    // Stored layouts can hold any number; a transform that is not finite
    // would put tiles nowhere, so fall back to drawing unscaled and centred.
    const bool usable = std::isfinite(bounds.minX()) && std::isfinite(bounds.maxX()) &&
                        std::isfinite(bounds.minY()) && std::isfinite(bounds.maxY()) &&
                        std::isfinite(bounds.width()) && std::isfinite(bounds.height()) &&
                        std::isfinite(t.scale) && t.scale > 0 && std::isfinite(t.offset.x) &&
                        std::isfinite(t.offset.y);
    if (!usable) {
        // The viewport may be what is not finite, so each of its sides is checked alone before it
        // is halved.
        const auto finiteOrZero = [](double v) { return std::isfinite(v) ? v : 0.0; };
        return CanvasTransform{
            1, {finiteOrZero(viewport.width) / 2, finiteOrZero(viewport.height) / 2}};
    }
    return t;
}

CanvasScene CanvasLayoutEngine::settingMain(const DisplayRef& ref, const CanvasScene& scene) {
    const CanvasTile* main = scene.tile(ref);
    if (!main) {
        return scene;
    }
    const Point base = main->origin;
    CanvasScene out = scene;
    // One shift for the whole scene keeps the distances between tiles. From (0, 0) and (1512, 0),
    // choosing the second gives (-1512, 0) and (0, 0).
    for (auto& t : out.tiles) {
        t.isMain = t.display.ref == ref;
        t.origin = Point{t.origin.x - base.x, t.origin.y - base.y};
    }
    return out;
}

// MARK: Snapping

std::vector<CanvasLayoutEngine::AxisSnap> CanvasLayoutEngine::axisSnaps(
    Interval dragged, const std::vector<OtherInterval>& others, double threshold) {
    std::vector<AxisSnap> out;
    for (const auto& other : others) {
        const Interval o = other.along;
        const double draggedCenter = (dragged.lower + dragged.upper) / 2;
        const double otherCenter = (o.lower + o.upper) / 2;
        // Each delta is what must be added to the dragged interval to reach the position: its two
        // edges against the other's two edges, then centre against centre. Dragged 1505 to 3425
        // beside 0 to 1512 with threshold 10 keeps only the second candidate, with delta 7 and
        // position 1512.
        const AxisSnap candidates[] = {
            {o.lower - dragged.lower, o.lower, false, other.across},
            {o.upper - dragged.lower, o.upper, false, other.across},
            {o.lower - dragged.upper, o.lower, false, other.across},
            {o.upper - dragged.upper, o.upper, false, other.across},
            {otherCenter - draggedCenter, otherCenter, true, other.across},
        };
        for (const auto& c : candidates) {
            if (std::abs(c.delta) <= threshold) {
                out.push_back(c);
            }
        }
    }
    return out;
}

std::vector<SnapGuide> CanvasLayoutEngine::guides(const std::vector<AxisSnap>& candidates,
                                                  double matching, SnapGuide::Axis axis,
                                                  Interval across) {
    std::vector<const AxisSnap*> kept;
    for (const auto& c : candidates) {
        // Several candidates can share the chosen shift, for example both edges and the centre of
        // two equally wide frames, and each may earn its own guide.
        if (std::abs(c.delta - matching) < 0.5) {
            kept.push_back(&c);
        }
    }
    const bool anyEdge =
        std::any_of(kept.begin(), kept.end(), [](const AxisSnap* c) { return !c->isCenter; });
    std::vector<SnapGuide> out;
    for (const auto* c : kept) {
        // With an edge present the flag is true and centres are skipped. Without one only centres
        // were kept, and none is skipped.
        if (c->isCenter == anyEdge) {
            continue;  // a centre line only where no edge gave the delta
        }
        // The line spans both frames: 0 to 982 for the other and 200 to 1280 for the dragged one
        // give 0 to 1280.
        out.push_back(SnapGuide{axis, c->position,
                                {std::min(c->across.lower, across.lower),
                                 std::max(c->across.upper, across.upper)}});
    }
    return out;
}

std::vector<SnapGuide> CanvasLayoutEngine::merged(const std::vector<SnapGuide>& guides) {
    std::vector<SnapGuide> out;
    for (const auto& g : guides) {
        const auto near = std::find_if(out.begin(), out.end(), [&](const SnapGuide& kept) {
            return kept.axis == g.axis && std::abs(kept.position - g.position) < 0.5;
        });
        if (near == out.end()) {
            out.push_back(g);
        } else {
            // The first guide's position stands and only its extent grows. Lines at x 1512 over 0
            // to 900 and 600 to 1500 become one over 0 to 1500.
            near->extent.lower = std::min(near->extent.lower, g.extent.lower);
            near->extent.upper = std::max(near->extent.upper, g.extent.upper);
        }
    }
    return out;
}

namespace {

double chosenDelta(const std::vector<CanvasLayoutEngine::AxisSnap>& candidates) {
    const CanvasLayoutEngine::AxisSnap* best = nullptr;
    for (const auto& c : candidates) {
        // The strict comparison leaves a tie with the earlier candidate: deltas 7, -3 and 3 give
        // -3. No candidates mean no shift.
        if (!best || std::abs(c.delta) < std::abs(best->delta)) {
            best = &c;
        }
    }
    return best ? best->delta : 0;
}

}  // namespace

CanvasLayoutEngine::SnapOutcome CanvasLayoutEngine::snap(const Rect& dragged,
                                                         const std::vector<Rect>& others,
                                                         double threshold) {
    std::vector<OtherInterval> alongX;
    std::vector<OtherInterval> alongY;
    alongX.reserve(others.size());
    alongY.reserve(others.size());
    for (const auto& o : others) {
        // On the x axis the horizontal extent is what snaps and the vertical one only sets how
        // long a guide is; the next line swaps the two roles.
        alongX.push_back({{o.minX(), o.maxX()}, {o.minY(), o.maxY()}});
        alongY.push_back({{o.minY(), o.maxY()}, {o.minX(), o.maxX()}});
    }
    const auto xSnaps = axisSnaps({dragged.minX(), dragged.maxX()}, alongX, threshold);
    const auto ySnaps = axisSnaps({dragged.minY(), dragged.maxY()}, alongY, threshold);
    const double dx = chosenDelta(xSnaps);
    const double dy = chosenDelta(ySnaps);
    // Both shifts must be known before the guides are built, since a vertical guide's length
    // depends on where the rectangle lands in y. With no candidate on an axis its shift is 0 and
    // it gets no guides.
    const Rect snapped{{dragged.origin.x + dx, dragged.origin.y + dy}, dragged.size};
    auto all = guides(xSnaps, dx, SnapGuide::Axis::vertical, {snapped.minY(), snapped.maxY()});
    const auto horizontal =
        guides(ySnaps, dy, SnapGuide::Axis::horizontal, {snapped.minX(), snapped.maxX()});
    all.insert(all.end(), horizontal.begin(), horizontal.end());
    return SnapOutcome{{snapped.minX(), snapped.minY()}, merged(all)};
}

// MARK: Validation

namespace {

bool overlap(const Rect& a, const Rect& b) {
    // Strictly more than zero on both axes, so frames that share only an edge pass: 0 to 1512
    // beside 1512 to 3432 gives 1512 - 1512 = 0.
    return std::min(a.maxX(), b.maxX()) - std::max(a.minX(), b.minX()) > 0 &&
           std::min(a.maxY(), b.maxY()) - std::max(a.minY(), b.minY()) > 0;
}

bool touch(const Rect& a, const Rect& b) {
    const bool facingSideways =
        std::abs(a.maxX() - b.minX()) < 0.5 || std::abs(b.maxX() - a.minX()) < 0.5;
    const bool facingVertically =
        std::abs(a.maxY() - b.minY()) < 0.5 || std::abs(b.maxY() - a.minY()) < 0.5;
    const double sharedHeight = std::min(a.maxY(), b.maxY()) - std::max(a.minY(), b.minY());
    const double sharedWidth = std::min(a.maxX(), b.maxX()) - std::max(a.minX(), b.minX());
    // Facing edges must also run alongside each other for more than half a point. Two frames that
    // meet at a corner share a height and width of 0 and do not touch.
    return (facingSideways && sharedHeight > 0.5) || (facingVertically && sharedWidth > 0.5);
}

}  // namespace

std::optional<CanvasArrangementIssue> CanvasLayoutEngine::issue(const CanvasScene& scene) {
    std::vector<Rect> frames;
    frames.reserve(scene.tiles.size());
    for (const auto& t : scene.tiles) {
        frames.push_back(t.frame());
    }
    if (frames.size() < 2) {
        return std::nullopt;
    }
    // Every pair is tested before connection is looked at, so a layout with both problems reports
    // the overlap.
    for (std::size_t i = 0; i < frames.size(); ++i) {
        for (std::size_t j = i + 1; j < frames.size(); ++j) {
            if (overlap(frames[i], frames[j])) {
                return CanvasArrangementIssue::overlapping;
            }
        }
    }
    std::vector<bool> reached(frames.size(), false);
    // A walk from the first frame through touching neighbours. In a row A, B, C, frame C is
    // reached through B without touching A.
    std::vector<std::size_t> stack{0};
    reached[0] = true;
    while (!stack.empty()) {
        const std::size_t current = stack.back();
        stack.pop_back();
        for (std::size_t k = 0; k < frames.size(); ++k) {
            if (!reached[k] && touch(frames[current], frames[k])) {
                // Marking a frame when it is pushed, not when it is popped, puts it on the stack
                // at most once and lets the walk end.
                reached[k] = true;
                stack.push_back(k);
            }
        }
    }
    if (std::find(reached.begin(), reached.end(), false) != reached.end()) {
        return CanvasArrangementIssue::disconnected;
    }
    return std::nullopt;
}

}  // namespace norvane::FeatureCanvas
