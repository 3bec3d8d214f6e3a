/*
 * Checks how snap guides are mapped from arrangement coordinates to view points and then painted.
 * The overlay's static functions are called directly, with no widget, and the painted result is
 * read back pixel by pixel from an image.
 */
#include <gtest/gtest.h>

#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

#include "DesignSystem/Views/NVPalette.hpp"
#include "FeatureCanvas/Views/CanvasGuideOverlay.hpp"

using norvane::FeatureCanvas::CanvasTransform;
using norvane::FeatureCanvas::SnapGuide;
using norvane::FeatureCanvas::Views::CanvasGuideOverlay;
using Axis = SnapGuide::Axis;

namespace {

// The image starts fully transparent, so a pixel with any alpha was painted by the overlay. The
// painter is ended before the image is handed back.
QImage rendered(const std::vector<SnapGuide>& guides, const CanvasTransform& transform) {
    QImage image(120, 80, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    CanvasGuideOverlay::paint(painter, guides, transform, QApplication::palette(),
                              QRectF(image.rect()));
    painter.end();
    return image;
}

}  // namespace

TEST(CanvasGuideOverlay, MapsGuidesToViewPoints) {
    // A view point is the value times 0.5 plus the offset: the vertical guide lies at x = 100 ×
    // 0.5 + 20 = 70 and runs from y = 10 to 50 × 0.5 + 10 = 35.
    const CanvasTransform transform{0.5, {20, 10}};
    EXPECT_EQ(CanvasGuideOverlay::segment({Axis::vertical, 100, {0, 50}}, transform),
              QLineF(70, 10, 70, 35));
    EXPECT_EQ(CanvasGuideOverlay::segment({Axis::horizontal, 100, {0, 50}}, transform),
              QLineF(20, 60, 45, 60));
}

TEST(CanvasGuideOverlay, DrawsTwoWideAccentLinesOverTheirExtentOnly) {
    const QColor accent = norvane::DesignSystem::Views::nvColor(
        norvane::DesignSystem::NVColors::accent, QApplication::palette());
    const QImage image = rendered({{Axis::vertical, 100, {0, 50}}}, {0.5, {20, 10}});
    const auto at = [&](int x, int y) { return image.pixelColor(x, y); };
    // Two points wide and centred on x = 70, the line fills columns 69 and 70. Its extent from 10
    // to 35 fills rows 10 to 34, so rows 9 and 35 stay clear.
    for (const int y : {10, 20, 34}) {
        EXPECT_EQ(at(69, y), accent) << y;
        EXPECT_EQ(at(70, y), accent) << y;
        EXPECT_EQ(at(68, y).alpha(), 0) << y;
        EXPECT_EQ(at(71, y).alpha(), 0) << y;
    }
    EXPECT_EQ(at(69, 9).alpha(), 0);
    EXPECT_EQ(at(70, 35).alpha(), 0);

    const QImage empty = rendered({}, {0.5, {20, 10}});
    QImage blank(empty.size(), empty.format());
    blank.fill(Qt::transparent);
    EXPECT_EQ(empty, blank);
}
