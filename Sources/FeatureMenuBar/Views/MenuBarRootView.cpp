#include "FeatureMenuBar/Views/MenuBarRootView.hpp"

#include <QtCore/QEvent>
#include <QtGui/QKeySequence>
#include <QtWidgets/QProxyStyle>
#include <QtWidgets/QStyleOptionMenuItem>

#include "DesignSystem/Localization/NVStrings.hpp"
#include "DesignSystem/Tokens/NVMetrics.hpp"
#include "DesignSystem/Views/NVPalette.hpp"
#include "DesignSystem/Views/NVSymbols.hpp"

namespace norvane::FeatureMenuBar::Views {

using DesignSystem::NVColors;

namespace {

/// Marks an entry that informs rather than commands.
constexpr const char* kInformationLine = "norvaneInformationLine";

/// The application's style without etched disabled text, whose light
/// shadow smears the menu's text items on a dark palette.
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

QString menuText(const std::string& text) {
    return QString::fromStdString(text).replace(QLatin1Char('&'), QLatin1String("&&"));
}

MenuBarRootView::MenuBarRootView(std::shared_ptr<MenuBarViewModel> model, QWidget* parent)
    : QMenu(parent), model_(std::move(model)) {
    auto* style = new MenuStyle;
    style->setParent(this);
    setStyle(style);
    contentConnection_ = model_->content.observe([this](const MenuBarContent&) { rebuild(); });
    connect(this, &QMenu::aboutToShow, this, [this] {
        model_->reload();
        // The reload may leave the content as it was; the accessors and the
        // toggles' ticks are read again all the same.
        rebuild();
    });
    rebuild();
}

void MenuBarRootView::changeEvent(QEvent* event) {
    QMenu::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        rebuild();  // the symbols are tinted for the palette
    }
}

QIcon MenuBarRootView::groupIcon(const std::string& symbol) const {
    namespace DSV = DesignSystem::Views;
    const qreal size = DesignSystem::NVMetrics::inlineIcon;
    QIcon icon;
    icon.addPixmap(DSV::symbolPixmap(symbol, DSV::nvColor(NVColors::text, palette()), size,
                                     devicePixelRatioF()),
                   QIcon::Normal);
    // Dimmed with the text while a switch is in flight.
    icon.addPixmap(DSV::symbolPixmap(symbol, DSV::nvColor(NVColors::textTertiary, palette()), size,
                                     devicePixelRatioF()),
                   QIcon::Disabled);
    return icon;
}

void MenuBarRootView::addText(const QString& text) {
    auto* item = addAction(text);
    item->setEnabled(false);
    item->setProperty(kInformationLine, true);
}

void MenuBarRootView::initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const {
    QMenu::initStyleOption(option, action);
    if (action != nullptr && action->property(kInformationLine).toBool()) {
        const QColor colour = DesignSystem::Views::nvColor(NVColors::textSecondary, palette());
        for (const auto role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText}) {
            option->palette.setColor(QPalette::Disabled, role, colour);
        }
    }
}

QAction* MenuBarRootView::addCommand(const CoreTypes::LocalizableText& title, bool enabled,
                                     void (MenuBarViewModel::*operation)()) {
    auto* action = addAction(menuText(title.resolved()));
    action->setEnabled(enabled);
    connect(action, &QAction::triggered, this,
            [model = model_, operation] { ((*model).*operation)(); });
    return action;
}

void MenuBarRootView::rebuild() {
    // An entry may be rebuilt away from inside its own trigger, so the old
    // actions are deleted later rather than now.
    for (auto* action : actions()) {
        removeAction(action);
        if (action->parent() == this) {
            action->deleteLater();
        }
    }
    const auto& content = model_->content();

    if (content.error) {
        addText(menuText(MenuBarStrings::errorTitle(*content.error).resolved()));
        addCommand(DesignSystem::NVStrings::dismiss(), true, &MenuBarViewModel::dismissError);
        addSeparator();
    }

    if (content.groups.empty()) {
        addText(menuText(MenuBarStrings::noGroups().resolved()));
    }
    for (const auto& item : content.groups) {
        auto* toggle = addAction(groupIcon(item.symbol), menuText(item.name));
        toggle->setCheckable(true);
        toggle->setChecked(item.isActive);
        toggle->setEnabled(!content.isBusy);
        connect(toggle, &QAction::triggered, this,
                [model = model_, id = item.id, toggle](bool checked) {
                    if (checked) {
                        model->activate(id);
                    } else {
                        // Unticking is not a command: the group stays active.
                        toggle->setChecked(true);
                    }
                });
    }

    addSeparator();
    addCommand(MenuBarStrings::deactivateAll(), content.canDeactivate,
               &MenuBarViewModel::deactivateAll);
    addCommand(MenuBarStrings::captureCurrentLayout(), content.canCapture,
               &MenuBarViewModel::captureCurrentLayout);
    if (model_->canSleepDisplays()) {
        addCommand(MenuBarStrings::sleepAllDisplays(), true, &MenuBarViewModel::sleepDisplays);
    }

    addSeparator();
    if (model_->canOpenGroups()) {
        addCommand(MenuBarStrings::displayGroups(), true, &MenuBarViewModel::openGroups)
            ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
        addSeparator();
    }
    if (const auto version = model_->availableUpdateVersion()) {
        addCommand(MenuBarStrings::updateTo(*version), true, &MenuBarViewModel::checkForUpdates);
    } else if (model_->canCheckForUpdates()) {
        addCommand(MenuBarStrings::checkForUpdates(), true, &MenuBarViewModel::checkForUpdates);
    }
    addCommand(MenuBarStrings::settings(), true, &MenuBarViewModel::openSettings)
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    addCommand(MenuBarStrings::quit(), true, &MenuBarViewModel::quit)
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
}

}  // namespace norvane::FeatureMenuBar::Views
