#pragma once

#include <functional>
#include <memory>

#include "Composition/Launch/LaunchOffers.hpp"
#include "Composition/Settings/SettingsStore.hpp"

namespace norvane::Composition {

/// Shows the open-at-login offer and calls back once, on the main thread,
/// with the answer.
using LaunchAtLoginPresenter =
    std::function<void(std::function<void(LaunchAtLoginAnswer)> answered)>;
/// Shows the login-window-service offer and calls back once, on the main
/// thread, with the answer.
using LoginWindowServicePresenter =
    std::function<void(std::function<void(LoginWindowServiceAnswer)> answered)>;

/// The two offers that end the start. Each asks only when its offer is due,
/// commits the answer through the settings store and then calls `next` on
/// the main thread; an answer that cannot be saved is the store's failure,
/// and the offer comes again at the next start. Main thread only.
namespace LaunchOfferSteps {

/// On a first launch with opening at login off. "Open at Login" turns the
/// setting on (its effect registers the login item); "Not Now" writes the
/// present settings without running any effect.
void offerLaunchAtLogin(const std::shared_ptr<SettingsStore>& settings,
                        const LaunchAtLoginPresenter& present, std::function<void()> next);

/// While the consent is not asked. Either answer is committed with its
/// effect: `wanted` or `declined`.
void offerLoginWindowService(const std::shared_ptr<SettingsStore>& settings,
                             const LoginWindowServicePresenter& present,
                             std::function<void()> next);

}  // namespace LaunchOfferSteps

}  // namespace norvane::Composition
