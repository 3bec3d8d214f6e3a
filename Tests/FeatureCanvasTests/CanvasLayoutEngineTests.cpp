/*
 * Checks the layout rules of the canvas as plain functions, without a model. Displays and a stored
 * arrangement become a scene of tiles, and a scene reads back as an arrangement measured from its
 * main display. Around that path stand the fit into a viewport, snapping with its guide lines, and
 * the search for overlapping or disconnected tiles. Many cases sit right at a tolerance, so a
 * changed comparison shows up here.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "CanvasTestSupport.hpp"
#include "FeatureCanvas/Engine/CanvasLayoutEngine.hpp"

using namespace norvane::FeatureCanvas;
using namespace norvane::CoreTypes;
using norvane::FeatureCanvas::testing::ref;
using Engine = CanvasLayoutEngine;
using Axis = SnapGuide::Axis;

namespace {

CanvasDisplay layoutDisplay(const std::string& id, double w = 100, double h = 100) {
    CanvasDisplay d;
    d.ref = ref(id);
    d.name = id;
    d.pointSize = {w, h};
    d.pixelSize = {w, h};
    return d;
}

// Makes tiles named T0, T1 and so on, the first of them main. Braced initializers are evaluated
// left to right, so i++ in the name has run before i == 1 is read: it holds for the first tile
// only.
CanvasScene sceneOf(std::vector<std::pair<Point, Size>> frames) {
    CanvasScene s;
    int i = 0;
    for (const auto& [origin, size] : frames) {
        s.tiles.push_back(
            {layoutDisplay("T" + std::to_string(i++), size.width, size.height), origin, i == 1});
    }
    return s;
}

}  // namespace

TEST(CanvasScene, BuildsFromDisplaysAndReadsBack) {
    // The stored main display C is not among the displays: A becomes main,
    // origins stay as stored until read back relative to A.
    const CanvasArrangement stored(
        {{ref("A"), {100, 50}}, {ref("B"), {300, 50}}, {ref("C"), {0, 0}}}, ref("C"));
    const auto scene =
        Engine::scene({layoutDisplay("A"), layoutDisplay("B"), layoutDisplay("D")}, stored);
    ASSERT_EQ(scene.tiles.size(), 3u);
    EXPECT_EQ(scene.mainRef(), ref("A"));
    EXPECT_EQ(scene.tiles[0].origin, (Point{100, 50}));
    EXPECT_EQ(scene.tiles[2].origin, (Point{0, 0}));  // no stored origin
    // A's (100, 50) is subtracted from each tile: B becomes (200, 0), and D, which stood at (0,
    // 0), becomes (-100, -50). C has no tile and so no entry.
    EXPECT_EQ(Engine::arrangement(scene),
              CanvasArrangement({{ref("A"), {0, 0}}, {ref("B"), {200, 0}}, {ref("D"), {-100, -50}}},
                                ref("A")));

    // When no tile is marked main, the first one serves as main, and its own origin is what gets
    // subtracted: (7, 7) reads back as (0, 0).
    auto noMain = scene;
    for (auto& t : noMain.tiles) {
        t.isMain = false;
    }
    noMain.tiles[0].origin = {7, 7};
    EXPECT_EQ(Engine::arrangement(noMain).mainDisplay, ref("A"));
    EXPECT_EQ(Engine::arrangement(noMain).origins.at(ref("A")), (Point{0, 0}));
    EXPECT_EQ(Engine::arrangement(CanvasScene::empty()), CanvasArrangement{});
    EXPECT_TRUE(Engine::scene({}, stored).tiles.empty());

    // D spans (0, 0) to (100, 100) and B ends at (400, 150), which gives the union.
    EXPECT_EQ(scene.bounds(), (Rect{{0, 0}, {400, 150}}));
    // The frames are those of the other tiles: the reference passed in is left out, as a dragged
    // tile must not snap to itself.
    EXPECT_EQ(scene.frames(ref("B")).size(), 2u);
    EXPECT_EQ(scene.tile(ref("B"))->origin, (Point{300, 50}));
    EXPECT_EQ(scene.tile(ref("Z")), nullptr);
}

// Identical monitors without a UUID and with serial 0 share one reference;
// one tile each would make dragging the second move the first.
TEST(CanvasScene, ARepeatedReferenceKeepsOnlyItsFirstDisplay) {
    auto twin = layoutDisplay("A");
    // The different name is what tells which of the two displays was kept.
    twin.name = "twin";
    const auto scene =
        Engine::scene({layoutDisplay("A"), twin, layoutDisplay("B")}, CanvasArrangement{});
    ASSERT_EQ(scene.tiles.size(), 2u);
    EXPECT_EQ(scene.tiles[0].display.name, "A");
    EXPECT_EQ(scene.tiles[1].display.ref, ref("B"));
}

TEST(CanvasScene, SettingMainRebases) {
    const auto scene =
        Engine::scene({layoutDisplay("A"), layoutDisplay("B")},
                      CanvasArrangement({{ref("A"), {0, 0}}, {ref("B"), {100, 20}}}, ref("A")));
    // An unknown reference and the present main display both give the scene back unchanged.
    EXPECT_EQ(Engine::settingMain(ref("Z"), scene), scene);
    EXPECT_EQ(Engine::settingMain(ref("A"), scene), scene);
    const auto moved = Engine::settingMain(ref("B"), scene);
    EXPECT_EQ(moved.mainRef(), ref("B"));
    // B's origin (100, 20) is subtracted from both tiles, so their distance stays the same.
    EXPECT_EQ(moved.tiles[0].origin, (Point{-100, -20}));
    EXPECT_EQ(moved.tiles[1].origin, (Point{0, 0}));
}

TEST(CanvasTransform, FitsAndStaysFinite) {
    EXPECT_EQ(Engine::fitTransform(Rect{}, {800, 600}, 32), (CanvasTransform{1, {400, 300}}));
    // The padding leaves 800 - 64 = 736 by 600 - 64 = 536. Width needs the smaller scale, 736 /
    // 3840, about 0.19, against 536 / 1080, about 0.5. The height then takes 207 points, and (600
    // - 207) / 2 = 196.5 centres it.
    const auto wide = Engine::fitTransform(Rect{{0, 0}, {3840, 1080}}, {800, 600}, 32);
    EXPECT_DOUBLE_EQ(wide.scale, 736.0 / 3840);
    // Within rounding: a compiler that folds the call's constants may fuse a
    // multiply and an add, which rounds once where the code rounds twice.
    EXPECT_NEAR(wide.offset.x, 32, 1e-9);
    EXPECT_NEAR(wide.offset.y, (600 - 1080 * wide.scale) / 2, 1e-9);
    EXPECT_NEAR(wide.offset.y, 196.5, 1e-9);
    // Small bounds are not enlarged: 536 / 10 would fit, but the scale stops at 1.
    EXPECT_EQ(Engine::fitTransform(Rect{{0, 0}, {10, 10}}, {800, 600}, 32).scale, 1);

    // A viewport smaller than its padding leaves a negative room, 0 - 64, and must still give
    // finite numbers.
    const auto zero = Engine::fitTransform(Rect{{0, 0}, {1920, 1080}}, {0, 0}, 32);
    EXPECT_TRUE(std::isfinite(zero.scale) && std::isfinite(zero.offset.x) &&
                std::isfinite(zero.offset.y));

    // Bounds that are not finite fall back to unscaled and centred.
    const Rect infinite{{-1e308, 0}, {std::numeric_limits<double>::infinity(), 100}};
    EXPECT_EQ(Engine::fitTransform(infinite, {800, 600}, 32), (CanvasTransform{1, {400, 300}}));
}

// Differences of huge stored origins overflow to infinity, which the draft
// can then never save. Such origins are taken as absent.
TEST(CanvasScene, OriginsBeyondAnyDesktopAreTakenAsAbsent) {
    // One bad coordinate discards the whole point: (500, 1e7 + 1) becomes (0, 0), not (500, 0).
    // The limit itself is still kept, and a NaN counts as absent like a value too large.
    const double nan = std::nan("");
    const struct {
        Point a, b;
        Point sceneA, sceneB;
    } table[] = {
        {{-1e308, 0}, {1e308, 0}, {0, 0}, {0, 0}},
        {{0, -1e308}, {1e308, 1e308}, {0, 0}, {0, 0}},
        {{-1e7, 1e7}, {1e7, -1e7}, {-1e7, 1e7}, {1e7, -1e7}},  // the farthest kept
        {{-1e7 - 1, 0}, {500, 1e7 + 1}, {0, 0}, {0, 0}},
        {{nan, 1}, {100, 0}, {0, 0}, {100, 0}},
    };
    for (const auto& row : table) {
        const auto scene =
            Engine::scene({layoutDisplay("A"), layoutDisplay("B")},
                          CanvasArrangement({{ref("A"), row.a}, {ref("B"), row.b}}, ref("A")));
        EXPECT_EQ(scene.tiles[0].origin, row.sceneA) << row.a.x << "," << row.a.y;
        EXPECT_EQ(scene.tiles[1].origin, row.sceneB) << row.b.x << "," << row.b.y;
        const auto finite = [](const Point& p) { return std::isfinite(p.x) && std::isfinite(p.y); };
        for (const auto& [r, origin] : Engine::arrangement(scene).origins) {
            EXPECT_TRUE(finite(origin)) << row.a.x << "," << row.b.x;
        }
        // Measuring from B subtracts the other way round than measuring from A above, so both
        // directions are checked for overflow.
        for (const auto& tile : Engine::settingMain(ref("B"), scene).tiles) {
            EXPECT_TRUE(finite(tile.origin)) << row.a.x << "," << row.b.x;
        }
        const Rect bounds = scene.bounds();
        EXPECT_TRUE(finite(bounds.origin) && std::isfinite(bounds.width()) &&
                    std::isfinite(bounds.height()));
    }
}

TEST(CanvasSnapping, WorkedExample) {
    // The dragged right edge at 195 is 5 away from the other left edge at 200, so x moves from 95
    // to 100. Guides are measured after that move: the horizontal ones run from 100, the snapped
    // left edge, to 300. The centres also agree at y 50, but no line is drawn there while edges
    // agree.
    const auto outcome = Engine::snap(Rect{{95, 0}, {100, 100}}, {Rect{{200, 0}, {100, 100}}}, 8);
    EXPECT_EQ(outcome.origin, (Point{100, 0}));
    EXPECT_EQ(outcome.guides, (std::vector<SnapGuide>{{Axis::vertical, 200, {0, 100}},
                                                      {Axis::horizontal, 0, {100, 300}},
                                                      {Axis::horizontal, 100, {100, 300}}}));
    EXPECT_EQ(Engine::snap(Rect{{5, 5}, {10, 10}}, {}, 8), (Engine::SnapOutcome{{5, 5}, {}}));
}

TEST(CanvasSnapping, Rules) {
    const auto far = [](double gap) {
        // Only the dragged right edge against the other's left edge can snap.
        return Engine::snap(Rect{{0, 0}, {100, 100}}, {Rect{{100 + gap, 1000}, {100, 100}}}, 8)
            .origin.x;
    };
    // The threshold belongs to the snapping range: a distance of exactly 8 snaps.
    EXPECT_EQ(far(8.0), 8.0);
    EXPECT_EQ(far(8.0001), 0.0);

    // The first of two equal distances wins.
    EXPECT_EQ(Engine::snap(Rect{{100, 0}, {100, 100}},
                           {Rect{{97, 500}, {100, 100}}, Rect{{103, 900}, {100, 100}}}, 8)
                  .origin.x,
              97);

    const std::vector<Engine::AxisSnap> candidates{
        {2.0, 50, false, {0, 10}}, {2.4, 60, false, {0, 10}}, {2.5, 70, false, {0, 10}}};
    // The applied move is 2.0. The candidate at 2.4 is close enough to count as aligned too, the
    // one at 2.5 is not. The extent joins {0, 10} and {20, 30} into {0, 30}.
    const auto drawn = Engine::guides(candidates, 2.0, Axis::vertical, {20, 30});
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[1], (SnapGuide{Axis::vertical, 60, {0, 30}}));

    // Lines of one axis less than half a point apart become one, at the first position and over
    // both extents, the gap between them included. The horizontal line has the same position but
    // stays apart.
    EXPECT_EQ(
        Engine::merged({{Axis::vertical, 100, {0, 10}},
                        {Axis::vertical, 100.3, {20, 40}},
                        {Axis::horizontal, 100, {0, 10}}}),
        (std::vector<SnapGuide>{{Axis::vertical, 100, {0, 40}}, {Axis::horizontal, 100, {0, 10}}}));

    // Only centres agree: the centre line is drawn.
    const auto centred = Engine::snap(Rect{{0, 0}, {100, 100}}, {Rect{{-3, 500}, {110, 100}}}, 4);
    EXPECT_EQ(centred.origin.x, 2);
    EXPECT_EQ(centred.guides, (std::vector<SnapGuide>{{Axis::vertical, 52, {0, 600}}}));
}

// A gap of 0.4 is forgiven and one of 0.6 is not, while an overlap of 0.3 already counts. Touching
// at a corner, or along only 0.5 of an edge, does not connect. In a row of three, the outer tiles
// are connected through the middle one. A scene with both problems reports the overlap.
TEST(CanvasValidation, Issues) {
    const Size s{100, 100};
    const struct {
        std::vector<std::pair<Point, Size>> frames;
        std::optional<CanvasArrangementIssue> issue;
    } cases[] = {
        {{}, std::nullopt},
        {{{{0, 0}, s}}, std::nullopt},
        {{{{0, 0}, s}, {{100, 0}, s}}, std::nullopt},
        {{{{0, 0}, s}, {{100.4, 0}, s}}, std::nullopt},
        {{{{0, 0}, s}, {{100.6, 0}, s}}, CanvasArrangementIssue::disconnected},
        {{{{0, 0}, s}, {{99.7, 0}, s}}, CanvasArrangementIssue::overlapping},
        {{{{0, 0}, s}, {{100, 100}, s}}, CanvasArrangementIssue::disconnected},
        {{{{0, 0}, s}, {{100, 99.5}, s}}, CanvasArrangementIssue::disconnected},
        {{{{0, 0}, s}, {{100, 0}, s}, {{200, 0}, s}}, std::nullopt},
        {{{{0, 0}, s}, {{50, 50}, s}, {{900, 900}, s}}, CanvasArrangementIssue::overlapping},
        {{{{0, 0}, s}, {{0, 100}, s}}, std::nullopt},
    };
    int row = 0;
    for (const auto& c : cases) {
        EXPECT_EQ(Engine::issue(sceneOf(c.frames)), c.issue) << "row " << row;
        ++row;
    }
}
