#pragma once

#include <algorithm>

namespace norvane::CoreTypes {

/// Points and rectangles in global display coordinates (points, y down).
struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
};

struct Size {
    double width = 0;
    double height = 0;
    bool operator==(const Size&) const = default;
};

struct Rect {
    Point origin;
    Size size;

    [[nodiscard]] double minX() const { return std::min(origin.x, origin.x + size.width); }
    [[nodiscard]] double minY() const { return std::min(origin.y, origin.y + size.height); }
    [[nodiscard]] double maxX() const { return std::max(origin.x, origin.x + size.width); }
    [[nodiscard]] double maxY() const { return std::max(origin.y, origin.y + size.height); }
    [[nodiscard]] double width() const { return maxX() - minX(); }
    [[nodiscard]] double height() const { return maxY() - minY(); }

    /// The same rectangle with non-negative width and height.
    [[nodiscard]] Rect standardized() const { return Rect{{minX(), minY()}, {width(), height()}}; }

    /// Equality of the standardised rectangles, as the platform compares them.
    bool operator==(const Rect& other) const {
        const Rect a = standardized();
        const Rect b = other.standardized();
        return a.origin == b.origin && a.size == b.size;
    }
};

}  // namespace norvane::CoreTypes
