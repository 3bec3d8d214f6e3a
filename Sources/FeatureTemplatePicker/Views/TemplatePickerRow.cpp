/*
 * Paints one choice of the picker as a single button and reports a click through the action it was
 * given. A catalogue entry or a connected display is first turned into a Content, which the base
 * class keeps; face() lays that content out for the current size, and paintEvent() draws the
 * result. Pointer and focus events only change the hover flag and the selection ring, whose level
 * then decides the fill. sizeHint() measures with the same fonts and gaps as face(), so a change
 * to one has to be made in the other.
 */
#include "FeatureTemplatePicker/Views/TemplatePickerRow.hpp"

#include <QtCore/QEvent>
#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <algorithm>
#include <cmath>

#include "DesignSystem/Tokens/NVIcons.hpp"
#include "DesignSystem/Tokens/NVMetrics.hpp"
#include "DesignSystem/Views/NVLabel.hpp"
#include "DesignSystem/Views/NVPalette.hpp"
#include "DesignSystem/Views/NVShape.hpp"
#include "DesignSystem/Views/NVSymbols.hpp"
#include "DesignSystem/Views/NVTypography.hpp"
#include "FeatureTemplatePicker/TemplateFormat.hpp"
#include "FeatureTemplatePicker/TemplatePickerViewModel.hpp"

