/*
 * Checks by table when each launch offer is due, word for word what its alert says, and how the
 * state of the background service is described in a report. The functions under test are called
 * directly with plain values, without a store or a harness. An offer depends on the saved
 * settings, and the open-at-login offer also on whether this is the first launch.
 */
#include <gtest/gtest.h>

#include <string>

#include "Composition/Launch/LaunchOffers.hpp"

using namespace norvane::Composition;
using norvane::Automation::ServiceRegistrationStatus;
using norvane::CoreTypes::AppSettings;
using norvane::CoreTypes::LoginWindowServiceConsent;

TEST(LaunchOffers, WhenEachOfferIsMade) {
    struct OpenAtLogin {
        bool firstLaunch;
        bool launchAtLogin;
        bool offered;
    };
    // All four combinations of the two flags. Only a first launch with open at login still off
    // leads to the offer.
    const OpenAtLogin openAtLogin[] = {
        {true, false, true},
        {true, true, false},
        {false, false, false},
        {false, true, false},
    };
    for (const auto& c : openAtLogin) {
        AppSettings settings;
        settings.launchAtLogin = c.launchAtLogin;
        EXPECT_EQ(LaunchAtLoginOffer::shouldOffer(c.firstLaunch, settings), c.offered)
            << "first launch " << c.firstLaunch << ", open at login " << c.launchAtLogin;
    }

    // Only a consent that was never asked for leads to the offer; both answers, yes or no, end it.
    const std::pair<LoginWindowServiceConsent, bool> loginWindow[] = {
        {LoginWindowServiceConsent::notAsked, true},
        {LoginWindowServiceConsent::declined, false},
        {LoginWindowServiceConsent::wanted, false},
    };
    for (const auto& [consent, offered] : loginWindow) {
        AppSettings settings;
        settings.loginWindowService = consent;
        // The cast prints the consent as a number on failure, as a scoped enum has no stream
        // output of its own.
        EXPECT_EQ(LoginWindowServiceOffer::shouldOffer(settings), offered)
            << static_cast<int>(consent);
    }
}

TEST(LaunchOffers, AlertTextsNameTheProduct) {
    const auto atLogin = LaunchAtLoginOffer::alertTexts();
    EXPECT_EQ(atLogin.message.resolved(), "Open Norvane when you log in?");
    EXPECT_EQ(atLogin.informative.resolved(),
              "Your display groups can only be applied while the app is running. Opening at "
              "login means your setup is ready before you sit down.\n\nYou can change this "
              "later in Settings.");
    EXPECT_EQ(atLogin.firstButton.resolved(), "Open at Login");
    EXPECT_EQ(atLogin.secondButton.resolved(), "Not Now");

    const auto service = LoginWindowServiceOffer::alertTexts();
    EXPECT_EQ(service.message.resolved(), "Set up displays at the login window?");
    // The escaped bytes are an em dash in UTF-8. The space after them matters: a hex digit in that
    // place would be read as part of the last escape.
    EXPECT_EQ(service.informative.resolved(),
              "Norvane runs in your user session, so it cannot create displays until somebody "
              "logs in. A Mac you reach over the network, with no monitor attached, has no "
              "display to log in on.\n\nA background service fixes that. It runs from the "
              "moment the Mac starts, and macOS will ask you to allow it \xE2\x80\x94 that "
              "request comes from the system, not from us.\n\nIf you always log in at this Mac "
              "with a monitor in front of you, you do not need it. You can change this later "
              "in Settings.");
    EXPECT_EQ(service.firstButton.resolved(), "Set Up Service");
    EXPECT_EQ(service.secondButton.resolved(), "Not Now");
}

TEST(LoginWindowServiceReport, DescribesEveryRow) {
    using Status = ServiceRegistrationStatus;
    using Consent = LoginWindowServiceConsent;
    struct Case {
        Status status;
        Consent consent;
        std::string text;
    };
    // An enabled service gets the same text whatever the consent says. For a service that is not
    // set up, the consent picks the wording and the status only fills the brackets: notFound with
    // declined gives "you declined it (macOS: notFound)".
    const Case cases[] = {
        {Status::enabled, Consent::declined, "registered and allowed to run (macOS: enabled)"},
        {Status::enabled, Consent::notAsked, "registered and allowed to run (macOS: enabled)"},
        {Status::requiresApproval, Consent::wanted,
         "waiting for approval \xE2\x80\x94 allow it under Login Items in System Settings"},
        {Status::notRegistered, Consent::notAsked,
         "not set up; you have not been asked yet (macOS: notRegistered)"},
        {Status::notFound, Consent::declined, "not set up; you declined it (macOS: notFound)"},
        {Status::notFound, Consent::wanted,
         "not set up, though it is switched on (macOS: notFound)"},
        {Status::notRegistered, Consent::wanted,
         "not set up, though it is switched on (macOS: notRegistered)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LoginWindowServiceReport::describe(c.status, c.consent), c.text);
    }
}
