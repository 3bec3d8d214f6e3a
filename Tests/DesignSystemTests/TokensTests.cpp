/*
 * Pins the design tokens to literal values: spacing, sizes, radii, symbol names, colour order,
 * motion settings and surface rules. A deliberate change to one of these tokens therefore needs
 * the matching literal here changed with it. The icon and colour tests also fix positions, because
 * they walk the declared arrays in order. The motion tests pass the reduce-motion choice in as an
 * argument, except for one that flips the shared switch and puts the earlier value back.
 */
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "DesignSystem/Surfaces/NVSurfaceStyle.hpp"
#include "DesignSystem/Tokens/NVColors.hpp"
#include "DesignSystem/Tokens/NVIcons.hpp"
#include "DesignSystem/Tokens/NVMetrics.hpp"
#include "DesignSystem/Tokens/NVMotion.hpp"

using namespace norvane::DesignSystem;

TEST(Tokens, SpacingScaleAndNamedGaps) {
    EXPECT_EQ(NVSpacing::scale, (std::array<double, 8>{2, 4, 8, 12, 16, 24, 32, 48}));
    // The gaps are compared by position, so swapping two names with different values fails even
    // though the set of numbers stays the same. Equal neighbours are intended: 8, 8 and 24, 24.
    EXPECT_EQ((std::vector<double>{NVSpacing::rowGap, NVSpacing::headerGap, NVSpacing::cardPadding,
                                   NVSpacing::panePadding, NVSpacing::sectionGap,
                                   NVSpacing::windowPadding}),
              (std::vector<double>{8, 8, 12, 16, 24, 24}));
}

TEST(Tokens, MetricsAndRadii) {
    struct Case {
        const char* name;
        double value;
        double expected;
    };
    // A range-for over a braced list needs one common element type, which is why each row spells
    // out Case.
    for (const auto& c : {
             Case{"hairline", NVMetrics::hairline, 1},
             Case{"selectionStroke", NVMetrics::selectionStroke, 2},
             Case{"minimumHitTarget", NVMetrics::minimumHitTarget, 28},
             Case{"controlHeight", NVMetrics::controlHeight, 28},
             Case{"compactControlHeight", NVMetrics::compactControlHeight, 22},
             Case{"numberFieldWidth", NVMetrics::numberFieldWidth, 66},
             Case{"sizeFieldWidth", NVMetrics::sizeFieldWidth, 72},
             Case{"inlineIcon", NVMetrics::inlineIcon, 16},
             Case{"tileIcon", NVMetrics::tileIcon, 22},
             Case{"emptyStateIcon", NVMetrics::emptyStateIcon, 48},
             Case{"displayTileMinWidth", NVMetrics::displayTileMinWidth, 132},
             Case{"displayTileMinHeight", NVMetrics::displayTileMinHeight, 88},
             Case{"sidebarMinWidth", NVMetrics::sidebarMinWidth, 220},
             Case{"sidebarIdealWidth", NVMetrics::sidebarIdealWidth, 260},
             Case{"inspectorWidth", NVMetrics::inspectorWidth, 300},
             Case{"menuBarPopoverWidth", NVMetrics::menuBarPopoverWidth, 300},
             Case{"canvasMinHeight", NVMetrics::canvasMinHeight, 320},
             Case{"windowMinWidth", NVMetrics::windowMinWidth, 900},
             Case{"windowMinHeight", NVMetrics::windowMinHeight, 560},
             Case{"radius.control", NVRadius::control, 6},
             Case{"radius.ring", NVRadius::ring, 8},
             Case{"radius.card", NVRadius::card, 10},
             Case{"radius.sheet", NVRadius::sheet, 16},
         }) {
        // The comparison is exact, which whole numbers allow in a double. All rows fail on this
        // same line, so the name tells them apart.
        EXPECT_EQ(c.value, c.expected) << c.name;
    }
}

TEST(Tokens, SymbolNamesInDeclarationOrder) {
    // "checkmark.circle.fill" stands here twice, at index 12 and index 30. Two tokens share the
    // symbol, so the list must not be stripped of duplicates.
    const std::vector<std::string_view> expected{
        "display",
        "laptopcomputer",
        "rectangle.on.rectangle",
        "star.fill",
        "moon.fill",
        "desktopcomputer",
        "ipad",
        "aspectratio",
        "rectangle.on.rectangle.angled",
        "square.grid.2x2",
        "dock.rectangle",
        "rectangle.3.group",
        "checkmark.circle.fill",
        "square.on.square",
        "plus",
        "minus",
        "trash",
        "pencil",
        "plus.square.on.square",
        "play.fill",
        "arrow.clockwise",
        "arrow.uturn.backward",
        "arrow.uturn.forward",
        "arrow.up.left.and.down.right.magnifyingglass",
        "magnifyingglass",
        "gearshape",
        "square.and.arrow.up",
        "ellipsis.circle",
        "xmark",
        "chevron.right",
        "checkmark.circle.fill",
        "exclamationmark.triangle.fill",
        "exclamationmark.octagon.fill",
        "info.circle.fill",
        "sun.max",
        "arrow.up.left.and.arrow.down.right",
        "timer",
        "xmark.circle.fill",
    };
    std::vector<std::string_view> symbols;
    for (const auto& token : NVIcons::all) {
        symbols.push_back(token.symbol);
    }
    EXPECT_EQ(symbols, expected);
    EXPECT_EQ(NVIcons::success, "checkmark.circle.fill");
    EXPECT_EQ(NVIcons::groupActive, NVIcons::success);
    // Counting from zero, entry 13 is "square.on.square" and entry 30 is the second check mark.
    // The name is checked as text because "template" is a C++ keyword and cannot be an identifier.
    EXPECT_EQ(NVIcons::all[13].name, "template");
    EXPECT_EQ(NVIcons::all[30].name, "success");
}

