/*
 * Paints a tile for one display: icon, name, optional detail and state badges on a card surface.
 * faceFor turns the model and a size into rectangles and wrapped text, and both sizeHint and
 * paintEvent go through it, so measuring and drawing agree. The setters store a model, selection,
 * label or action and then call updateAccessibility to refresh what assistive technology is told.
 * Mouse and key handlers run the action, whose presence also decides the focus policy and the
 * reported role.
 */
#include "DesignSystem/Views/NVDisplayTile.hpp"

#include <QtGui/QFontMetricsF>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QTextLayout>
#include <algorithm>
#include <cmath>

#include "DesignSystem/Localization/NVStrings.hpp"
#include "DesignSystem/Tokens/NVIcons.hpp"
#include "DesignSystem/Tokens/NVMetrics.hpp"
#include "DesignSystem/Views/NVAccessibility.hpp"
#include "DesignSystem/Views/NVLabel.hpp"
#include "DesignSystem/Views/NVMotionViews.hpp"
#include "DesignSystem/Views/NVPalette.hpp"
#include "DesignSystem/Views/NVSymbols.hpp"
#include "DesignSystem/Views/NVTypography.hpp"

namespace norvane::DesignSystem::Views {

namespace {

constexpr qreal kAsleepOpacity = 0.6;
constexpr int kNameLines = 2;
// The widest a tile asks to be when nothing constrains it.
constexpr qreal kIdealNameWidth = 180;
// Between a badge's symbol and its title.
constexpr qreal kBadgeIconGap = 3;

/// `text` wrapped into lines of at most `width`.
QStringList wrapped(const QString& text, const QFont& font, qreal width) {
    QTextLayout layout(text, font);
    QTextOption option;
    // Breaks between words where possible and inside a word that is wider than `width` on its own,
    // so a long unbroken name still wraps.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width must be set before the line's length is read: it decides how much text fits
        // here and where the next line starts.
        line.setLineWidth(width);
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

/// The name on at most two lines; a longer one loses characters from its
/// middle, keeping its beginning and its end.
QStringList nameLines(const QString& name, const QFont& font, qreal width) {
    QStringList lines = wrapped(name, font, width);
    if (lines.size() <= kNameLines) {
        return lines;
    }
    const QString ellipsis = QStringLiteral("\u2026");
    qsizetype low = 0;
    qsizetype high = name.size();
    // The ellipsis alone is the fallback, so there is a result even when no character of the name
    // can be kept.
    QStringList best = wrapped(ellipsis, font, width);
    // Binary search for the most characters that still wrap to two lines; `best` holds the last
    // candidate that fitted. For 10 characters the first try keeps 5. If that fits, the next keeps
    // (5 + 10 + 1) / 2 = 8, otherwise (0 + 4 + 1) / 2 = 2.
    while (low < high) {
        // Rounds up so the range shrinks each time. With low 4 and high 5, rounding down would try
        // 4 again and never end.
        const qsizetype keep = (low + high + 1) / 2;
        // An odd character goes to the beginning: keeping 5 gives 3 from the front and 2 from the
        // back.
        const qsizetype head = (keep + 1) / 2;
        const qsizetype tail = keep / 2;
        const QStringList candidate =
            wrapped(name.left(head) + ellipsis + name.right(tail), font, width);
        if (candidate.size() <= kNameLines) {
            low = keep;
            best = candidate;
        } else {
            high = keep - 1;
        }
    }
    return best;
}

}  // namespace

NVDisplayTile::NVDisplayTile(Model model, bool isSelected,
                             std::optional<std::string> accessibilityLabel,
                             std::function<void()> action, QWidget* parent)
    : QWidget(parent),
      model_(std::move(model)),
      accessibilityLabel_(std::move(accessibilityLabel)),
      selection_(this, NVRadius::card) {
    setMinimumSize(qRound(NVMetrics::displayTileMinWidth), qRound(NVMetrics::displayTileMinHeight));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    opacity_.animateTo(this, NVMotion::quick(), model_.isAsleep ? kAsleepOpacity : 1.0, false);
    selection_.setSelected(isSelected, /*animated=*/false);
    // Comes last because the setter also publishes the role, name and selected state, which read
    // the model and selection set above.
    setAction(std::move(action));
}

void NVDisplayTile::setModel(Model model) {
    // Read before the model is replaced, so the fade runs only when the asleep flag flips and not
    // on a mere rename.
    const bool wasAsleep = model_.isAsleep;
    model_ = std::move(model);
    if (model_.isAsleep != wasAsleep) {
        opacity_.animateTo(this, NVMotion::quick(), model_.isAsleep ? kAsleepOpacity : 1.0);
    }
    // Name, detail and badges all feed sizeHint, so the layout has to ask again. Selection does
    // not, which is why setSelected only repaints.
    updateGeometry();
    update();
    updateAccessibility();
}

void NVDisplayTile::setSelected(bool selected) {
    selection_.setSelected(selected);
    updateAccessibility();
    update();
}

void NVDisplayTile::setAccessibilityLabel(std::optional<std::string> label) {
    accessibilityLabel_ = std::move(label);
    updateAccessibility();
}

void NVDisplayTile::setAction(std::function<void()> action) {
    action_ = std::move(action);
    setFocusPolicy(action_ ? Qt::StrongFocus : Qt::NoFocus);
    // Forgets a press begun under the previous action, so its release does not fire the new one.
    pressed_ = false;
    updateAccessibility();
}

void NVDisplayTile::updateAccessibility() {
    // Setting the role also puts in place the interface that reads these properties;
    // setAccessibleSelected by itself only stores a value.
    setAccessibleRole(this, action_ ? QAccessible::Button : QAccessible::StaticText);
    // The model's name stands in only when no label was given; a label that is present but empty
    // is passed on as it is.
    setAccessibleName(QString::fromStdString(accessibilityLabel_.value_or(model_.name)));
    setAccessibleDescription(QString::fromStdString(model_.spokenState()));
    setAccessibleSelected(this, selection_.isSelected());
}

// Lays out in tile coordinates, the header from the top and the rest from the bottom. It depends
// on the given size and not on the widget's own, which lets sizeHint try sizes the tile does not
// have.
NVDisplayTile::Face NVDisplayTile::faceFor(const QSizeF& size) const {
    Face face;
    const qreal padding = NVSpacing::cardPadding;
    const qreal gap = NVSpacing::xs;
    const QRectF content(padding, padding, size.width() - 2 * padding, size.height() - 2 * padding);

    // Header: the icon centred on the first line of the name.
    const QFont nameFont = NVTypography::itemTitle();
    const QFontMetricsF nameMetrics(nameFont);
    const qreal icon = NVMetrics::tileIcon;
    const qreal nameLeft = content.left() + icon + gap;
    // Never below 1, so a very narrow tile still gives the text layout a positive width.
    const qreal nameWidth = std::max(1.0, content.right() - nameLeft);
    face.nameLines = nameLines(QString::fromStdString(model_.name), nameFont, nameWidth);
    const qreal lineHeight = nameMetrics.lineSpacing();
    // The taller of icon and text line stays at the top and the other moves down by half the
    // difference. Beside the 22-point icon, an 18-point line starts 2 lower; a 26-point line stays
    // put and the icon moves down 2.
    const qreal firstLineTop = content.top() + std::max(0.0, (icon - lineHeight) / 2);
    face.icon =
        QRectF(content.left(), content.top() + std::max(0.0, (lineHeight - icon) / 2), icon, icon);
    face.name = QRectF(nameLeft, firstLineTop, nameWidth,
                       lineHeight * static_cast<qreal>(face.nameLines.size()));

    // Bottom up: the badge row, then the detail above it.
    qreal bottom = content.bottom();
    const QFont captionFont = NVTypography::caption();
    const QFontMetricsF captionMetrics(captionFont);
    const qreal badgeHeight = captionMetrics.height();
    struct BadgeSpec {
        bool shown;
        std::string_view symbol;
        CoreTypes::LocalizableText title;
    };
    // Array order is the order on screen, left to right. Titles are asked for anew on each call.
    const BadgeSpec specs[] = {
        {model_.isMain, NVIcons::displayMain, NVStrings::displayStateMain()},
        {model_.isAsleep, NVIcons::displayAsleep, NVStrings::displayStateAsleep()},
    };
    qreal x = content.left();
    const qreal badgeTop = bottom - badgeHeight;
    const qreal badgeIcon = std::round(captionMetrics.ascent());
    for (const auto& spec : specs) {
        if (!spec.shown) {
            continue;
        }
        Badge badge{std::string(spec.symbol), qtText(spec.title), {}, {}};
        badge.icon = QRectF(x, badgeTop + (badgeHeight - badgeIcon) / 2, badgeIcon, badgeIcon);
        const qreal textLeft = badge.icon.right() + kBadgeIconGap;
        badge.text =
            QRectF(textLeft, badgeTop, captionMetrics.horizontalAdvance(badge.title), badgeHeight);
        // The next badge starts one gap after this title, so the right edge of the last badge
        // marks the width of the row, which sizeHint relies on.
        x = badge.text.right() + gap;
        face.badges.push_back(std::move(badge));
    }
    // Only a badge row that exists pushes the detail up; without one the detail sits on the bottom
    // padding.
    if (!face.badges.empty()) {
        bottom = badgeTop - gap;
    }
    if (model_.detail) {
        const QFontMetricsF detailMetrics(NVTypography::numeric());
        face.detail = detailMetrics.elidedText(QString::fromStdString(*model_.detail),
                                               Qt::ElideRight, content.width());
        face.detailRect = QRectF(content.left(), bottom - detailMetrics.height(), content.width(),
                                 detailMetrics.height());
    }
    return face;
}

NVDisplayTile::Face NVDisplayTile::face() const {
    return faceFor(size());
}

// Works in two passes, since the width must be settled before the height: the name wraps according
// to it. The height of 1000 is only room to lay out in; it shifts the bottom rows, but just their
// sizes and horizontal positions are used.
QSize NVDisplayTile::sizeHint() const {
    const qreal padding = NVSpacing::cardPadding;
    const qreal gap = NVSpacing::xs;
    const QFontMetricsF nameMetrics(NVTypography::itemTitle());
    const qreal nameWidth = std::min(
        kIdealNameWidth, nameMetrics.horizontalAdvance(QString::fromStdString(model_.name)) + 1);
    qreal width = 2 * padding + NVMetrics::tileIcon + gap + nameWidth;
    if (model_.detail) {
        const QFontMetricsF detailMetrics(NVTypography::numeric());
        width = std::max(
            width, 2 * padding +
                       detailMetrics.horizontalAdvance(QString::fromStdString(*model_.detail)) + 1);
    }
    const Face atWidth = faceFor(QSizeF(width, 1000));
    // Badge rectangles already include the left padding, so it is taken off here and added back
    // with both sides below.
    qreal badgesWidth = atWidth.badges.empty() ? 0 : atWidth.badges.back().text.right() - padding;
    width = std::max(width, 2 * padding + badgesWidth + 1);
    // Caps the width at 2 * 12 + 22 + 4 + 180 = 230 even if the detail or badges want more;
    // faceFor then elides the detail.
    width = std::min(width, 2 * padding + NVMetrics::tileIcon + gap + kIdealNameWidth);

    const Face face = faceFor(QSizeF(width, 1000));
    // A name no taller than the icon, with no detail or badges, comes to 12 + 22 + 4 + 12 = 50,
    // which the minimum raises to 88 at the end.
    qreal height = padding + std::max(NVMetrics::tileIcon, face.name.height()) + gap;
    // A detail that is set but empty still reserves its row, though paintEvent draws nothing
    // there.
    if (!face.detail.isEmpty() || model_.detail) {
        height += gap + face.detailRect.height();
    }
    if (!face.badges.empty()) {
        height += gap + face.badges.front().text.height();
    }
    height += padding;
    return QSize(
        std::max(qRound(NVMetrics::displayTileMinWidth), static_cast<int>(std::ceil(width))),
        std::max(qRound(NVMetrics::displayTileMinHeight), static_cast<int>(std::ceil(height))));
}

// Independent of the model: a layout may squeeze the tile to this size, and faceFor then shortens
// the name and detail to the width left.
QSize NVDisplayTile::minimumSizeHint() const {
    return QSize(qRound(NVMetrics::displayTileMinWidth), qRound(NVMetrics::displayTileMinHeight));
}

void NVDisplayTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // Set before anything is drawn, so the surface, selection and text all fade together.
    painter.setOpacity(opacity_.value());
    const QRectF bounds = rect();
    const QPalette& pal = palette();

