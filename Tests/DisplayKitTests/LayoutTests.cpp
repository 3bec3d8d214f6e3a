/*
 * Pins the rules for display frames before a layout is applied. The planner turns a topology and a
 * plan into frames by ID, the validator accepts those frames or throws one exact reason, and the
 * normalizer shifts placements so that the main display sits at (0,0). The tests use plain values
 * with no fixture or clock, and one of them feeds planned frames straight into the validator to
 * show how the two fit together.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "CoreTypes/Errors/DisplayError.hpp"
#include "DisplayKit/ArrangementPlanner.hpp"
#include "DisplayKit/LayoutNormalizer.hpp"
#include "DisplayKit/LayoutValidator.hpp"

using namespace norvane::DisplayKit;
using norvane::CoreTypes::DisplayError;
using norvane::CoreTypes::DisplayModeInfo;
using norvane::CoreTypes::DisplayPlacement;
using norvane::CoreTypes::DisplayRef;
using norvane::CoreTypes::DisplayTopology;
using norvane::CoreTypes::LayoutPlan;
using norvane::CoreTypes::LiveDisplay;
using norvane::CoreTypes::ModeChange;
using norvane::CoreTypes::Point;
using norvane::CoreTypes::Rect;

namespace {

// NaN compares false with everything, itself included, so a check written as "less than or equal
// to zero" would let it through; the table below uses it for both sizes and origins.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

Rect rect(double x, double y, double w, double h) {
    return Rect{{x, y}, {w, h}};
}

// Sets only the ID, bounds and main flag. The reference keeps its default, so tests that need one
// in an error get it from refFor.
LiveDisplay live(std::uint32_t id, Rect bounds, bool isMain = false) {
    LiveDisplay d;
    d.displayID = id;
    d.bounds = bounds;
    d.isMain = isMain;
    return d;
}

// Builds a reference that differs for each ID, so an expected error can tell which display was
// reported.
DisplayRef refFor(std::uint32_t id) {
    return DisplayRef::physical("missing-" + std::to_string(id));
}

/// The rejection reason, or nothing when the frames pass.
std::optional<std::string> rejection(const FrameMap& frames) {
    try {
        // Validation returns nothing useful on success; its whole verdict is whether it throws. An
        // error of another kind is turned into text that matches no expected reason.
        LayoutValidator::validate(frames);
    } catch (const DisplayError& e) {
        const auto* invalid = e.as<DisplayError::InvalidLayout>();
        return invalid ? invalid->reason : "unexpected " + e.description();
    }
    return std::nullopt;
}

// One row of the table: an empty reason means the frames must pass, and the name is printed when
// the row fails.
struct ValidationCase {
    const char* name;
    FrameMap frames;
    std::optional<std::string> reason;
};

TEST(LayoutValidator, AppliesItsRulesInOrderWithExactReasons) {
    // Some rows break two rules at once and so fix the order of checks: a zero width wins over a
    // NaN origin, and a shared origin wins over the overlap it causes. Origins are judged after
    // rounding to 32 bits: 2147483647.4 becomes 2147483647 and fails only for being isolated,
    // while 2147483647.5 becomes 2147483648, which no longer fits. At the other end -2147483648.4
    // rounds to -2147483648 and still fits.
    const std::vector<ValidationCase> cases = {
        {"empty", {}, "the arrangement contains no displays"},
        {"single display of any size", {{4, rect(0, 0, 7, 3)}}, std::nullopt},
        {"side by side",
         {{1, rect(0, 0, 1920, 1080)}, {2, rect(1920, 0, 1920, 1080)}},
         std::nullopt},
        {"negative width counts by magnitude", {{1, rect(0, 0, -100, 50)}}, std::nullopt},
        {"infinite width passes geometry", {{1, rect(0, 0, kInf, 50)}}, std::nullopt},
        {"-0.0 is the origin", {{1, rect(-0.0, -0.0, 10, 10)}}, std::nullopt},
        {"half a point apart",
         {{1, rect(0, 0, 1920, 1080)}, {2, rect(1920.5, 0, 1920, 1080)}},
         "layout is not contiguous; isolated displays: [2]"},
        {"corner only",
         {{1, rect(0, 0, 100, 100)}, {2, rect(100, 100, 100, 100)}},
         "layout is not contiguous; isolated displays: [2]"},
        {"isolated displays sorted",
         {{9, rect(500, 500, 10, 10)},
          {1, rect(0, 0, 100, 100)},
          {5, rect(300, 0, 10, 10)},
          {2, rect(100, 0, 100, 100)}},
         "layout is not contiguous; isolated displays: [5, 9]"},
        {"stacked vertically",
         {{1, rect(0, 0, 100, 100)}, {2, rect(20, 100, 50, 50)}},
         std::nullopt},
        {"overlap names the lower ID first",
         {{2, rect(50, 0, 100, 100)}, {1, rect(0, 0, 100, 100)}},
         "displays 1 and 2 overlap"},
        {"touching edges do not overlap",
         {{1, rect(0, 0, 100, 100)}, {2, rect(100, 0, 100, 100)}},
         std::nullopt},
        {"shared origin is found before the overlap",
         {{1, rect(0, 0, 100, 100)}, {2, rect(0, 0, 50, 50)}},
         "displays [1, 2] share (0,0); exactly one may"},
        {"nothing at the origin",
         {{1, rect(1, 0, 100, 100)}},
         "no display at (0,0); the main display must sit there"},
        {"zero width",
         {{1, rect(0, 0, 0, 100)}},
         "display 1 has an empty frame (0.0, 0.0, 0.0, 100.0)"},
        {"NaN height",
         {{1, rect(0, 0, 10, kNaN)}},
         "display 1 has an empty frame (0.0, 0.0, 10.0, nan)"},
        {"size is checked before the origin",
         {{1, rect(kNaN, 0, 0, 100)}},
         "display 1 has an empty frame (nan, 0.0, 0.0, 100.0)"},
        {"lowest ID of two empty frames",
         {{7, rect(0, 0, 0, 10)}, {3, rect(10, 0, 10, 0)}},
         "display 3 has an empty frame (10.0, 0.0, 10.0, 0.0)"},
        {"largest rounding origin",
         {{1, rect(0, 0, 10, 10)}, {2, rect(2147483647.4, 0, 10, 10)}},
         "layout is not contiguous; isolated displays: [2]"},
        {"origin rounds past 32 bits",
         {{1, rect(0, 0, 10, 10)}, {2, rect(2147483647.5, 0, 10, 10)}},
         "display 2 has an unusable origin (2147483647.5, 0.0)"},
        {"lowest 32-bit origin",
         {{1, rect(0, 0, 10, 10)}, {2, rect(-2147483648.4, 0, 10, 10)}},
         "layout is not contiguous; isolated displays: [2]"},
        {"NaN origin",
         {{1, rect(0, 0, 10, 10)}, {2, rect(10, kNaN, 10, 10)}},
         "display 2 has an unusable origin (10.0, nan)"},
        {"infinite origin",
         {{1, rect(0, 0, 10, 10)}, {2, rect(-kInf, 0, 10, 10)}},
         "display 2 has an unusable origin (-inf, 0.0)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rejection(c.frames), c.reason) << c.name;
    }
}

TEST(ArrangementPlanner, EmptyTopologyWouldLeaveZeroDisplays) {
    // The second plan places display 1, which an empty topology cannot contain. The zero-displays
    // error must still win over a not-found error for that ID.
    for (const auto& plan : {LayoutPlan{}, LayoutPlan{{{1, {0, 0}}}, {}, {}}}) {
        try {
            (void)ArrangementPlanner::plannedFrames(plan, DisplayTopology{}, refFor);
            ADD_FAILURE() << "planned frames for an empty topology";
        } catch (const DisplayError& e) {
            EXPECT_EQ(e, DisplayError::wouldLeaveZeroDisplays());
        }
    }
}

TEST(ArrangementPlanner, ModeChangesResizeThenPlacementsMoveLastOneWinning) {
    const DisplayTopology topology{{live(1, rect(0, 0, 1920, 1080), true),
                                    live(2, rect(1920, 0, 1920, 1080)),
                                    live(3, rect(3840, 0, 800, 600))}};
    LayoutPlan plan;
    // Both modes have 5120 × 2880 pixels and differ only in points, so the expected 2560 × 1440
    // frame shows two things: the later change wins, and points rather than pixels set the frame's
    // size.
    plan.modeChanges = {{2, DisplayModeInfo{5120, 2880, 1280, 720, 60}},
                        {2, DisplayModeInfo{5120, 2880, 2560, 1440, 60}}};
    // The last placement puts the 2560-point-wide display at x = -2560, so its right edge meets
    // display 1 at x = 0. The size must already come from the mode change for that to hold.
    plan.placements = {{2, {5, 5}}, {2, {-2560, 0}}};
    // Display 3 is only listed for unmirroring, and its frame is expected back unchanged.
    plan.unmirror = {3};

    const auto frames = ArrangementPlanner::plannedFrames(plan, topology, refFor);
    const FrameMap expected = {
        {1, rect(0, 0, 1920, 1080)}, {2, rect(-2560, 0, 2560, 1440)}, {3, rect(3840, 0, 800, 600)}};
    EXPECT_EQ(frames, expected);

    // A mode change alone keeps the old origin.
    const auto resized = ArrangementPlanner::plannedFrames(
        LayoutPlan{{}, {plan.modeChanges[1]}, {}}, topology, refFor);
    EXPECT_EQ(resized.at(2), rect(1920, 0, 2560, 1440));
}

TEST(ArrangementPlanner, FirstUnknownDisplayOfTheModeChangesIsReportedFirst) {
    const DisplayTopology topology{{live(1, rect(0, 0, 10, 10), true)}};
    LayoutPlan plan;
    plan.placements = {{8, {0, 0}}};
    // Display 1 is known, so 6 is the first unknown ID here. Display 8 is unknown too, but
    // placements are looked at after mode changes, so it is never reached.
    plan.modeChanges = {{1, {}}, {6, {}}, {7, {}}};
    std::vector<std::uint32_t> asked;
    try {
        (void)ArrangementPlanner::plannedFrames(plan, topology, [&](std::uint32_t id) {
            asked.push_back(id);
            return refFor(id);
        });
        ADD_FAILURE() << "planned frames with unknown displays";
    } catch (const DisplayError& e) {
        EXPECT_EQ(e, DisplayError::displayNotFound(refFor(6)));
    }
    // The lookup for a reference is made on failure alone: known display 1 does not trigger it,
    // and neither do 7 and 8 after the throw.
    EXPECT_EQ(asked, std::vector<std::uint32_t>{6}) << "only asked for the display it reports";
}

TEST(ArrangementPlanner, RepeatedLiveIDKeepsItsFirstBounds) {
    // A duplicate ID is not an error; the second entry's bounds (50, 50, 20, 20) are ignored.
    const DisplayTopology topology{
        {live(1, rect(0, 0, 10, 10), true), live(1, rect(50, 50, 20, 20))}};
    EXPECT_EQ(ArrangementPlanner::plannedFrames({}, topology, refFor),
              (FrameMap{{1, rect(0, 0, 10, 10)}}));
}

TEST(ArrangementPlanner, MirroredTwinsLeftInPlaceFailValidationWhateverTheUnmirrorList) {
    // Unmirroring moves nothing by itself, so twins that share a frame stay stacked unless the
    // plan also places them. At (0,0) all three displays share the origin and that rule reports
    // first; at (1920,0) display 1 merely touches the twins, which leaves the overlap of 2 and 3.
    for (const Point at : {Point{0, 0}, Point{1920, 0}}) {
        const DisplayTopology topology{{live(1, rect(0, 0, 1920, 1080), true),
                                        live(2, rect(at.x, at.y, 1920, 1080)),
                                        live(3, rect(at.x, at.y, 1920, 1080))}};
        const LayoutPlan plan{{}, {}, {2, 3}};
        const auto frames = ArrangementPlanner::plannedFrames(plan, topology, refFor);
        const std::string expected = at == Point{0, 0}
                                         ? "displays [1, 2, 3] share (0,0); exactly one may"
                                         : "displays 2 and 3 overlap";
        EXPECT_EQ(rejection(frames), expected);
    }
}

TEST(ArrangementPlanner, ReferencedIDsAreTheUnionOfAllThreeLists) {
    // IDs 1 and 4 each appear in two lists and must come out once: {1, 4}, {4, 2} and {9, 1} give
    // {1, 2, 4, 9}.
    const LayoutPlan plan{{{1, {}}, {4, {}}}, {{4, {}}, {2, {}}}, {9, 1}};
    EXPECT_EQ(ArrangementPlanner::referencedDisplayIDs(plan),
              (std::set<std::uint32_t>{1, 2, 4, 9}));
    EXPECT_TRUE(ArrangementPlanner::referencedDisplayIDs({}).empty());
}

TEST(LayoutNormalizer, CaptureMovesTheMainDisplayToTheOrigin) {
    // Main display 7 sits at (200, 300), and that origin is subtracted from every display: display
    // 4 goes from (-100, 50) to (-300, -250), and 7 lands on (0, 0).
    const DisplayTopology topology{
        {live(4, rect(-100, 50, 10, 10)), live(7, rect(200, 300, 10, 10), true)}};
    EXPECT_EQ(LayoutNormalizer::capture(topology),
              (std::vector<DisplayPlacement>{{4, {-300, -250}}, {7, {0, 0}}}));

    // Without a main display there is no offset to subtract, so the origins are captured as they
    // are.
    const DisplayTopology noMain{{live(4, rect(-100, 50, 10, 10)), live(7, rect(5, 5, 1, 1))}};
    EXPECT_EQ(LayoutNormalizer::capture(noMain),
              (std::vector<DisplayPlacement>{{4, {-100, 50}}, {7, {5, 5}}}));
}

TEST(LayoutNormalizer, NormalizesOnTheFirstPlacementOfMain) {
    // Display 2 is listed twice, and its first placement (30, 40) is the offset for all entries.
    // Display 1 becomes (10 - 30, 20 - 40) = (-20, -20), and the second entry for 2 moves from (0,
    // 0) to (-30, -40) rather than being dropped.
    const std::vector<DisplayPlacement> placements{{1, {10, 20}}, {2, {30, 40}}, {2, {0, 0}}};
    EXPECT_EQ(LayoutNormalizer::normalized(placements, 2),
              (std::vector<DisplayPlacement>{{1, {-20, -20}}, {2, {0, 0}}, {2, {-30, -40}}}));
    // With no placement for the main ID the list comes back unchanged, and as the last check
    // shows, such a list does not count as normalized. Callers cannot assume that normalizing
    // makes the check pass.
    EXPECT_EQ(LayoutNormalizer::normalized(placements, 9), placements);
    EXPECT_FALSE(LayoutNormalizer::isNormalized(placements, 2)) << "the first placement counts";
    EXPECT_TRUE(LayoutNormalizer::isNormalized(LayoutNormalizer::normalized(placements, 2), 2));
    EXPECT_FALSE(LayoutNormalizer::isNormalized({}, 1));
    EXPECT_FALSE(LayoutNormalizer::isNormalized(placements, 9));
}

}  // namespace
