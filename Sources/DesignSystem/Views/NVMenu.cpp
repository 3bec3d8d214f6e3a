#include "DesignSystem/Views/NVMenu.hpp"

#include <QtWidgets/QProxyStyle>
#include <QtWidgets/QStyleOptionMenuItem>

#include "DesignSystem/Views/NVPalette.hpp"

namespace norvane::DesignSystem::Views {

namespace {

/// Marks an entry that informs rather than commands.
constexpr const char* kInformationLine = "norvaneInformationLine";

/// The application's style without etched disabled text.
class MenuStyle final : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == QStyle::SH_EtchDisabledText) {
            return 0;
        }
        return QProxyStyle::styleHint(hint, option, widget, returnData);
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

void NVMenu::initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const {
    QMenu::initStyleOption(option, action);
    if (action != nullptr && action->property(kInformationLine).toBool()) {
        const QColor colour = nvColor(NVColors::textSecondary, palette());
        for (const auto role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText}) {
            option->palette.setColor(QPalette::Disabled, role, colour);
        }
    }
}

}  // namespace norvane::DesignSystem::Views