    paintSurface(painter, bounds, NVSurfaceStyle::card, NVRadius::card, false, pal);
    // Between surface and border on purpose: drawn earlier the card would cover the fill, drawn
    // later the fill could cover the border.
    selection_.paintFill(painter, bounds);
    paintSurfaceBorder(painter, bounds, NVSurfaceStyle::card, NVRadius::card, true, pal);

    // Computed for each paint from the current size and model, so there is no stored layout to
    // invalidate.
    const Face f = face();
    paintSymbol(
        painter, f.icon, DesignSystem::NVDisplayTile::symbol(model_.kind),
        nvColor(selection_.isSelected() ? NVColors::accent : NVColors::glyphSecondary, pal));

    painter.setFont(NVTypography::itemTitle());
    painter.setPen(nvColor(NVColors::text, pal));
    // Has to match the line height in faceFor, hence the same font; otherwise the lines would
    // drift out of the name's rectangle.
    const qreal lineHeight = QFontMetricsF(painter.font()).lineSpacing();
    for (int i = 0; i < f.nameLines.size(); ++i) {
        const QRectF line(f.name.left(), f.name.top() + i * lineHeight, f.name.width(), lineHeight);
        painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         f.nameLines[i]);
    }

    if (!f.detail.isEmpty()) {
        painter.setFont(NVTypography::numeric());
        painter.setPen(nvColor(NVColors::textSecondary, pal));
        painter.drawText(f.detailRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         f.detail);
    }

