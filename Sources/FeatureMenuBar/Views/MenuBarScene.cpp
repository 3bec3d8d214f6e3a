#include "FeatureMenuBar/Views/MenuBarScene.hpp"

#include <QtGui/QCursor>
#include <QtWidgets/QApplication>
#include <QtWidgets/QSystemTrayIcon>
#include <QtWidgets/QWidget>
#include <atomic>

#include "CoreTypes/Logging/Log.hpp"
#include "DesignSystem/Views/NVPalette.hpp"
#include "DesignSystem/Views/NVSymbols.hpp"

namespace norvane::FeatureMenuBar::Views {

MenuBarScene::MenuBarScene(std::shared_ptr<MenuBarViewModel> model)
    : model_(std::move(model)), menu_(std::make_unique<MenuBarRootView>(model_)) {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        static std::atomic<bool> logged{false};
        if (!logged.exchange(true)) {
            CoreTypes::Log::ui().log("no system tray: running without the menu-bar item");
        }
        return;
    }
    tray_ = std::make_unique<QSystemTrayIcon>();
    tray_->setContextMenu(menu_.get());
    QObject::connect(tray_.get(), &QSystemTrayIcon::activated, menu_.get(),
                     [menu = menu_.get()](QSystemTrayIcon::ActivationReason reason) {
                         if (reason == QSystemTrayIcon::Trigger) {
                             menu->popup(QCursor::pos());
                         }
                     });
    labelConnection_ = model_->label.observe([this](const MenuBarLabel& l) { showLabel(l); });
    // The icon comes first: an item shown without one is refused with a warning.
    showLabel(model_->label());
    tray_->show();
    nameItemWindow(tray_->toolTip());
}

MenuBarScene::~MenuBarScene() {
    labelConnection_.disconnect();
    tray_.reset();
}

QIcon MenuBarScene::icon(const MenuBarLabel& label) {
    return DesignSystem::Views::symbolIcon(
        label.symbol,
        DesignSystem::Views::nvColor(DesignSystem::NVColors::text, QApplication::palette()));
}

void MenuBarScene::showLabel(const MenuBarLabel& label) {
    const QString text = QString::fromStdString(label.toolTip().resolved());
    tray_->setIcon(icon(label));
    tray_->setToolTip(text);
    nameItemWindow(text);
}

void MenuBarScene::nameItemWindow(const QString& name) {
    // An XEmbed tray item is a small window of ours inside the tray, made
    // when the item is shown, and assistive technology reads that window's
    // name; Qt leaves it unnamed.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->objectName() == QLatin1String("QSystemTrayIconSys")) {
            window->setWindowTitle(name);
        }
    }
}

}  // namespace norvane::FeatureMenuBar::Views
