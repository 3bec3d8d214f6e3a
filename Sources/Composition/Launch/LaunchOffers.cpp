/*
 * Decides when the two launch offers are due, supplies the texts of their alerts and puts the
 * state of the login window service into words. The decisions depend only on the values passed in.
 * Nothing is remembered here, so what keeps an offer from coming back is the state the caller
 * passes next time.
 */
#include "Composition/Launch/LaunchOffers.hpp"

#include "CoreTypes/AppIdentity.hpp"

namespace norvane::Composition {

using Automation::ServiceRegistrationStatus;
using CoreTypes::AppIdentity;
using CoreTypes::LocalizableText;
using CoreTypes::LoginWindowServiceConsent;

namespace {

std::string productName() {
    return std::string(AppIdentity::name);
}

}  // namespace

bool LaunchAtLoginOffer::shouldOffer(bool isFirstLaunch, const CoreTypes::AppSettings& settings) {
    // Both conditions must hold: a later launch does not ask even with the setting off, and a
    // first launch does not ask when it is already on.
    return isFirstLaunch && !settings.launchAtLogin;
}

OfferAlertTexts LaunchAtLoginOffer::alertTexts() {
    // The entries are matched by position: title, explanation, accepting button, declining button.
    // The title's placeholder takes the product name.
    return {
        LocalizableText("Open %@ when you log in?", {productName()}),
        LocalizableText("Your display groups can only be applied while the app is running. "
                        "Opening at login means your setup is ready before you sit down.\n\n"
                        "You can change this later in Settings."),
        LocalizableText("Open at Login"),
        LocalizableText("Not Now"),
    };
}

bool LoginWindowServiceOffer::shouldOffer(const CoreTypes::AppSettings& settings) {
    // Unlike the offer above, this one does not depend on the first launch, so it stays due at
    // later starts until an answer is stored.
    return settings.loginWindowService == LoginWindowServiceConsent::notAsked;
}

OfferAlertTexts LoginWindowServiceOffer::alertTexts() {
    return {
        LocalizableText("Set up displays at the login window?"),
        LocalizableText(
            "%@ runs in your user session, so it cannot create displays until somebody logs "
            "in. A Mac you reach over the network, with no monitor attached, has no display to "
            "log in on.\n\n"
            "A background service fixes that. It runs from the moment the Mac starts, and "
            "macOS will ask you to allow it \u2014 that request comes from the system, not from "
            "us.\n\n"
            "If you always log in at this Mac with a monitor in front of you, you do not need "
            "it. You can change this later in Settings.",
            {productName()}),
        LocalizableText("Set Up Service"),
        LocalizableText("Not Now"),
    };
}

std::string LoginWindowServiceReport::describe(ServiceRegistrationStatus status,
                                               LoginWindowServiceConsent consent) {
    // Filled only for the two statuses that leave the switch by `break`. The other two return at
    // once, whatever the consent, because the system's answer then says enough.
    std::string statusName;
    switch (status) {
        case ServiceRegistrationStatus::enabled:
            return "registered and allowed to run (macOS: enabled)";
        case ServiceRegistrationStatus::requiresApproval:
            return "waiting for approval \u2014 allow it under Login Items in System Settings";
        case ServiceRegistrationStatus::notRegistered:
            statusName = "notRegistered";
            break;
        case ServiceRegistrationStatus::notFound:
            statusName = "notFound";
            break;
    }
    std::string reason;
    // With no registration in place, the consent explains why. `wanted` gets its own wording, as
    // the setting and the system disagree there.
    switch (consent) {
        case LoginWindowServiceConsent::notAsked:
            reason = "not set up; you have not been asked yet";
            break;
        case LoginWindowServiceConsent::declined:
            reason = "not set up; you declined it";
            break;
        case LoginWindowServiceConsent::wanted:
            reason = "not set up, though it is switched on";
            break;
    }
    // A status of `notFound` with a declined consent reads "not set up; you declined it (macOS:
    // notFound)".
    return reason + " (macOS: " + statusName + ")";
}

}  // namespace norvane::Composition
