#pragma once

#include <functional>

#include "FeatureMenuBar/ViewModel/MenuBarConfirmation.hpp"

class QMessageBox;
class QWidget;

namespace norvane::FeatureMenuBar::Views {

/// Puts a switch or a deactivation to the user as a warning alert.
class MenuBarAlertConfirmer {
public:
    MenuBarAlertConfirmer() = delete;

    /// The alert, not yet shown: the title and message in plain text, the
    /// confirm button first and default, cancel on Escape.
    static QMessageBox* makeAlert(const MenuBarConfirmation& confirmation,
                                  QWidget* parent = nullptr);

    /// Opens the alert without blocking and calls `completion` on the main
    /// thread with true exactly when the confirm button was chosen. Returns
    /// the alert, which deletes itself once answered.
    static QMessageBox* present(const MenuBarConfirmation& confirmation,
                                std::function<void(bool)> completion);
};

}  // namespace norvane::FeatureMenuBar::Views
