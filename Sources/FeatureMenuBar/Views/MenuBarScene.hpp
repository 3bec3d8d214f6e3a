#pragma once

#include <QtGui/QIcon>
#include <memory>

#include "CoreTypes/Support/Observable.hpp"
#include "FeatureMenuBar/ViewModel/MenuBarViewModel.hpp"
#include "FeatureMenuBar/Views/MenuBarRootView.hpp"

class QSystemTrayIcon;

namespace norvane::FeatureMenuBar::Views {

/// The app's item in the system tray: the label's symbol as its icon, the
/// label's tooltip (the spoken label, after the group's name when that is
/// shown) as its tooltip and accessible name, and the menu on either click.
/// A tray item has no text beside its icon. Without a system tray the app
/// runs without the item.
class MenuBarScene {
public:
    explicit MenuBarScene(std::shared_ptr<MenuBarViewModel> model);
    ~MenuBarScene();
    MenuBarScene(const MenuBarScene&) = delete;
    MenuBarScene& operator=(const MenuBarScene&) = delete;

    [[nodiscard]] MenuBarRootView* menu() const { return menu_.get(); }
    /// Null without a system tray.
    [[nodiscard]] QSystemTrayIcon* trayIcon() const { return tray_.get(); }

    /// The label's symbol as the tray draws it.
    static QIcon icon(const MenuBarLabel& label);

private:
    void showLabel(const MenuBarLabel& label);
    static void nameItemWindow(const QString& name);

    std::shared_ptr<MenuBarViewModel> model_;
    std::unique_ptr<MenuBarRootView> menu_;
    std::unique_ptr<QSystemTrayIcon> tray_;
    CoreTypes::Connection labelConnection_;
};

}  // namespace norvane::FeatureMenuBar::Views
