/*
 * Checks the colours, fonts, shapes, symbols and animations that the app's widgets draw with. Most
 * colour checks compare one token with another, or with the palette it came from, so a palette can
 * be retuned without touching them. The label and card tests set a palette on a parent window and
 * watch its child follow. Widgets need a running QApplication, and the motion test changes a
 * setting shared by the whole process, so it saves the value first and puts it back last.
 */
#include <gtest/gtest.h>

#include <QtGui/QFontInfo>
#include <QtGui/QFontMetricsF>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QWidget>

#include "DesignSystem/Tokens/NVIcons.hpp"
#include "DesignSystem/Views/NVLabel.hpp"
#include "DesignSystem/Views/NVMotionViews.hpp"
#include "DesignSystem/Views/NVPalette.hpp"
#include "DesignSystem/Views/NVShape.hpp"
#include "DesignSystem/Views/NVSurface.hpp"
#include "DesignSystem/Views/NVSymbols.hpp"
#include "DesignSystem/Views/NVTypography.hpp"
#include "DesignSystem/Views/Screenshots/SceneRegistry.hpp"

using namespace norvane::DesignSystem;
using namespace norvane::DesignSystem::Views;

TEST(ColourTokens, FollowTheLightAndTheDarkPalette) {
    const QPalette light = lightPalette();
    const QPalette dark = darkPalette();
    EXPECT_FALSE(isDark(light));
    EXPECT_TRUE(isDark(dark));
    // These relations have to hold in both palettes, so a token changed for just one of them is
    // caught here.
    for (const QPalette& palette : {light, dark}) {
        const auto c = [&palette](NVColors token) { return nvColor(token, palette); };
        EXPECT_EQ(c(NVColors::border), c(NVColors::separator));
        EXPECT_EQ(c(NVColors::textSecondary), c(NVColors::glyphSecondary));
        EXPECT_EQ(c(NVColors::textTertiary), c(NVColors::displayStroke));
        EXPECT_EQ(c(NVColors::accent), c(NVColors::displayStrokeMain));
        EXPECT_EQ(c(NVColors::accent), palette.color(QPalette::Highlight));
        EXPECT_EQ(c(NVColors::displayFillDormant).rgb(), c(NVColors::displayFill).rgb());
        // Dormant displays keep the fill's colour at half its opacity. The tolerance allows for
        // alpha being stored as an integer: a fill at 0.5 expects 0.25, give or take 0.01.
        EXPECT_NEAR(c(NVColors::displayFillDormant).alphaF(), c(NVColors::displayFill).alphaF() / 2,
                    0.01);
        // Comparing rgb() leaves alpha out, so the token may be more transparent than the
        // palette's inactive highlight.
        EXPECT_EQ(c(NVColors::surfaceSelectedInactive).rgb(),
                  palette.color(QPalette::Inactive, QPalette::Highlight).rgb());
    }
    for (const NVColors token : {NVColors::text, NVColors::background, NVColors::danger,
                                 NVColors::success, NVColors::textSecondary}) {
        EXPECT_NE(nvColor(token, light), nvColor(token, dark)) << name(token);
    }
}

TEST(ColourTokens, LabelsTakeTheirColourAgainWhenThePaletteChanges) {
    QWidget window;
    window.setPalette(lightPalette());
    // The window owns the label as its child, so the test never deletes it.
    auto* label = new NVLabel(norvane::CoreTypes::LocalizableText::verbatim("Desk"),
                              NVColors::textSecondary, NVTypography::body(), &window);
    EXPECT_EQ(label->palette().color(QPalette::WindowText),
              nvColor(NVColors::textSecondary, lightPalette()));
    // Qt hands a palette change to child widgets within this call, so the label can be checked at
    // once, without running an event loop.
    window.setPalette(darkPalette());
    EXPECT_EQ(label->palette().color(QPalette::WindowText),
              nvColor(NVColors::textSecondary, darkPalette()));
    // Only the text role is the label's own: the rest still follows.
    EXPECT_EQ(label->palette().color(QPalette::Window), darkPalette().color(QPalette::Window));
    // Plain text keeps Qt from guessing at rich text, so markup characters in a name show as
    // typed.
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
}

TEST(ColourTokens, ControlsOnADarkCardKeepVisibleEdgesAndFollowThePalette) {
    QWidget window;
    window.setPalette(darkPalette());
    auto* content = new QWidget(&window);
    liftControlsOnCard(content);
    // The style darkens the window colour for a control's edge: on a dark
    // card it must come out lighter than the field it surrounds.
    const QColor field = content->palette().color(QPalette::Base);
    // darker(140) divides the colour's value by 1.4, so 70 becomes 50. The window colour therefore
    // has to be raised enough to stay above the field after that cut.
    const QColor edge = content->palette().color(QPalette::Window).darker(140);
    EXPECT_EQ(field, darkPalette().color(QPalette::Window));
    // Lightness runs from 0 to 255; with a field at 30 the edge must come out above 40.
    EXPECT_GT(edge.lightness(), field.lightness() + 10);

    // The lift applies to the dark palette alone: under the light one, both roles must equal the
    // palette's own again.
    window.setPalette(lightPalette());
    EXPECT_EQ(content->palette().color(QPalette::Base), lightPalette().color(QPalette::Base));
    EXPECT_EQ(content->palette().color(QPalette::Window), lightPalette().color(QPalette::Window));
}

