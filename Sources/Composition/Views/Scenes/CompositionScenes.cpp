// The launch offers' alerts and the two windows as the presenter makes
// them, with the placeholder the app shows until their views are built.

#include <QtWidgets/QMessageBox>
#include <QtWidgets/QWidget>

#include "Composition/Launch/LaunchOffers.hpp"
#include "Composition/Views/LaunchOfferAlerts.hpp"
#include "Composition/Views/PlaceholderWindow.hpp"
#include "Composition/Views/WindowPresenter.hpp"
#include "DesignSystem/Tokens/NVIcons.hpp"
#include "DesignSystem/Views/Screenshots/SceneRegistry.hpp"

namespace norvane::Composition::Views {

namespace {

using CoreTypes::LocalizableText;

QWidget* window(const LocalizableText& title, CoreTypes::Size size, bool isResizable,
                std::string_view symbol) {
    auto made = WindowPresenter::makeWindow(title.resolved(), size, isResizable, [&] {
        return placeholderContent(title, std::string(symbol));
    });
    return made.release();
}

}  // namespace

void registerScenes(DesignSystem::Views::SceneRegistry& registry) {
    registry.add("offer-open-at-login",
                 [] { return LaunchOfferAlerts::makeAlert(LaunchAtLoginOffer::alertTexts()); });
    registry.add("offer-login-window-service", [] {
        return LaunchOfferAlerts::makeAlert(LoginWindowServiceOffer::alertTexts());
    });
    registry.add("window-settings", [] {
        return window(WindowPresenting::settingsTitle(), WindowPresenting::kSettingsSize, false,
                      DesignSystem::NVIcons::settings);
    });
    registry.add("window-groups", [] {
        return window(WindowPresenting::groupsTitle(), WindowPresenting::kGroupsSize, true,
                      DesignSystem::NVIcons::group);
    });
}

}  // namespace norvane::Composition::Views
