/*
 * Checks how the picker's catalogue and clone rows present their data, answer a click and paint
 * hover and focus. Rows are built straight from sample entries and displays, given a size by hand
 * since no layout does it, and handed an action that counts or does nothing. Texts, symbols and
 * badges are read back from the row and its accessible interface. Painting is judged by single
 * pixels of an off-screen picture, with motion switched off so that no animation is caught
 * halfway.
 */
#include <gtest/gtest.h>

#include <QtGui/QEnterEvent>
#include <QtGui/QImage>
#include <QtWidgets/QLineEdit>

#include "DesignSystem/Tokens/NVColors.hpp"
#include "DesignSystem/Views/NVPalette.hpp"
#include "FeatureTemplatePicker/Views/TemplatePickerRow.hpp"
#include "PickerTestSupport.hpp"

using namespace norvane::FeatureTemplatePicker::Views;
using namespace norvane::FeatureTemplatePicker::Views::Samples;
using norvane::CoreTypes::CatalogFamily;
using norvane::CoreTypes::DisplayModeInfo;
using norvane::DesignSystem::NVColors;

namespace {

const QString kHint = QStringLiteral("Adds this display to the group.");
const QString kUnverified =
    QStringLiteral("This entry hasn't been checked against the manufacturer's specifications.");

// Sends the event straight to the row, so the real pointer's position plays no part.
void enter(QWidget* row) {
    const QPointF at = row->rect().center();
    QEnterEvent event(at, at, row->mapToGlobal(at));
    QApplication::sendEvent(row, &event);
}

void leave(QWidget* row) {
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(row, &event);
}

/// The row alone, on a transparent picture.
QImage rendered(QWidget* row) {
    QImage image(row->size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels. Starting from transparent lets an alpha of 0 mean that
    // the row painted nothing there.
    image.fill(Qt::transparent);
    // The flags leave out DrawWindowBackground, which would otherwise fill the picture and hide
    // whether the row painted.
    row->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

}  // namespace

TEST(TemplatePickerRows, CatalogueRowsShowTheirFamilyAndAnyCaveat) {
    const struct {
        CatalogFamily family;
        bool verified;
        const char* symbol;
    } cases[] = {
        {CatalogFamily::external, true, "display"},
        {CatalogFamily::macbook, true, "laptopcomputer"},
        {CatalogFamily::iMac, true, "desktopcomputer"},
        {CatalogFamily::iPad, true, "ipad"},
        {CatalogFamily::common, false, "aspectratio"},
    };
    for (const auto& c : cases) {
        int picks = 0;
        CatalogEntryRow row(entry("id", c.family, "Acme", "Vista 27", 2021, 3840, 2160, c.verified),
                            [&picks] { ++picks; });
        // At least 420 wide and as tall as the row asks for.
        row.resize(row.sizeHint().expandedTo(QSize(420, 0)));
        EXPECT_EQ(row.content().systemImage, c.symbol);
        // The accessible name joins title and detail with a comma. An unverified entry adds its
        // caveat as a further sentence, so that it is heard and not just seen in the badge.
        EXPECT_EQ(row.accessibleName().toStdString(),
                  "Vista 27, Acme \u00B7 2021 \u00B7 3840 \u00D7 2160" +
                      std::string(c.verified ? "" : ". ") +
                      (c.verified ? std::string() : kUnverified.toStdString()));
        EXPECT_EQ(row.face().badge, c.verified ? QString() : QStringLiteral("Unverified"));
        // The caveat replaces the hint in the tooltip alone. The What's This text keeps the hint,
        // and so does the accessible help.
        EXPECT_EQ(row.toolTip(), c.verified ? kHint : kUnverified);
        EXPECT_EQ(row.whatsThis(), kHint);
        EXPECT_EQ(norvane::testing::accessible(&row)->role(), QAccessible::Button);
        EXPECT_EQ(norvane::testing::accessible(&row)->text(QAccessible::Help), kHint);
        // Unverified entries can be picked all the same.
        norvane::testing::click(&row);
        EXPECT_EQ(picks, 1) << c.symbol;
    }
}

TEST(TemplatePickerRows, CloneRowsShowTheDisplayAndRefuseOneWithoutAMode) {
    // The built-in panel and our own virtual display have symbols of their own, and the others
    // share "display". The projector's 0 × 0 still appears in its name, but such a mode can't be
    // cloned, so its row is disabled.
    const struct {
        norvane::CoreTypes::LiveDisplay display;
        const char* symbol;
        const char* name;
        bool enabled;
    } cases[] = {
        {builtinPanel(), "laptopcomputer",
         "Built-in Retina Display, 3024 \u00D7 1964 \u00B7 120 Hz \u00B7 HiDPI", true},
        {ourVirtualDisplay(), "rectangle.on.rectangle",
         "Sidecar Canvas, 2560 \u00D7 1440 \u00B7 60 Hz", true},
        {externalMonitor(), "display", "U27 4K Monitor, 3840 \u00D7 2160 \u00B7 60 Hz \u00B7 HiDPI",
         true},
        {unreadableDisplay(), "display", "Lobby Projector, 0 \u00D7 0", false},
    };
    for (const auto& c : cases) {
        int picks = 0;
        CloneDisplayRow row(c.display, [&picks] { ++picks; });
        row.resize(420, row.sizeHint().height());
        EXPECT_EQ(row.content().systemImage, c.symbol);
        EXPECT_EQ(row.accessibleName().toStdString(), c.name);
        EXPECT_EQ(row.isEnabled(), c.enabled);
        // No explanation: a disabled row keeps the plain hint.
        EXPECT_EQ(row.toolTip(), kHint);
        EXPECT_EQ(row.face().badge, c.enabled ? QString() : QStringLiteral("Mode unavailable"));
        // The disabled row gets the same click as the others, and its action must not run.
        norvane::testing::click(&row);
        EXPECT_EQ(picks, c.enabled ? 1 : 0) << c.name;
    }
}

TEST(TemplatePickerRows, OnlyAnEnabledRowLightsUpUnderThePointer) {
    norvane::testing::ReducedMotion still;
    for (const bool enabled : {true, false}) {
        CloneDisplayRow row(enabled ? externalMonitor() : unreadableDisplay(), [] {});
        row.resize(420, row.sizeHint().height());
        // Two pixels below the top edge and halfway across, to meet the row's background and not
        // its texts.
        const QPoint inside(row.width() / 2, 2);
        const QColor accent =
            norvane::DesignSystem::Views::nvColor(NVColors::accent, row.palette());

        EXPECT_EQ(qAlpha(rendered(&row).pixel(inside)), 0);
        enter(&row);
        // A disabled row notices the pointer as well; the difference lies in what it paints.
        EXPECT_EQ(row.isHovered(), true);
        const QRgb lit = rendered(&row).pixel(inside);
        if (enabled) {
            EXPECT_EQ(QColor(lit), accent);
        } else {
            EXPECT_EQ(qAlpha(lit), 0);
        }
        leave(&row);
        // The highlight must be gone at once, which holds because motion is off.
        EXPECT_EQ(qAlpha(rendered(&row).pixel(inside)), 0);
    }
}

TEST(TemplatePickerRows, KeyboardFocusDrawsTheRingAndLongTextsElide) {
    norvane::testing::ReducedMotion still;
    QWidget window;
    // Takes the focus when the window opens, so that the row gets it from
    // the keyboard only.
    auto* field = new QLineEdit(&window);
    auto* row = new CatalogEntryRow(
        entry("id", CatalogFamily::external, "A Vendor With A Remarkably Long Name Indeed",
              "Conference Room Projector Behind The Glass Wall", 2020, 1920, 1080),
        [] {}, &window);
    // A width of 300 is too narrow for either text, which forces both to be shortened.
    row->setGeometry(0, 40, 300, row->sizeHint().height());
    norvane::testing::showActive(&window);
    ASSERT_TRUE(field->hasFocus());
    // A point at the left edge, halfway down, where the focus ring runs.
    const QPoint edge(1, row->height() / 2);
    EXPECT_EQ(qAlpha(rendered(row).pixel(edge)), 0);
    // The reason matters: it marks the focus as coming from the Tab key, the case in which the
    // ring is due.
    row->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(QColor(rendered(row).pixel(edge)),
              norvane::DesignSystem::Views::nvColor(NVColors::accent, row->palette()));

    // The title is shortened in the middle, keeping its first and last words, while the detail
    // loses its end. 0x2026 is the ellipsis character.
    const auto face = row->face();
    EXPECT_TRUE(face.title.startsWith("Conference"));
    EXPECT_TRUE(face.title.endsWith("Wall"));
    EXPECT_TRUE(face.title.contains(QChar(0x2026)));
    EXPECT_TRUE(face.detail.startsWith("A Vendor"));
    EXPECT_TRUE(face.detail.endsWith(QChar(0x2026)));
}
