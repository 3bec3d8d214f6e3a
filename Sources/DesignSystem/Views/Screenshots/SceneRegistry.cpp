/*
 * Renders named scenes to PNG files, once in a light and once in a dark palette, and supplies
 * those palettes and a grid board for laying out sample widgets. A scene carries a function that
 * builds its window; renderScene sets the application palette, calls that function, paints the
 * window into an image and saves it. The palette has to be in place before the window is built,
 * because the build function may read colours from it. The dark palette starts from the light one,
 * so a change to the light palette can show up in both.
 */
#include "DesignSystem/Views/Screenshots/SceneRegistry.hpp"

#include <QtCore/QDir>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleFactory>
#include <QtWidgets/QVBoxLayout>
#include <memory>
#include <stdexcept>

#include "DesignSystem/Tokens/NVMetrics.hpp"
#include "DesignSystem/Views/NVLabel.hpp"
#include "DesignSystem/Views/NVTypography.hpp"

namespace norvane::DesignSystem::Views {

namespace {

// Image pixels per logical pixel: a window of 400 by 300 gives a picture of 800 by 600.
constexpr qreal kPixelRatio = 2.0;

// Leaves the Disabled group alone, so a role set through here keeps its previous disabled colour
// until that is set separately.
void setGroups(QPalette& palette, QPalette::ColorRole role, const QColor& color) {
    palette.setColor(QPalette::Active, role, color);
    palette.setColor(QPalette::Inactive, role, color);
}

QImage render(QWidget* window) {
    window->show();
    // Widgets paint with the Active colour group only while their window is the active one;
    // otherwise selections would appear in the Inactive grey.
    QApplication::setActiveWindow(window);
    window->activateWindow();
    // Let layouts settle and posted work (such as selecting a field's text)
    // run before the picture is taken.
    for (int i = 0; i < 3; ++i) {
        // Handling one event can post another, which a later pass then picks up.
        QApplication::processEvents();
    }
    QImage image(window->size() * kPixelRatio, QImage::Format_ARGB32_Premultiplied);
    // With the ratio set, painting uses logical coordinates, so the window fills the whole image
    // instead of its top left quarter.
    image.setDevicePixelRatio(kPixelRatio);
    // A new QImage holds uninitialised pixels; the fill gives a defined background wherever the
    // widgets paint nothing.
    image.fill(window->palette().color(QPalette::Window));
    window->render(&image);
    return image;
}

}  // namespace

// Scenes keep the order in which they were added. Names should differ, since the name alone
// decides the file names renderScene writes to.
void SceneRegistry::add(std::string name, std::function<QWidget*()> build) {
    scenes_.push_back({std::move(name), std::move(build)});
}

QPalette lightPalette() {
    // The style is needed only to ask for its palette, which is returned by value, so it can be
    // freed on return.
    std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    QPalette palette = fusion->standardPalette();
    setGroups(palette, QPalette::Highlight, QColor(0x1f, 0x6f, 0xd8));
    setGroups(palette, QPalette::HighlightedText, Qt::white);
    setGroups(palette, QPalette::Link, QColor(0x1f, 0x6f, 0xd8));
    // An unfocused window's selection is grey, as on most desktops.
    palette.setColor(QPalette::Inactive, QPalette::Highlight, QColor(0x9a, 0x9a, 0x9a));
    // Must follow the setGroups calls above, which write the Inactive group too and would
    // overwrite the grey and black.
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText, Qt::black);
    return palette;
}

