#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "CoreTypes/Geometry.hpp"
#include "ExtraDocks/Panel/DockRowModel.hpp"

namespace norvane::ExtraDocks {

/// Where a row's view draws everything, in the view's own coordinates
/// (origin at its top-left corner, y down). The panel's size and the hit
/// test come from the same numbers, so a tile drawn is a tile hit.
class DockViewGeometry {
public:
    explicit DockViewGeometry(double tileSize);

    [[nodiscard]] double tileSize() const { return t_; }
    /// Between neighbouring elements of the row.
    [[nodiscard]] double gap() const { return gap_; }
    /// Between the row and the glass's edge, every side.
    [[nodiscard]] double padding() const { return padding_; }
    /// Not rounded.
    [[nodiscard]] double cornerRadius() const { return 0.34 * t_; }
    [[nodiscard]] static constexpr double spaceAbove() { return 44; }
    [[nodiscard]] double spaceBelow() const { return spaceBelow_; }
    [[nodiscard]] double dotDiameter() const { return dot_; }
    /// On each side of the 1-point separator line.
    [[nodiscard]] double separatorPadding() const { return separatorPadding_; }
    [[nodiscard]] double glassHeight() const { return t_ + 2 * padding_; }
    /// Space above, glass, space below: the panel's height.
    [[nodiscard]] double viewHeight() const { return spaceAbove() + glassHeight() + spaceBelow_; }
    /// The hover label's bottom edge: 8 above the glass.
    [[nodiscard]] static constexpr double labelBottom() { return spaceAbove() - 8; }

    /// The glass, centred horizontally in a view `viewWidth` wide.
    [[nodiscard]] CoreTypes::Rect glassRect(double viewWidth, const DockRowLayout& layout) const;
    /// One t × t rectangle per tile, left to right: the applications, then
    /// the other tiles beyond the separator.
    [[nodiscard]] std::vector<CoreTypes::Rect> tileRects(double viewWidth,
                                                         const DockRowLayout& layout) const;
    /// The 1 × t separator line, when the row has one.
    [[nodiscard]] std::optional<CoreTypes::Rect> separatorRect(double viewWidth,
                                                               const DockRowLayout& layout) const;
    /// The running dot of a tile: its centre on the tile's bottom edge.
    [[nodiscard]] CoreTypes::Rect dotRect(const CoreTypes::Rect& tile) const;

private:
    double t_;
    double gap_;
    double padding_;
    double spaceBelow_;
    double dot_;
    double separatorPadding_;
};

/// The tile under a point of the row's view; only x counts. Both edges of a
/// tile belong to it; gaps, the separator, the insets and anything outside
/// the glass hit nothing.
struct DockHitTest {
    [[nodiscard]] static std::optional<std::size_t> tileIndex(double x, double viewWidth,
                                                              const DockRowLayout& layout,
                                                              double tileSize);
};

/// The row's layout of `items`.
DockRowLayout dockRowLayout(const std::vector<DockPresentationItem>& items);

/// The order the view draws `items` in: the applications, then the others,
/// each group in the given order. Element k is the index of the k-th tile.
std::vector<std::size_t> dockDrawOrder(const std::vector<DockPresentationItem>& items);

}  // namespace norvane::ExtraDocks
