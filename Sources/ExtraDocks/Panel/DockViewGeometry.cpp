/*
 * Places the glass, tiles, separator and running dots inside the panel's view, and finds the tile
 * under a horizontal position. All of it starts from the glass centred in the view: tileRects
 * steps along from its left inset, and the separator and the hit test reuse those rectangles, so
 * drawing and clicking agree. Coordinates here run with y down. The layout holds only counts, so
 * the first applicationCount positions are taken to be the applications.
 */
#include "ExtraDocks/Panel/DockViewGeometry.hpp"

#include <algorithm>

namespace norvane::ExtraDocks {

using CoreTypes::Rect;

// The factors for gap, padding and separator padding repeat those in DockMetrics::glassWidth and
// must change with them, or the tiles no longer fill the glass evenly. The lower bounds matter for
// small tiles: at size 16 the dot would round to 2 and is held at 3.
DockViewGeometry::DockViewGeometry(double tileSize)
    : t_(tileSize),
      gap_(dockNearest(tileSize * 0.0625)),
      padding_(dockNearest(tileSize * 0.18)),
      spaceBelow_(std::max(dockNearest(tileSize * 0.14), 4.0)),
      dot_(std::max(dockNearest(tileSize / 9), 3.0)),
      separatorPadding_(dockNearest(tileSize * 0.2)) {}

Rect DockViewGeometry::glassRect(double viewWidth, const DockRowLayout& layout) const {
    const double width = DockMetrics{t_}.glassWidth(layout.tileCount, layout.hasSeparator());
    return Rect{{(viewWidth - width) / 2, spaceAbove()}, {width, glassHeight()}};
}

std::vector<Rect> DockViewGeometry::tileRects(double viewWidth, const DockRowLayout& layout) const {
    std::vector<Rect> rects;
    const Rect glass = glassRect(viewWidth, layout);
    const bool separated = layout.hasSeparator();
    double left = glass.origin.x + padding_;
    const double top = glass.origin.y + padding_;
    for (std::int64_t i = 0; i < layout.tileCount; ++i) {
        rects.push_back(Rect{{left, top}, {t_, t_}});
        left += t_ + gap_;
        // A separator implies at least one tile after the last application, so this extra space
        // never falls at the row's end. At size 48 it adds 3 + 20 + 1 = 24.
        if (separated && i == layout.applicationCount - 1) {
            left += gap_ + 2 * separatorPadding_ + 1;
        }
    }
    return rects;
}

std::optional<Rect> DockViewGeometry::separatorRect(double viewWidth,
                                                    const DockRowLayout& layout) const {
    if (!layout.hasSeparator()) {
        return std::nullopt;
    }
    const auto rects = tileRects(viewWidth, layout);
    // The check above guarantees an application count of at least 1 and below the tile count, so
    // the index is valid.
    const Rect& lastApp = rects[static_cast<std::size_t>(layout.applicationCount - 1)];
    // At size 48 the line starts 3 + 10 = 13 after the last application, and the next tile starts
    // 13 after the line.
    return Rect{{lastApp.maxX() + gap_ + separatorPadding_, lastApp.origin.y}, {1, t_}};
}

// The dot is centred on the tile's bottom edge, half over the tile and half below it.
Rect DockViewGeometry::dotRect(const Rect& tile) const {
    const double cx = tile.origin.x + tile.size.width / 2;
    return Rect{{cx - dot_ / 2, tile.maxY() - dot_ / 2}, {dot_, dot_}};
}

std::optional<std::size_t> DockHitTest::tileIndex(double x, double viewWidth,
                                                  const DockRowLayout& layout, double tileSize) {
    const auto rects = DockViewGeometry(tileSize).tileRects(viewWidth, layout);
    for (std::size_t i = 0; i < rects.size(); ++i) {
        // Both edges count as hits, and where two tiles touch the left one wins. The gaps, the
        // separator and the insets belong to no tile.
        if (rects[i].minX() <= x && x <= rects[i].maxX()) {
            return i;
        }
    }
    return std::nullopt;
}

DockRowLayout dockRowLayout(const std::vector<DockPresentationItem>& items) {
    const auto apps = std::count_if(items.begin(), items.end(),
                                    [](const auto& p) { return p.item.isApplication(); });
    return DockRowLayout{static_cast<std::int64_t>(items.size()), static_cast<std::int64_t>(apps)};
}

// Lists every index once, applications first, each group in row order: application, file,
// application gives 0, 2, 1.
std::vector<std::size_t> dockDrawOrder(const std::vector<DockPresentationItem>& items) {
    std::vector<std::size_t> order;
    for (const bool apps : {true, false}) {
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (items[i].item.isApplication() == apps) {
                order.push_back(i);
            }
        }
    }
    return order;
}

}  // namespace norvane::ExtraDocks