    painter.setFont(NVTypography::caption());
    const QColor badgeColor = nvColor(NVColors::textSecondary, pal);
    painter.setPen(badgeColor);
    for (const auto& badge : f.badges) {
        paintSymbol(painter, badge.icon, badge.symbol, badgeColor);
        painter.drawText(badge.text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         badge.title);
    }
}

void NVDisplayTile::mousePressEvent(QMouseEvent* event) {
    if (action_ && event->button() == Qt::LeftButton) {
        pressed_ = true;
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void NVDisplayTile::mouseReleaseEvent(QMouseEvent* event) {
    if (action_ && event->button() == Qt::LeftButton && pressed_) {
        // Cleared wherever the release lands and before the action runs, as no member may be
        // touched after that. Releasing outside the tile cancels the click.
        pressed_ = false;
        event->accept();
        if (rect().contains(event->position().toPoint())) {
            // Copied first: the action may replace or remove this tile.
            const auto action = action_;
            action();
        }
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void NVDisplayTile::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    // Keys act on press, whereas the mouse acts on release.
    if (action_ && (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter)) {
        event->accept();
        // A copy here too, with the event accepted beforehand, so nothing of the tile is needed
        // once the action has run.
        const auto action = action_;
        action();
        return;
    }
    QWidget::keyPressEvent(event);
}

void NVDisplayTile::changeEvent(QEvent* event) {
    // Badge titles and the spoken state are localized, so the description, the size hint and the
    // picture all need refreshing.
    if (event->type() == QEvent::LanguageChange) {
        updateAccessibility();
        updateGeometry();
        update();
    }
    QWidget::changeEvent(event);
}

}  // namespace norvane::DesignSystem::Views
