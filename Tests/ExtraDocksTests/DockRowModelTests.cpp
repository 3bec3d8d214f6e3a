/*
 * Checks the arithmetic that lays out a row of Dock tiles, and the cache that spares repeated icon
 * lookups. Tables run single sizes and layouts through the calculations. One example row, 12 tiles
 * of 48 points in a view 795 wide with a separator after tile 9, then ties them together: the hit
 * test must find a tile at the same positions where the geometry places it, so a change in spacing
 * or rounding touches several tests at once.
 */
#include <gtest/gtest.h>

#include <set>

#include "DockRowFixtures.hpp"
#include "ExtraDocks/Panel/DockRowModel.hpp"
#include "ExtraDocks/Panel/DockViewGeometry.hpp"

namespace norvane::ExtraDocks {
namespace {

using testing::DockWorkspaceRig;

TEST(DockMetrics, GlassWidth) {
    struct Case {
        double t;
        std::int64_t tiles;
        bool separator;
        double width;
    };
    // For 12 tiles of 48 with a separator, the tiles take 576, eleven gaps of 3 take 33, two
    // paddings of 9 take 18 and the separator adds 24, which gives 651. With no tiles the width is
    // the two paddings, 18, whether or not a separator is asked for.
    const Case cases[] = {
        {16, 1, false, 22},  {32, 1, false, 44},  {48, 1, false, 66}, {64, 1, false, 88},
        {128, 1, false, 174}, {48, 0, false, 18}, {48, 0, true, 18},  {48, 12, true, 651},
        {128, 5, true, 779},  {40, 2, false, 97}, {40, 2, true, 117},  // 2.5 rounds up to 3
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DockMetrics{c.t}.glassWidth(c.tiles, c.separator), c.width)
            << "t=" << c.t << " tiles=" << c.tiles << " separator=" << c.separator;
    }
    EXPECT_EQ(dockNearest(-2.5), -3) << "halves away from zero";
}

TEST(DockRowLayout, SeparatorOnlyWithBothKindsOfTile) {
    struct Case {
        DockRowLayout layout;
        bool separator;
    };
    // The second number counts the applications among the tiles, so {3, 3} and {3, 0} each hold a
    // single kind and have nothing to divide.
    const Case cases[] = {{{0, 0}, false}, {{3, 3}, false}, {{3, 0}, false}, {{3, 1}, true},
                          {{12, 10}, true}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.layout.hasSeparator(), c.separator)
            << c.layout.tileCount << "/" << c.layout.applicationCount;
    }
}

TEST(DockIconCache, LooksUpOncePerURLUntilTheURLLeaves) {
    DockWorkspaceRig rig;
    DockIconCache cache(rig.workspace);
    const auto mail = FileURL::fromPath("/Applications/Mail.app");
    const auto downloads = FileURL::fromPath("/Users/me/Downloads");

    EXPECT_EQ(cache.icon(mail), "application-x-executable");
    EXPECT_EQ(cache.icon(mail), "application-x-executable");
    EXPECT_EQ(cache.icon(downloads), "folder");
    EXPECT_EQ(rig.workspace->iconLookupCount(), 2u);

    cache.retain({downloads});
    EXPECT_EQ(cache.icon(downloads), "folder");
    EXPECT_EQ(rig.workspace->iconLookupCount(), 2u) << "kept";
    // An empty list keeps nothing, so the next request has to reach the workspace again.
    cache.retain({});
    EXPECT_EQ(cache.size(), 0u);
    EXPECT_EQ(cache.icon(downloads), "folder");
    EXPECT_EQ(rig.workspace->iconLookupCount(), 3u) << "asked again after the cache emptied";
}

TEST(DockViewGeometry, QuantitiesPerTileSize) {
    struct Case {
        double t, gap, padding, radius, below, dot, separatorPadding, height;
    };
    const Case cases[] = {
        {16, 1, 3, 5.44, 4, 3, 3, 70},
        {48, 3, 9, 16.32, 7, 5, 10, 117},
        {128, 8, 23, 43.52, 18, 14, 26, 236},
    };
    for (const auto& c : cases) {
        const DockViewGeometry g(c.t);
        SCOPED_TRACE(c.t);
        EXPECT_EQ(g.gap(), c.gap);
        EXPECT_EQ(g.padding(), c.padding);
        EXPECT_DOUBLE_EQ(g.cornerRadius(), c.radius);
        EXPECT_EQ(g.spaceBelow(), c.below);
        EXPECT_EQ(g.dotDiameter(), c.dot);
        EXPECT_EQ(g.separatorPadding(), c.separatorPadding);
        EXPECT_EQ(g.viewHeight(), c.height);
    }
}

TEST(DockViewGeometry, TilesSeparatorAndDotsOfTheExampleRow) {
    const DockViewGeometry g(48);
    const DockRowLayout layout{12, 10};
    // The glass is centred across the view, (795 - 651) / 2 = 72, and leaves 7 points below it:
    // 117 - 7 - 66 = 44.
    EXPECT_EQ(g.glassRect(795, layout), (CoreTypes::Rect{{72, 44}, {651, 66}}));
    const auto tiles = g.tileRects(795, layout);
    ASSERT_EQ(tiles.size(), 12u);
    EXPECT_EQ(tiles[0], (CoreTypes::Rect{{81, 53}, {48, 48}}));
    EXPECT_EQ(tiles[10].origin.x, 615);
    // The separator stands in the middle of the space between tiles 9 and 10.
    const auto separator = g.separatorRect(795, layout);
    ASSERT_TRUE(separator.has_value());
    // Tile 9 ends at 588; a gap of 3 and a separator padding of 10 lead to 601. The same 13 points
    // after the line reach tile 10 at 615.
    EXPECT_EQ(*separator, (CoreTypes::Rect{{601, 53}, {1, 48}}));
    EXPECT_EQ(separator->origin.x - tiles[9].maxX(), tiles[10].minX() - separator->maxX());
    EXPECT_FALSE(g.separatorRect(795, {3, 3}).has_value());
    // The dot is centred on the middle of the tile, 105, and on its lower edge, 101, hence the
    // halves.
    EXPECT_EQ(g.dotRect(tiles[0]), (CoreTypes::Rect{{102.5, 98.5}, {5, 5}}));
    EXPECT_EQ(DockViewGeometry::labelBottom(), 36);
}

TEST(DockHitTest, TheExampleRowAndItsEdges) {
    const DockRowLayout layout{12, 10};
    struct Case {
        double x;
        std::optional<std::size_t> tile;
    };
    // Both edges of a tile count as hits: tile 0 answers from 81 to 129, tile 1 from 132 to 180.
    // Gaps, the separator's space and the padding give no tile.
    const Case cases[] = {
        {81, 0},   {105, 0},  {129, 0},  {130, std::nullopt}, {131, std::nullopt},
        {132, 1},  {180, 1},  {540, 9},  {588, 9},            {600, std::nullopt},
        {614, std::nullopt},  {615, 10}, {663, 10},           {666, 11},
        {714, 11}, {715, std::nullopt},  {80, std::nullopt},  {0, std::nullopt},
        {795, std::nullopt},  {-5, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DockHitTest::tileIndex(c.x, 795, layout, 48), c.tile) << "x=" << c.x;
    }
    EXPECT_EQ(DockHitTest::tileIndex(81, 795, {0, 0}, 48), std::nullopt) << "empty row";
}

}  // namespace
}  // namespace norvane::ExtraDocks