TEST(Tokens, ColourNamesInDeclarationOrder) {
    EXPECT_EQ(name(nvColorsAllCases.front()), "background");
    EXPECT_EQ(name(NVColors::surfaceSelectedInactive), "surfaceSelectedInactive");
    EXPECT_EQ(name(nvColorsAllCases.back()), "displayStrokeMain");
    // Each enumerator's value must equal its place in the list, so a colour can serve as an index.
    // A reordered, repeated or skipped entry breaks the match at that point.
    for (std::size_t i = 0; i < nvColorsAllCases.size(); ++i) {
        EXPECT_EQ(static_cast<std::size_t>(nvColorsAllCases[i]), i);
    }
}

TEST(Motion, DurationsAndCurves) {
    EXPECT_EQ(NVMotion::quickDuration, 0.15);
    EXPECT_EQ(NVMotion::standardDuration, 0.25);
    EXPECT_EQ(NVMotion::deliberateDuration, 0.35);
    EXPECT_EQ(NVMotion::quick(), (NVAnimation{NVAnimation::Curve::easeOut, 0.15}));
    EXPECT_EQ(NVMotion::standard(), (NVAnimation{NVAnimation::Curve::easeInOut, 0.25}));
    EXPECT_EQ(NVMotion::deliberate(), (NVAnimation{NVAnimation::Curve::easeInOut, 0.35}));
    const auto spring = NVMotion::interactive();
    EXPECT_EQ(spring.curve, NVAnimation::Curve::spring);
    EXPECT_EQ(spring.response, 0.28);
    EXPECT_EQ(spring.dampingFraction, 0.86);
    EXPECT_EQ(spring.blendDuration, 0.25);
    // A spring reports its response, 0.28, as its duration, and not the blend duration of 0.25.
    EXPECT_EQ(spring.duration, spring.response);
}

TEST(Motion, ReduceMotionDropsAnimationsAndTurnsTransitionsIntoFades) {
    for (const auto& animation : {NVMotion::quick(), NVMotion::standard(), NVMotion::deliberate(),
                                  NVMotion::interactive()}) {
        // An empty optional means that the change happens without animation. With the flag off,
        // the same animation must come back unaltered.
        EXPECT_EQ(NVMotion::resolved(animation, true), std::nullopt);
        EXPECT_EQ(NVMotion::resolved(animation, false), animation);
    }
    // The slide combines a move from the top edge with a fade. Reducing motion drops the move and
    // leaves the plain fade, so the view still does not appear abruptly.
    const auto slideIn = NVTransition::move(NVTransition::Edge::top).fading();
    EXPECT_EQ(NVMotion::resolved(slideIn, false), slideIn);
    EXPECT_EQ(NVMotion::resolved(slideIn, true), NVTransition::opacity());
}

TEST(Motion, ReduceMotionSwitchIsReadEachTime) {
    // The switch outlives this test, so its value is kept first and restored last. The checks
    // between are EXPECT and not ASSERT, because an ASSERT that failed would return before the
    // restore.
    const bool before = NVMotion::reduceMotion();
    NVMotion::setReduceMotion(true);
    EXPECT_TRUE(NVMotion::reduceMotion());
    NVMotion::setReduceMotion(false);
    EXPECT_FALSE(NVMotion::reduceMotion());
    NVMotion::setReduceMotion(before);
}

TEST(Surfaces, FloatingNeverTakesABorder) {
    EXPECT_EQ(nvSurfaceStyleAllCases, (std::array{NVSurfaceStyle::card, NVSurfaceStyle::recessed,
                                                  NVSurfaceStyle::floating}));
    EXPECT_TRUE(allowsBorder(NVSurfaceStyle::card));
    EXPECT_TRUE(allowsBorder(NVSurfaceStyle::recessed));
    EXPECT_FALSE(allowsBorder(NVSurfaceStyle::floating));
    EXPECT_EQ(fill(NVSurfaceStyle::card), NVColors::surface);
    EXPECT_EQ(fill(NVSurfaceStyle::recessed), NVColors::surfaceRecessed);
    // A floating surface has no colour token for its fill, which callers see as an empty optional.
    EXPECT_EQ(fill(NVSurfaceStyle::floating), std::nullopt);
}
