/*
 * Lays out an icon, the texts and up to two buttons in one row, and paints the card and its
 * severity edge behind them. The constructor creates the message label and the buttons only when
 * their input is given, so a null pointer stands for an absent part from then on. applyTexts fills
 * in the strings; the constructor calls it once the parts exist, and changeEvent calls it again
 * for a new language or palette. Clicks go straight to the caller's callbacks.
 */
#include "DesignSystem/Views/NVErrorBanner.hpp"

#include <QtCore/QEvent>
#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>
#include <cmath>

#include "DesignSystem/Localization/NVStrings.hpp"
#include "DesignSystem/Tokens/NVIcons.hpp"
#include "DesignSystem/Tokens/NVMetrics.hpp"
#include "DesignSystem/Views/NVAccessibility.hpp"
#include "DesignSystem/Views/NVLabel.hpp"
#include "DesignSystem/Views/NVPalette.hpp"
#include "DesignSystem/Views/NVShape.hpp"
#include "DesignSystem/Views/NVSurface.hpp"
#include "DesignSystem/Views/NVSymbols.hpp"
#include "DesignSystem/Views/NVTypography.hpp"

namespace norvane::DesignSystem::Views {

namespace {

constexpr qreal kEdgeWidth = 2;

/// A small button, as the banner's buttons are.
void makeSmall(QWidget* button) {
    // Starts from the button's own font, so that only the size changes and the family and weight
    // stay.
    QFont font = button->font();
    font.setPointSizeF(NVTypography::subtitle().pointSizeF());
    button->setFont(font);
}

}  // namespace

NVErrorBanner::NVErrorBanner(CoreTypes::LocalizableText title,
                             std::optional<CoreTypes::LocalizableText> message, Severity severity,
                             std::function<void()> onRetry, std::function<void()> onDismiss,
                             QWidget* parent)
    : QWidget(parent),
      titleText_(std::move(title)),
      messageText_(std::move(message)),
      severity_(severity) {
    using Banner = DesignSystem::NVErrorBanner;
    const int padding = qRound(NVSpacing::cardPadding);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(padding, padding, padding, padding);
    row->setSpacing(qRound(NVSpacing::sm));

    title_ = new NVLabel(titleText_, NVColors::text, NVTypography::bodyEmphasized());
    title_->setWordWrap(true);

    // The icon sits on the title's first line.
    icon_ = new NVSymbolView(Banner::symbol(severity_), Banner::color(severity_),
                             NVMetrics::inlineIcon);
    auto* iconColumn = new QVBoxLayout;
    const qreal titleLine = QFontMetricsF(title_->font()).height();
    iconColumn->setContentsMargins(
        0, std::max(0, static_cast<int>(std::lround((titleLine - NVMetrics::inlineIcon) / 2))), 0,
        0);
    iconColumn->addWidget(icon_);
    // Takes up the height left below the icon, which therefore stays at the top when the texts
    // wrap to more lines.
    iconColumn->addStretch();
    row->addLayout(iconColumn);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(qRound(NVSpacing::xxs));
    texts->addWidget(title_);
    if (messageText_) {
        message_ = new NVLabel(*messageText_, NVColors::textSecondary, NVTypography::subtitle());
        message_->setWordWrap(true);
        texts->addWidget(message_);
    }
    texts->addStretch();
    // The texts take the width the banner is given and wrap within it.
    row->addLayout(texts, 1);
    row->addSpacing(qRound(NVSpacing::sm) - row->spacing());

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(qRound(NVSpacing::xs));
    // An empty callback means no button at all. Otherwise the callback moves into the connection,
    // which keeps it from here on; the button has no text until applyTexts runs.
    if (onRetry) {
        retry_ = new QPushButton;
        makeSmall(retry_);
        connect(retry_, &QPushButton::clicked, this, [onRetry = std::move(onRetry)] { onRetry(); });
        buttons->addWidget(retry_);
    }
    if (onDismiss) {
        dismiss_ = new QToolButton;
        dismiss_->setAutoRaise(true);
        dismiss_->setIconSize(
            QSize(qRound(NVMetrics::inlineIcon) - 4, qRound(NVMetrics::inlineIcon) - 4));
        connect(dismiss_, &QToolButton::clicked, this,
                [onDismiss = std::move(onDismiss)] { onDismiss(); });
        buttons->addWidget(dismiss_);
    }
    row->addLayout(buttons);
    row->setAlignment(buttons, Qt::AlignVCenter);

    setAccessibleRole(this, QAccessible::StaticText);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    // Comes last, because it fills only the parts that exist by now.
    applyTexts();
}

// Resolves the texts again from the stored originals. It can run any number of times, since each
// setter replaces the earlier value.
void NVErrorBanner::applyTexts() {
    using Banner = DesignSystem::NVErrorBanner;
    title_->setText(titleText_);
    QString description = qtText(titleText_);
    // The label exists only when messageText_ holds a value, so this check also covers the
    // dereferences below. Title "A" and message "B" give the description "A", a line break, "B".
    if (message_) {
        message_->setText(*messageText_);
        description += QLatin1Char('\n') + qtText(*messageText_);
    }
    setAccessibleName(qtText(Banner::spokenWord(severity_)));
    setAccessibleDescription(description);
    if (retry_) {
        retry_->setText(qtText(NVStrings::retry()));
    }
    if (dismiss_) {
        const QString dismiss = qtText(NVStrings::dismiss());
        dismiss_->setAccessibleName(dismiss);
        dismiss_->setToolTip(dismiss);
        // The icon gets a colour already resolved from the palette, so it has to be made again
        // when the palette changes.
        dismiss_->setIcon(
            symbolIcon(NVIcons::dismiss, nvColor(NVColors::textSecondary, palette())));
    }
}

void NVErrorBanner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    paintSurface(painter, bounds, NVSurfaceStyle::card, NVRadius::card, true, palette());
    // The severity edge runs down the leading side, following the card's
    // rounded corners.
    QPainterPath edge;
    // Filled after the surface, which would otherwise paint over it.
    edge.addRect(QRectF(bounds.left(), bounds.top(), kEdgeWidth, bounds.height()));
    painter.fillPath(edge.intersected(nvShape(bounds, NVRadius::card)),
                     nvColor(DesignSystem::NVErrorBanner::color(severity_), palette()));
}

void NVErrorBanner::changeEvent(QEvent* event) {
    // A palette change needs this as well as a language change, because of the dismiss icon's
    // colour.
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange) {
        applyTexts();
    }
    QWidget::changeEvent(event);
}

}  // namespace norvane::DesignSystem::Views
