#pragma once

#include <QtWidgets/QWidget>
#include <memory>

#include "CoreTypes/Support/Observable.hpp"
#include "FeatureMenuBar/ViewModel/MenuBarViewModel.hpp"

namespace norvane::DesignSystem::Views {
class NVLabel;
class NVSymbolView;
}  // namespace norvane::DesignSystem::Views

namespace norvane::FeatureMenuBar::Views {

/// The menu-bar item's label: the subject group's symbol and, when shown,
/// its name as plain text. Assistive technology reads the spoken label.
class MenuBarLabelView : public QWidget {
public:
    explicit MenuBarLabelView(std::shared_ptr<MenuBarViewModel> model, QWidget* parent = nullptr);

    [[nodiscard]] DesignSystem::Views::NVSymbolView* symbolView() const { return symbol_; }
    [[nodiscard]] DesignSystem::Views::NVLabel* nameLabel() const { return name_; }

private:
    void showLabel(const MenuBarLabel& label);

    std::shared_ptr<MenuBarViewModel> model_;
    DesignSystem::Views::NVSymbolView* symbol_;
    DesignSystem::Views::NVLabel* name_;
    CoreTypes::Connection labelConnection_;
};

}  // namespace norvane::FeatureMenuBar::Views
