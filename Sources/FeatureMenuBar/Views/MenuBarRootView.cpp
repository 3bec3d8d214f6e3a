/*
 * Turns the model's content into menu entries by dropping all the actions and adding them again in
 * a fixed order: error, groups, layout commands, then the app's own commands. This happens on
 * construction, when the content changes, after the reload at each opening and when the palette
 * changes. Choices go back to the model through each action's triggered signal. Since entries are
 * replaced and never updated in place, a pointer to an action is good only until the next rebuild.
 */
#include "FeatureMenuBar/Views/MenuBarRootView.hpp"

#include <QtCore/QEvent>
#include <QtGui/QKeySequence>

#include "DesignSystem/Localization/NVStrings.hpp"
#include "DesignSystem/Tokens/NVMetrics.hpp"
#include "DesignSystem/Views/NVPalette.hpp"
#include "DesignSystem/Views/NVSymbols.hpp"

namespace norvane::FeatureMenuBar::Views {

using DesignSystem::NVColors;

QString menuText(const std::string& text) {
    return DesignSystem::Views::nvMenuText(QString::fromStdString(text));
}

MenuBarRootView::MenuBarRootView(std::shared_ptr<MenuBarViewModel> model, QWidget* parent)
    : NVMenu(parent), model_(std::move(model)) {
    // The content passed in is ignored because rebuild reads it from the model itself, along with
    // accessors that are not part of it.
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
    NVMenu::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        rebuild();  // the symbols are tinted for the palette
    }
}

// Draws the symbol once per icon mode, each in its own colour, and lets QIcon pick the one for the
// entry's state. The colours are fixed when the pixmaps are drawn, so an icon does not follow a
// later palette change by itself.
QIcon MenuBarRootView::groupIcon(const std::string& symbol) const {
    namespace DSV = DesignSystem::Views;
    const qreal size = DesignSystem::NVMetrics::inlineIcon;
    QIcon icon;
    icon.addPixmap(DSV::symbolPixmap(symbol, DSV::nvColor(NVColors::text, palette()), size,
                                     devicePixelRatioF()),
                   QIcon::Normal);
    // Light on the highlight, as the text is.
    icon.addPixmap(DSV::symbolPixmap(symbol, DSV::nvColor(NVColors::textOnAccent, palette()), size,
                                     devicePixelRatioF()),
                   QIcon::Active);
    // Dimmed with the text while a switch is in flight.
    icon.addPixmap(DSV::symbolPixmap(symbol, DSV::nvColor(NVColors::textTertiary, palette()), size,
                                     devicePixelRatioF()),
                   QIcon::Disabled);
    return icon;
}

// Ties an entry to a model method without arguments. The handler holds its own shared pointer to
// the model, and the action is returned so that the caller can add a shortcut.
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
        // Only actions this menu created are deleted; one owned by another object is merely taken
        // off the menu.
        if (action->parent() == this) {
            action->deleteLater();
        }
    }
    const auto& content = model_->content();

    if (content.error) {
        addInformation(menuText(MenuBarStrings::errorTitle(*content.error).resolved()));
        addCommand(DesignSystem::NVStrings::dismiss(), true, &MenuBarViewModel::dismissError);
        addSeparator();
    }

    if (content.groups.empty()) {
        addInformation(menuText(MenuBarStrings::noGroups().resolved()));
    }
    for (const auto& item : content.groups) {
        auto* toggle = addAction(groupIcon(item.symbol), menuText(item.name));
        toggle->setCheckable(true);
        toggle->setChecked(item.isActive);
        // While the model is busy every group is greyed, the active one included, so no second
        // switch can be started from here.
        toggle->setEnabled(!content.isBusy);
        // Qt flips the tick before it sends triggered, so checked is the new state. Clicking an
        // unticked Home arrives as true and activates it; clicking a ticked Work arrives as false
        // and the tick is put back. setChecked does not send triggered, so this cannot loop. The
        // id is copied because the content may have been replaced by the time of the click.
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
    // These two stay in the menu and are greyed when they do not apply, whereas the sleep entry
    // below is left out altogether.
    addCommand(MenuBarStrings::deactivateAll(), content.canDeactivate,
               &MenuBarViewModel::deactivateAll);
    addCommand(MenuBarStrings::captureCurrentLayout(), content.canCapture,
               &MenuBarViewModel::captureCurrentLayout);
    if (model_->canSleepDisplays()) {
        addCommand(MenuBarStrings::sleepAllDisplays(), true, &MenuBarViewModel::sleepDisplays);
    }

    addSeparator();
    // The separator is added together with its entry, so leaving the entry out does not put two
    // separators in a row.
    if (model_->canOpenGroups()) {
        addCommand(MenuBarStrings::displayGroups(), true, &MenuBarViewModel::openGroups)
            ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
        addSeparator();
    }
    // A known version replaces the plain check entry, so at most one of the two is shown. Both
    // call the same model method and differ only in title.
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
