/*
 * Builds a heading row out of nested layouts: icon and title on one line, the subtitle under them,
 * the accessory at the trailing side. Everything happens once, in the constructor, where the title
 * font's metrics size the icon and line the accessory up with the title. The layouts make the
 * header the parent of the widgets placed in them, the accessory included.
 */
#include "DesignSystem/Views/NVSectionHeader.hpp"

#include <QtGui/QFontMetricsF>
#include <QtWidgets/QBoxLayout>
#include <cmath>

#include "DesignSystem/Tokens/NVMetrics.hpp"
#include "DesignSystem/Views/NVAccessibility.hpp"
#include "DesignSystem/Views/NVLabel.hpp"
#include "DesignSystem/Views/NVSymbols.hpp"
#include "DesignSystem/Views/NVTypography.hpp"

namespace norvane::DesignSystem::Views {

NVSectionHeader::NVSectionHeader(CoreTypes::LocalizableText title,
                                 std::optional<CoreTypes::LocalizableText> subtitle,
                                 std::optional<std::string> systemImage, QWidget* accessory,
                                 QWidget* parent)
    : QWidget(parent), accessory_(accessory) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(qRound(NVSpacing::sm));

    auto* column = new QVBoxLayout;
    column->setSpacing(qRound(NVSpacing::xxs));
    auto* titleLine = new QHBoxLayout;
    titleLine->setSpacing(qRound(NVSpacing::xs + NVSpacing::xxs));
    title_ = new NVLabel(std::move(title), NVColors::text, NVTypography::sectionTitle());
    title_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The title label must exist by now: its font sets both the icon's size and the accessory's
    // offset.
    const QFontMetricsF metrics(title_->font());
    const qreal titleHeight = metrics.height();
    if (systemImage) {
        // As tall as the letters, centred on the middle of the lower-case
        // letters of the first line.
        const qreal side = std::round(metrics.ascent());
        icon_ = new NVSymbolView(*systemImage, NVColors::glyphSecondary, side);
        auto* iconColumn = new QVBoxLayout;
        // With an ascent of 14, an x-height of 8 and a side of 14, the icon starts 14 - 4 - 7 = 3
        // down. A negative result is held at 0.
        iconColumn->setContentsMargins(
            0, std::max(0, qRound(metrics.ascent() - metrics.xHeight() / 2 - side / 2)), 0, 0);
        iconColumn->addWidget(icon_);
        // Keeps the icon at the first line when the title grows taller than it.
        iconColumn->addStretch();
        titleLine->addLayout(iconColumn);
    }
    titleLine->addWidget(title_, 1);
    column->addLayout(titleLine);
    if (subtitle) {
        subtitle_ =
            new NVLabel(std::move(*subtitle), NVColors::textSecondary, NVTypography::caption());
        column->addWidget(subtitle_);
    }
    column->addStretch();
    row->addLayout(column, 1);

    if (accessory_) {
        // The accessory is centred on the title's line, as a shared
        // baseline would place it.
        const int lift =
            static_cast<int>(std::lround((accessory_->sizeHint().height() - titleHeight) / 2));
        // The shorter side is pushed down by half the difference. Against a title 20 high, an
        // accessory of 30 gives a lift of 5 and lowers the text; one of 12 gives -4 and lowers the
        // accessory by 4.
        column->setContentsMargins(0, std::max(0, lift), 0, 0);
        auto* trailing = new QVBoxLayout;
        trailing->setContentsMargins(0, std::max(0, -lift), 0, 0);
        trailing->addWidget(accessory_);
        trailing->addStretch();
        row->addLayout(trailing);
    }
    // The height stays at the size hint, so spare vertical space goes to the header's neighbours.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAccessibleRole(this, QAccessible::Heading);
    setAccessibleName(title_->text());
}

}  // namespace norvane::DesignSystem::Views
