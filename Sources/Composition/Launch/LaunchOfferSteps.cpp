/*
 * Runs the two launch questions as links in a chain of callbacks: each one either goes straight on
 * to `next` or presents its question, saves the answer and then goes on. Without a presenter a
 * question is skipped and nothing is saved. `next` is called without a check, so it must not be
 * empty.
 */
#include "Composition/Launch/LaunchOfferSteps.hpp"

#include <utility>

namespace norvane::Composition::LaunchOfferSteps {

using CoreTypes::AppSettings;
using CoreTypes::LoginWindowServiceConsent;

void offerLaunchAtLogin(const std::shared_ptr<SettingsStore>& settings,
                        const LaunchAtLoginPresenter& present, std::function<void()> next) {
    if (!present ||
        !LaunchAtLoginOffer::shouldOffer(settings->isFirstLaunch(), settings->settings())) {
        next();
        return;
    }
    present([settings, next = std::move(next)](LaunchAtLoginAnswer answer) {
        if (answer == LaunchAtLoginAnswer::openAtLogin) {
            // The store receives `next` as its completion, so this branch returns before the
            // direct call below could run it twice.
            settings->set(&AppSettings::launchAtLogin, true, next);
            return;
        }
        settings->persistCurrentSettings();
        next();
    });
}

void offerLoginWindowService(const std::shared_ptr<SettingsStore>& settings,
                             const LoginWindowServicePresenter& present,
                             std::function<void()> next) {
    if (!present || !LoginWindowServiceOffer::shouldOffer(settings->settings())) {
        next();
        return;
    }
    present([settings, next = std::move(next)](LoginWindowServiceAnswer answer) {
        // Both answers replace `notAsked`, the one value for which the offer is due, so either of
        // them, once saved, ends the question.
        settings->set(&AppSettings::loginWindowService,
                      answer == LoginWindowServiceAnswer::install
                          ? LoginWindowServiceConsent::wanted
                          : LoginWindowServiceConsent::declined,
                      next);
    });
}

}  // namespace norvane::Composition::LaunchOfferSteps
