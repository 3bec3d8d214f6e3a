#pragma once

#include <QtWidgets/QMenu>
#include <memory>
#include <string>

#include "CoreTypes/Support/Observable.hpp"
#include "DesignSystem/Views/NVMenu.hpp"
#include "FeatureMenuBar/ViewModel/MenuBarViewModel.hpp"

namespace norvane::FeatureMenuBar::Views {

/// A name or a text built from one, as a menu shows it: `&` stays an
/// ampersand instead of marking a mnemonic.
QString menuText(const std::string& text);

/// The menu of the menu-bar item, kept in step with the model's content. It
/// reloads the model each time it opens.
class MenuBarRootView : public DesignSystem::Views::NVMenu {
public:
    explicit MenuBarRootView(std::shared_ptr<MenuBarViewModel> model, QWidget* parent = nullptr);

    /// Builds the entries again from the model as it is now.
    void rebuild();

protected:
    void changeEvent(QEvent* event) override;

private:
    QAction* addCommand(const CoreTypes::LocalizableText& title, bool enabled,
                        void (MenuBarViewModel::*operation)());
    /// The group's symbol in the text colour, light on the highlight and
    /// dimmed when disabled.
    QIcon groupIcon(const std::string& symbol) const;

    std::shared_ptr<MenuBarViewModel> model_;
    CoreTypes::Connection contentConnection_;
};

}  // namespace norvane::FeatureMenuBar::Views