QPalette darkPalette() {
    // Roles not set below keep their light values, such as the white HighlightedText of the Active
    // group.
    QPalette palette = lightPalette();
    const QColor window(0x2b, 0x2b, 0x2d);
    const QColor text(0xe8, 0xe8, 0xea);
    const QColor base(0x1e, 0x1e, 0x20);
    const QColor button(0x3a, 0x3a, 0x3d);
    const QColor disabledText(0x7c, 0x7c, 0x80);
    setGroups(palette, QPalette::Window, window);
    setGroups(palette, QPalette::WindowText, text);
    setGroups(palette, QPalette::Base, base);
    setGroups(palette, QPalette::AlternateBase, QColor(0x26, 0x26, 0x29));
    setGroups(palette, QPalette::Text, text);
    setGroups(palette, QPalette::Button, button);
    setGroups(palette, QPalette::ButtonText, text);
    setGroups(palette, QPalette::BrightText, Qt::white);
    setGroups(palette, QPalette::Light, QColor(0x4c, 0x4c, 0x50));
    setGroups(palette, QPalette::Midlight, QColor(0x42, 0x42, 0x46));
    setGroups(palette, QPalette::Mid, QColor(0x30, 0x30, 0x33));
    setGroups(palette, QPalette::Dark, QColor(0x18, 0x18, 0x1a));
    setGroups(palette, QPalette::Shadow, Qt::black);
    setGroups(palette, QPalette::ToolTipBase, button);
    setGroups(palette, QPalette::ToolTipText, text);
    setGroups(palette, QPalette::PlaceholderText, QColor(0x8e, 0x8e, 0x93));
    setGroups(palette, QPalette::Highlight, QColor(0x2f, 0x7f, 0xe6));
    setGroups(palette, QPalette::Link, QColor(0x5a, 0xa2, 0xff));
    palette.setColor(QPalette::Inactive, QPalette::Highlight, QColor(0x5c, 0x5c, 0x61));
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText, text);
    // setGroups does not reach the Disabled group, which would otherwise keep colours meant for a
    // light background.
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(QPalette::Disabled, role, disabledText);
    }
    palette.setColor(QPalette::Disabled, QPalette::Window, window);
    palette.setColor(QPalette::Disabled, QPalette::Base, base);
    palette.setColor(QPalette::Disabled, QPalette::Button, button);
    return palette;
}

std::vector<QString> renderScene(const Scene& scene, const QString& folder) {
    std::vector<QString> written;
    const std::pair<const char*, QPalette> appearances[] = {{"light", lightPalette()},
                                                            {"dark", darkPalette()}};
    for (const auto& [appearance, palette] : appearances) {
        QApplication::setPalette(palette);
        // Owned for one pass only: the window is destroyed before the next palette is set, and
        // also when saving throws.
        std::unique_ptr<QWidget> window(scene.build());
        const QImage image = render(window.get());
        const QString path = QDir(folder).filePath(
            QStringLiteral("%1-%2.png").arg(QString::fromStdString(scene.name), appearance));
        if (!image.save(path, "PNG")) {
            // Stops at the first failure; a light picture already saved stays on disk.
            throw std::runtime_error("cannot write " + path.toStdString());
        }
        written.push_back(path);
    }
    return written;
}

// The caller owns the returned board, which has no parent; the item widgets become its children
// through the layouts and are deleted with it. `columns` must be at least 1, as it is used as a
// divisor.
QWidget* sceneBoard(const std::vector<std::pair<QString, QWidget*>>& items, int columns) {
    auto* board = new QWidget;
    board->setAutoFillBackground(true);
    auto* grid = new QGridLayout(board);
    const int padding = qRound(NVSpacing::windowPadding);
    grid->setContentsMargins(padding, padding, padding, padding);
    grid->setHorizontalSpacing(qRound(NVSpacing::xl));
    grid->setVerticalSpacing(qRound(NVSpacing::lg));
    int index = 0;
    for (const auto& [caption, widget] : items) {
        auto* cell = new QVBoxLayout;
        cell->setSpacing(qRound(NVSpacing::sm));
        if (!caption.isEmpty()) {
            cell->addWidget(new NVLabel(CoreTypes::LocalizableText::verbatim(caption.toStdString()),
                                        NVColors::textSecondary, NVTypography::caption()));
        }
        cell->addWidget(widget);
        // Takes up the spare height of the row, so a short item stays at the top of its cell
        // beside a taller one.
        cell->addStretch();
        // Fills row by row: with 3 columns the fifth item has index 4 and lands in row 1, column
        // 1, both counted from 0.
        grid->addLayout(cell, index / columns, index % columns);
        ++index;
    }
    // Gives the board the size its layout asks for, which the renderer then takes as the picture
    // size.
    board->adjustSize();
    return board;
}

}  // namespace norvane::DesignSystem::Views