TEST(Typography, NumericDigitsShareOneAdvanceAndMonoIsFixedPitch) {
    const QFontMetricsF numeric(NVTypography::numeric());
    const qreal zero = numeric.horizontalAdvance(QLatin1Char('0'));
    // Equal advances keep a changing number from shifting the text beside it, and columns of
    // figures in line.
    for (char digit = '1'; digit <= '9'; ++digit) {
        EXPECT_DOUBLE_EQ(numeric.horizontalAdvance(QLatin1Char(digit)), zero) << digit;
    }
    // Letters stay proportional.
    EXPECT_NE(numeric.horizontalAdvance(QLatin1Char('i')),
              numeric.horizontalAdvance(QLatin1Char('W')));
    // QFontInfo describes the font that was actually matched, so a proportional substitute for the
    // requested family fails here.
    EXPECT_TRUE(QFontInfo(NVTypography::mono()).fixedPitch());
    EXPECT_GT(NVTypography::largeTitle().pointSizeF(), NVTypography::title().pointSizeF());
    EXPECT_GT(NVTypography::body().pointSizeF(), NVTypography::caption().pointSizeF());
    EXPECT_EQ(NVTypography::bodyEmphasized().weight(), QFont::DemiBold);
}

TEST(Shape, ContinuousCornersStayInsideTheRectangle) {
    const QRectF box(10, 20, 200, 100);
    const QPainterPath shape = nvShape(box, 10);
    EXPECT_EQ(shape.boundingRect(), box);
    EXPECT_TRUE(shape.contains(box.center()));
    // One unit in from both sides is about 12.7 from the centre of a corner of radius 10, so it
    // has to be outside.
    EXPECT_FALSE(shape.contains(box.topLeft() + QPointF(1, 1)));
    // The corner eases out of the edge before a circular arc would begin:
    // 11 along the top edge a circular corner of radius 10 is straight, this
    // one has already curved away.
    QPainterPath circular;
    circular.addRoundedRect(box, 10, 10);
    // A circular corner of radius 10 ends 10 along the edge, so at 10.5 a point 0.02 below the
    // edge is inside it. The shape under test must have dropped by more than 0.02 there.
    const QPointF nearEdge = box.topLeft() + QPointF(10.5, 0.02);
    EXPECT_TRUE(circular.contains(nearEdge));
    EXPECT_FALSE(shape.contains(nearEdge));
    // A radius too large for the rectangle is reduced to fit it.
    EXPECT_EQ(nvShape(QRectF(0, 0, 12, 12), 16).boundingRect(), QRectF(0, 0, 12, 12));
    // The inner stroke's shape lies half a line inside.
    EXPECT_EQ(nvInnerStrokeShape(box, 10, 2).boundingRect(), box.adjusted(1, 1, -1, -1));
}

TEST(Symbols, ThemeIconsAreTintedAndUnknownNamesDrawn) {
    EXPECT_EQ(symbolSource(NVIcons::display), SymbolSource::theme);
    EXPECT_EQ(symbolSource(NVIcons::dock), SymbolSource::drawn);
    EXPECT_EQ(symbolSource(NVIcons::clearValue), SymbolSource::drawn);
    EXPECT_EQ(symbolSource("gamecontroller"), SymbolSource::standIn);
    for (const std::string_view symbol :
         {NVIcons::display, NVIcons::dock, NVIcons::clearValue,
          std::string_view("gamecontroller")}) {
        const QColor tint(0x20, 0xc0, 0x40);
        // A size of 22 at scale 2 gives 44 pixels each way.
        const QImage image = symbolPixmap(symbol, tint, 22, 2).toImage();
        ASSERT_EQ(image.size(), QSize(44, 44));
        int painted = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                // Antialiased edge pixels are partly transparent and may lose colour precision, so
                // the tint is compared on opaque pixels alone.
                if (pixel.alpha() == 255) {
                    ++painted;
                    EXPECT_EQ(pixel.rgb(), tint.rgb()) << symbol << " at " << x << "," << y;
                }
            }
        }
        // Without this, a blank image would pass, as the loop above would have had no pixel to
        // compare.
        EXPECT_GT(painted, 20) << symbol;
    }
}

TEST(Motion, TransitionsSlideOrJustFadeWhenMotionIsReduced) {
    const bool before = NVMotion::reduceMotion();
    const auto slideDown = NVTransition::move(NVTransition::Edge::top);
    for (const bool reduce : {false, true}) {
        NVMotion::setReduceMotion(reduce);
        QWidget parent;
        parent.resize(300, 300);
        auto* banner = new QWidget(&parent);
        banner->setGeometry(0, 100, 300, 40);
        bool done = false;
        // The banner rests at y 100 and is 40 high, so a slide from the top starts at 100 - 40 =
        // 60. With reduced motion it stays in place and an opacity effect does the work.
        nvTransition(banner, slideDown, true, [&done] { done = true; });
        if (reduce) {
            EXPECT_EQ(banner->pos(), QPoint(0, 100));
            EXPECT_NE(qobject_cast<QGraphicsOpacityEffect*>(banner->graphicsEffect()), nullptr);
        } else {
            EXPECT_EQ(banner->pos(), QPoint(0, 60));
            EXPECT_EQ(banner->graphicsEffect(), nullptr);
        }
        // No event loop has run yet, so a callback by now would mean the end was reported before
        // the transition had played.
        EXPECT_FALSE(done);
    }
    NVMotion::setReduceMotion(true);
    QWidget owner;
    qreal last = -1;
    // With reduced motion no animation is made: the callback gets the end value during the call
    // and the result is null, which callers must allow for.
    EXPECT_EQ(nvAnimation(&owner, NVMotion::quick(), 0, 1, [&last](qreal v) { last = v; }),
              nullptr);
    EXPECT_EQ(last, 1);
    NVMotion::setReduceMotion(false);
    auto* running = nvAnimation(&owner, NVMotion::interactive(), 0, 1, [](qreal) {});
    ASSERT_NE(running, nullptr);
    EXPECT_EQ(running->duration(), 280);
    NVMotion::setReduceMotion(before);
}
