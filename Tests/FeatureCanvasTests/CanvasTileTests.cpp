/*
 * Checks two pieces of the canvas that need no widget: the sentence spoken for a tile and the
 * press, move and release logic that tells a click from a drag. Both tests walk a table of cases.
 * The gesture test then reuses one object through a cancelled drag, because state left from one
 * press must not reach the next.
 */
#include <gtest/gtest.h>

#include <vector>

#include "FeatureCanvas/CanvasStrings.hpp"
#include "FeatureCanvas/Engine/CanvasScene.hpp"
#include "FeatureCanvas/Engine/CanvasTileGesture.hpp"

using namespace norvane::FeatureCanvas;
using namespace norvane::CoreTypes;
using Kind = norvane::DesignSystem::NVDisplayTile::Kind;

TEST(CanvasStrings, SpokenState) {
    const auto tile = [](Kind kind, Size points, double rate, Point origin, bool main,
                         bool asleep) {
        return CanvasTile{
            CanvasDisplay(DisplayRef::physical("D"), "D", points, points, kind, rate, asleep),
            origin, main};
    };
    // Coordinates are rounded to whole points, so -1280.4 is spoken as -1280 and 0.5 as 1. A rate
    // of 0 drops the Hz part entirely, and "Main display" comes before "Asleep" when both apply.
    const struct {
        CanvasTile tile;
        const char* spoken;
    } cases[] = {
        {tile(Kind::external, {1920, 1080}, 60, {1512, 0}, false, false),
         "External display, 1920 \u00D7 1080 \u00B7 60 Hz, x 1512, y 0"},
        {tile(Kind::builtin, {1512, 982}, 120, {0, 0}, true, false),
         "Built-in display, 1512 \u00D7 982 \u00B7 120 Hz, x 0, y 0, Main display"},
        {tile(Kind::builtin, {1512, 982}, 120, {0, 0}, true, true),
         "Built-in display, 1512 \u00D7 982 \u00B7 120 Hz, x 0, y 0, Main display, Asleep"},
        {tile(Kind::external, {1920, 1080}, 60, {-1280.4, 0.5}, false, true),
         "External display, 1920 \u00D7 1080 \u00B7 60 Hz, x -1280, y 1, Asleep"},
        {tile(Kind::virtualDisplay, {720, 1280}, 0, {1512, 0}, false, false),
         "Virtual display, 720 \u00D7 1280, x 1512, y 0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CanvasStrings::spokenState(c.tile), c.spoken);
    }
}

TEST(CanvasTileGesture, ClickOrDragFromTheFourthPoint) {
    using Ending = CanvasTileGesture::Ending;
    struct Expected {
        bool began;
        std::optional<Size> translation;
    };
    // Moves are absolute positions after a press at (100, 200), and translations are measured from
    // that press, not from the previous move: (90, 250) gives (-10, 50). The threshold includes
    // four itself: (97, 197.5) is about 3.9 away and stays a click, while (100, 204) is exactly 4
    // and begins the drag.
    const struct {
        const char* name;
        std::vector<Point> moves;
        std::vector<Expected> steps;
        Ending ending;
    } cases[] = {
        {"still", {}, {}, Ending::click},
        {"under four points", {{102, 202}, {97, 197.5}}, {{false, {}}, {false, {}}}, Ending::click},
        {"four points begin it",
         {{100, 204}, {103, 204}, {90, 250}},
         {{true, Size{0, 4}}, {false, Size{3, 4}}, {false, Size{-10, 50}}},
         Ending::drag},
        {"back under four points stays a drag",
         {{110, 200}, {101, 200}},
         {{true, Size{10, 0}}, {false, Size{1, 0}}},
         Ending::drag},
    };
    for (const auto& c : cases) {
        CanvasTileGesture gesture;
        gesture.press({100, 200});
        // Stops the test here if a case lists unequal numbers of moves and steps, since the loop
        // indexes both with i.
        ASSERT_EQ(c.moves.size(), c.steps.size()) << c.name;
        for (std::size_t i = 0; i < c.moves.size(); ++i) {
            const auto step = gesture.move(c.moves[i]);
            EXPECT_EQ(step.began, c.steps[i].began) << c.name << " " << i;
            EXPECT_EQ(step.translation, c.steps[i].translation) << c.name << " " << i;
        }
        EXPECT_EQ(gesture.release(), c.ending) << c.name;
        EXPECT_FALSE(gesture.isDragging()) << c.name;
        // The first release ends the gesture, so a second one has nothing to report.
        EXPECT_EQ(gesture.release(), Ending::none) << c.name;
    }

    // Nothing moves a tile that was never pressed; the next drag begins anew.
    CanvasTileGesture gesture;
    EXPECT_FALSE(gesture.move({50, 50}).translation);
    gesture.press({0, 0});
    EXPECT_TRUE(gesture.move({10, 0}).began);
    gesture.cancel();
    EXPECT_FALSE(gesture.move({20, 0}).translation);
    gesture.press({0, 0});
    EXPECT_TRUE(gesture.move({0, -5}).began);
}