namespace norvane::FeatureTemplatePicker::Views {

using CoreTypes::LocalizableText;
using DesignSystem::NVColors;
using DesignSystem::NVIcons;
using DesignSystem::NVMetrics;
using DesignSystem::NVRadius;
using DesignSystem::NVSpacing;
namespace DSV = DesignSystem::Views;

namespace {

constexpr qreal kPadding = NVSpacing::sm;
constexpr qreal kIconFrame = 28;
constexpr qreal kLineGap = NVSpacing::xxs;
constexpr qreal kBadgeIconGap = NVSpacing::xs;

LocalizableText hint() {
    return LocalizableText("Adds this display to the group.");
}

// Both sizeHint() and face() use this sum of title line, gap and detail line, so the height asked
// for matches the block that is centred.
qreal textBlockHeight() {
    return QFontMetricsF(DSV::NVTypography::itemTitle()).height() + kLineGap +
           QFontMetricsF(DSV::NVTypography::numeric()).height();
}

}  // namespace

// The switch has no default, so a compiler can warn about a family left out; the return after it
// covers a value outside the enumeration.
std::string_view familySymbol(CoreTypes::CatalogFamily family) {
    switch (family) {
        case CoreTypes::CatalogFamily::external:
            return NVIcons::display;
        case CoreTypes::CatalogFamily::macbook:
            return NVIcons::displayBuiltin;
        case CoreTypes::CatalogFamily::iMac:
            return NVIcons::displayDesktop;
        case CoreTypes::CatalogFamily::iPad:
            return NVIcons::displayTablet;
        case CoreTypes::CatalogFamily::common:
            return NVIcons::aspectRatio;
    }
    return NVIcons::display;
}

TemplatePickerRow::TemplatePickerRow(Content content, std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent),
      content_(std::move(content)),
      action_(std::move(action)),
      ring_(this, NVRadius::control) {
    // Keyboard focus only: a click picks at once and the search field keeps
    // the focus.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Reads the member, because the parameter has been moved from. Disabling here already runs
    // changeEvent(), which needs ring_ and hovered_ to be initialised.
    setEnabled(content_.isEnabled);
    connect(this, &QAbstractButton::clicked, this, [this] {
        // A copy: the action may delete this row.
        const auto action = action_;
        if (action) {
            action();
        }
    });
    updateAccessibility();
}

// The strings are resolved to plain text here, so this runs again on a language change. A caveat's
// explanation is added to the accessible name and takes the hint's place in the tooltip; the hint
// stays in What's This.
void TemplatePickerRow::updateAccessibility() {
    QString name = DSV::qtText(LocalizableText("%@, %@", {content_.title, content_.detail}));
    if (content_.caveatExplanation) {
        name += QStringLiteral(". ") + DSV::qtText(*content_.caveatExplanation);
    }
    setAccessibleName(name);
    setWhatsThis(DSV::qtText(hint()));
    setToolTip(DSV::qtText(content_.caveatExplanation.value_or(hint())));
}

// Works from the right edge inwards: the badge takes its room first, and the title and detail get
// what is left. Nothing is cached, so the result follows each resize.
TemplatePickerRow::Face TemplatePickerRow::face() const {
    Face face;
    const QRectF bounds = rect();
    const qreal iconSide = NVMetrics::tileIcon;
    // Centred in the frame: an icon of side 20 would sit (28 - 20) / 2 = 4 in from the frame's
    // left edge.
    face.icon = QRectF(kPadding + (kIconFrame - iconSide) / 2, bounds.center().y() - iconSide / 2,
                       iconSide, iconSide);

    qreal textRight = bounds.right() + 1 - kPadding;
    if (content_.caveat) {
        const QFontMetricsF caption(DSV::NVTypography::caption());
        face.badge = DSV::qtText(*content_.caveat);
        const qreal textWidth = caption.horizontalAdvance(face.badge);
        // The symbol is as high as the caption's ascent, rounded to a whole side, so 11.6 gives
        // 12.
        const qreal iconWidth = std::round(caption.ascent());
        face.badgeText = QRectF(textRight - textWidth, bounds.center().y() - caption.height() / 2,
                                textWidth, caption.height());
        face.badgeIcon = QRectF(face.badgeText.left() - kBadgeIconGap - iconWidth,
                                bounds.center().y() - iconWidth / 2, iconWidth, iconWidth);
        textRight = face.badgeIcon.left() - NVSpacing::sm;
    }

    const qreal textLeft = kPadding + kIconFrame + NVSpacing::md;
    // A row narrower than its fixed parts would give a negative width, say 90 - 100 = -10; the
    // text then gets 0.
    const qreal width = std::max(0.0, textRight - textLeft);
    const QFontMetricsF titleMetrics(DSV::NVTypography::itemTitle());
    const QFontMetricsF detailMetrics(DSV::NVTypography::numeric());
    const qreal top = bounds.center().y() - textBlockHeight() / 2;
    // The middle gives way first, so the start and end of a long name stay readable; the detail
    // line loses its end instead.
    face.title =
        titleMetrics.elidedText(QString::fromStdString(content_.title), Qt::ElideMiddle, width);
    face.titleRect = QRectF(textLeft, top, width, titleMetrics.height());
    face.detail =
        detailMetrics.elidedText(QString::fromStdString(content_.detail), Qt::ElideRight, width);
    face.detailRect =
        QRectF(textLeft, face.titleRect.bottom() + kLineGap, width, detailMetrics.height());
    return face;
}

// Adds up horizontally what face() lays out. Of the two lines only the title is measured, so a
// longer detail doesn't widen the hint and is elided when it doesn't fit.
QSize TemplatePickerRow::sizeHint() const {
    const qreal content = std::max(NVMetrics::minimumHitTarget, textBlockHeight());
    const QFontMetricsF titleMetrics(DSV::NVTypography::itemTitle());
    qreal width = kPadding + kIconFrame + NVSpacing::md +
                  titleMetrics.horizontalAdvance(QString::fromStdString(content_.title)) +
                  NVSpacing::sm + kPadding;
    if (content_.caveat) {
        const QFontMetricsF caption(DSV::NVTypography::caption());
        width += std::round(caption.ascent()) + kBadgeIconGap +
                 caption.horizontalAdvance(DSV::qtText(*content_.caveat));
    }
    return QSize(static_cast<int>(std::ceil(width)),
                 static_cast<int>(std::ceil(content + 2 * kPadding)));
}

QSize TemplatePickerRow::minimumSizeHint() const {
    // Titles and details give way (they elide) before the row does.
    return QSize(static_cast<int>(kPadding * 2 + kIconFrame + NVSpacing::md + 64),
                 sizeHint().height());
}

void TemplatePickerRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QPalette pal = palette();
    if (!isEnabled()) {
        // Dimmed by the tertiary token alone, not by the disabled group too.
        pal.setCurrentColorGroup(isActiveWindow() ? QPalette::Active : QPalette::Inactive);
    }

    const QRectF bounds = rect();
    // The hover fill is the accent itself, not the design system's tint: the
    // content on it is drawn in the colour made for the accent.
    if (const qreal level = ring_.selectedLevel(); level > 0) {
        QColor fill = DSV::nvColor(NVColors::accent, pal);
        // The fill fades with the ring's level: at 0.5 an opaque accent is painted at alpha 0.5.
        // The cap keeps a level above 1 from giving an alpha out of range.
        fill.setAlphaF(fill.alphaF() * std::min(level, 1.0));
        painter.fillPath(DSV::nvShape(bounds, NVRadius::control), fill);
    }

