#pragma once

#include <functional>

#include "Composition/Launch/LaunchOffers.hpp"

class QMessageBox;

namespace norvane::Composition::Views {

/// The launch offers as alerts: plain-text information boxes whose first
/// button is the default and whose second answers Escape and closing. They
/// are shown over the whole app without blocking: the answer comes through
/// the callback, once, on the main thread.
namespace LaunchOfferAlerts {

/// The alert for `texts`, not shown yet; the caller owns it.
QMessageBox* makeAlert(const OfferAlertTexts& texts);

/// Raises and activates the alert; `done` learns whether the first button
/// was chosen. The alert deletes itself after answering.
QMessageBox* present(const OfferAlertTexts& texts, std::function<void(bool firstButton)> done);

QMessageBox* presentLaunchAtLogin(std::function<void(LaunchAtLoginAnswer)> done);
QMessageBox* presentLoginWindowService(std::function<void(LoginWindowServiceAnswer)> done);

}  // namespace LaunchOfferAlerts

}  // namespace norvane::Composition::Views
