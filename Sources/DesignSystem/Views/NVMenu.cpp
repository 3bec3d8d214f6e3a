#include "DesignSystem/Views/NVMenu.hpp"

#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QProxyStyle>
#include <QtWidgets/QStyleOptionMenuItem>
#include <algorithm>

#include "DesignSystem/Views/NVPalette.hpp"

namespace norvane::DesignSystem::Views {

namespace {

/// Marks an entry that informs rather than commands.
constexpr const char* kInformationLine = "norvaneInformationLine";

/// The width of the column that holds a toggle's check, ahead of its icon.
constexpr int kCheckColumn = 18;
/// Where the style's icon column begins within an entry (Fusion's inset).
constexpr int kItemInset = 4;

/// A toggle with an icon, as the menu describes it to the style.
bool isIconToggle(const QStyleOptionMenuItem& item) {
    return item.menuItemType == QStyleOptionMenuItem::Normal &&
           item.checkType == QStyleOptionMenuItem::NonExclusive && !item.icon.isNull();
}

/// A check mark in `box`, in the stroke of the symbolic icons.
void paintCheck(QPainter& painter, const QRectF& box, const QColor& color) {
    const qreal unit = std::min(box.width(), box.height()) / 16.0;
    const QPointF origin(box.center().x() - 8 * unit, box.center().y() - 8 * unit);
    QPainterPath check;
    check.moveTo(origin + QPointF(3, 8.5) * unit);
    check.lineTo(origin + QPointF(6.5, 12) * unit);
    check.lineTo(origin + QPointF(13, 4.5) * unit);
    QPen pen(color, 2 * unit);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(check);
    painter.restore();
}

/// The application's style without etched disabled text, and with a check
/// beside the icon of a toggle that is on.
class MenuStyle final : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == QStyle::SH_EtchDisabledText) {
            return 0;
        }
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        if (element != CE_MenuItem || item == nullptr || !isIconToggle(*item)) {
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        // The style draws the row and its text; the check and the icon are
        // drawn here, each in its column.
        QStyleOptionMenuItem row = *item;
        row.icon = QIcon();
        row.checkType = QStyleOptionMenuItem::NotCheckable;
        row.checked = false;
        QProxyStyle::drawControl(element, &row, painter, widget);

        const QRect& r = item->rect;
        const QRect checkBox(r.x() + kItemInset, r.y(), kCheckColumn, r.height());
        const QRect iconBox(checkBox.right() + 1, r.y(), item->maxIconWidth - kCheckColumn,
                            r.height());
        const bool enabled = (item->state & State_Enabled) != 0;
        const bool selected = enabled && (item->state & State_Selected) != 0;
        if (item->checked) {
            const QColor colour =
                selected ? item->palette.highlightedText().color() : item->palette.text().color();
            const QRectF box = visualRect(item->direction, r, checkBox);
            const qreal side = std::min(box.width(), box.height()) - 4;
            QRectF glyph(0, 0, side, side);
            glyph.moveCenter(box.center());
            paintCheck(*painter, glyph, colour);
        }
        const int iconSize = proxy()->pixelMetric(PM_SmallIconSize, option, widget);
        const QIcon::Mode mode =
            !enabled ? QIcon::Disabled : (selected ? QIcon::Active : QIcon::Normal);
        const QPixmap pixmap =
            item->icon.pixmap(QSize(iconSize, iconSize), painter->device()->devicePixelRatio(),
                              mode, item->checked ? QIcon::On : QIcon::Off);
        QRect placed(QPoint(0, 0), pixmap.deviceIndependentSize().toSize());
        placed.moveCenter(visualRect(item->direction, r, iconBox).center());
        painter->drawPixmap(placed.topLeft(), pixmap);
    }
};

}  // namespace

QString nvMenuText(const QString& text) {
    QString escaped = text;
    return escaped.replace(QLatin1Char('&'), QLatin1String("&&"));
}

NVMenu::NVMenu(QWidget* parent) : QMenu(parent) {
    auto* style = new MenuStyle;
    style->setParent(this);
    setStyle(style);
}

QAction* NVMenu::addInformation(const QString& text) {
    auto* item = addAction(text);
    item->setEnabled(false);
    item->setProperty(kInformationLine, true);
    return item;
}

bool NVMenu::hasIconToggles() const {
    const auto all = actions();
    return std::any_of(all.begin(), all.end(), [](const QAction* action) {
        return action->isVisible() && action->isCheckable() && !action->icon().isNull();
    });
}

void NVMenu::initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const {
    QMenu::initStyleOption(option, action);
    if (hasIconToggles()) {
        // Room for the check, so that every entry's text starts in one line.
        option->maxIconWidth += kCheckColumn;
    }
    if (action != nullptr && action->property(kInformationLine).toBool()) {
        const QColor colour = nvColor(NVColors::textSecondary, palette());
        for (const auto role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText}) {
            option->palette.setColor(QPalette::Disabled, role, colour);
        }
    }
}

void NVMenu::keyPressEvent(QKeyEvent* event) {
    const QKeySequence pressed(
        QKeyCombination(event->modifiers() & ~Qt::KeypadModifier, Qt::Key(event->key())));
    for (QAction* action : actions()) {
        if (action->isSeparator() || !action->isVisible() || !action->isEnabled() ||
            action->menu() != nullptr || !action->shortcuts().contains(pressed)) {
            continue;
        }
        event->accept();
        // As when the entry is chosen: the menu closes, then the entry runs.
        hide();
        action->trigger();
        return;
    }
    QMenu::keyPressEvent(event);
}

}  // namespace norvane::DesignSystem::Views