    const bool lit = hovered_ && isEnabled();
    // Hover comes first, then the enabled state: a lit row uses one colour for icon and text, and
    // a disabled one uses the tertiary colour whatever tone was asked for.
    const auto tone = [&](NVColors normal) {
        if (lit) {
            return DSV::nvColor(NVColors::textOnAccent, pal);
        }
        return DSV::nvColor(isEnabled() ? normal : NVColors::textTertiary, pal);
    };
    const Face f = face();
    DSV::paintSymbol(painter, f.icon, content_.systemImage, tone(NVColors::textSecondary));
    painter.setFont(DSV::NVTypography::itemTitle());
    painter.setPen(tone(NVColors::text));
    painter.drawText(f.titleRect, Qt::AlignLeft | Qt::AlignVCenter, f.title);
    painter.setFont(DSV::NVTypography::numeric());
    painter.setPen(tone(NVColors::textSecondary));
    painter.drawText(f.detailRect, Qt::AlignLeft | Qt::AlignVCenter, f.detail);
    if (!f.badge.isEmpty()) {
        // The badge keeps its warning colour on a disabled row.
        const QColor badge = DSV::nvColor(lit ? NVColors::textOnAccent : NVColors::warning, pal);
        DSV::paintSymbol(painter, f.badgeIcon, NVIcons::warning, badge);
        painter.setFont(DSV::NVTypography::caption());
        painter.setPen(badge);
        painter.drawText(f.badgeText, Qt::AlignLeft | Qt::AlignVCenter, f.badge);
    }
    ring_.paintRing(painter, bounds);
}

// The flag records where the pointer is, even over a disabled row, while the ring is selected only
// if the row is enabled as well. changeEvent() relies on that to light a row that is enabled under
// a resting pointer.
void TemplatePickerRow::setHovered(bool hovered) {
    hovered_ = hovered;
    ring_.setSelected(hovered_ && isEnabled());
    update();
}

void TemplatePickerRow::enterEvent(QEnterEvent* event) {
    setHovered(true);
    QAbstractButton::enterEvent(event);
}

void TemplatePickerRow::leaveEvent(QEvent* event) {
    setHovered(false);
    QAbstractButton::leaveEvent(event);
}

void TemplatePickerRow::focusInEvent(QFocusEvent* event) {
    ring_.setFocused(true);
    QAbstractButton::focusInEvent(event);
}

void TemplatePickerRow::focusOutEvent(QFocusEvent* event) {
    ring_.setFocused(false);
    QAbstractButton::focusOutEvent(event);
}

void TemplatePickerRow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) {
        ring_.setSelected(hovered_ && isEnabled(), false);
    }
    // Painted text is resolved anew at each paint, but the accessible name and the tooltip are
    // stored strings and have to be renewed.
    if (event->type() == QEvent::LanguageChange) {
        updateAccessibility();
    }
    QAbstractButton::changeEvent(event);
}

namespace {

// Runs before the row exists, because the base class constructor takes the finished content.
TemplatePickerRow::Content entryContent(const CoreTypes::CatalogEntry& entry) {
    TemplatePickerRow::Content content{std::string(familySymbol(entry.family)), entry.name,
                                       TemplateFormat::detail(entry)};
    if (!entry.verified) {
        content.caveat = LocalizableText("Unverified");
        content.caveatExplanation = LocalizableText(
            "This entry hasn't been checked against the manufacturer's specifications.");
    }
    return content;
}

TemplatePickerRow::Content displayContent(const CoreTypes::LiveDisplay& display) {
    // Built-in is tested first and wins over virtual; a display that is neither keeps the plain
    // symbol.
    std::string_view symbol = NVIcons::display;
    if (display.isBuiltin) {
        symbol = NVIcons::displayBuiltin;
    } else if (display.isOurVirtualDisplay()) {
        symbol = NVIcons::displayVirtual;
    }
    TemplatePickerRow::Content content{std::string(symbol),
                                       TemplatePickerViewModel::cloneName(display),
                                       TemplateFormat::detail(display)};
    // Without a spec to clone there is nothing a click could add, so the row is disabled and the
    // caveat says why.
    if (!TemplatePickerViewModel::cloneSpec(display)) {
        content.caveat = LocalizableText("Mode unavailable");
        content.isEnabled = false;
    }
    return content;
}

}  // namespace

// Base classes are initialised before members, so entryContent() has read entry by the time it is
// moved into entry_. CloneDisplayRow depends on the same order.
CatalogEntryRow::CatalogEntryRow(CoreTypes::CatalogEntry entry, std::function<void()> action,
                                 QWidget* parent)
    : TemplatePickerRow(entryContent(entry), std::move(action), parent), entry_(std::move(entry)) {}

CloneDisplayRow::CloneDisplayRow(CoreTypes::LiveDisplay display, std::function<void()> action,
                                 QWidget* parent)
    : TemplatePickerRow(displayContent(display), std::move(action), parent),
      display_(std::move(display)) {}

}  // namespace norvane::FeatureTemplatePicker::Views
