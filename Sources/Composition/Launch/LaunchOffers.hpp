#pragma once

#include <string>

#include "Automation/LoginItems/ServiceRegistration.hpp"
#include "CoreTypes/Model/AppSettings.hpp"
#include "CoreTypes/Text/LocalizableText.hpp"

namespace norvane::Composition {

/// The answer to the offer to open the app at login.
enum class LaunchAtLoginAnswer { openAtLogin, notNow };

/// The answer to the offer to set up displays at the login window.
enum class LoginWindowServiceAnswer { install, notNow };

/// What one offer's alert says. The first button is the default and gives
/// the positive answer; the second (Escape, or closing the alert) gives
/// "not now".
struct OfferAlertTexts {
    CoreTypes::LocalizableText message;
    CoreTypes::LocalizableText informative;
    CoreTypes::LocalizableText firstButton;
    CoreTypes::LocalizableText secondButton;

    bool operator==(const OfferAlertTexts&) const = default;
};

/// The offer, made at the end of the start, to open the app at login.
namespace LaunchAtLoginOffer {
/// Only on the first launch, and only while opening at login is off.
bool shouldOffer(bool isFirstLaunch, const CoreTypes::AppSettings& settings);
OfferAlertTexts alertTexts();
}  // namespace LaunchAtLoginOffer

/// The offer to set up the privileged service so that displays exist at the
/// login window; made at every launch until the user has answered once.
namespace LoginWindowServiceOffer {
bool shouldOffer(const CoreTypes::AppSettings& settings);
OfferAlertTexts alertTexts();
}  // namespace LoginWindowServiceOffer

/// The privileged service's registration in one line, for the status reply.
namespace LoginWindowServiceReport {
/// "registered and allowed to run (macOS: enabled)", or for a service that
/// is not set up the reason and the status, as in "not set up, though it is
/// switched on (macOS: notFound)".
std::string describe(Automation::ServiceRegistrationStatus status,
                     CoreTypes::LoginWindowServiceConsent consent);
}  // namespace LoginWindowServiceReport

}  // namespace norvane::Composition
