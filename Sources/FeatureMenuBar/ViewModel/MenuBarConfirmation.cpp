/*
 * Words the question asked before a display group is switched or deactivated, and decides whether
 * to ask it. Each text depends on whether the intent is an activation; any other intent gets the
 * deactivation wording.
 */
#include "FeatureMenuBar/ViewModel/MenuBarConfirmation.hpp"

#include "DesignSystem/Localization/NVStrings.hpp"

namespace norvane::FeatureMenuBar {

using CoreTypes::LocalizableText;

namespace {

// Null for any other kind of intent. The pointer leads into the intent, so it must not outlive it.
const MenuBarIntent::Activate* activation(const MenuBarIntent& intent) {
    return std::get_if<MenuBarIntent::Activate>(&intent.value());
}

}  // namespace

LocalizableText MenuBarConfirmation::title() const {
    if (const auto* a = activation(intent)) {
        return LocalizableText("Switch to “%@”?", {a->groupName});
    }
    return LocalizableText("Deactivate the current display group?");
}

LocalizableText MenuBarConfirmation::message() const {
    if (activation(intent) != nullptr) {
        return LocalizableText("Your displays will be rearranged. Windows may move between them.");
    }
    return LocalizableText(
        "The group’s displays will be removed and your screens will return to normal.");
}

LocalizableText MenuBarConfirmation::confirmButton() const {
    return activation(intent) != nullptr ? LocalizableText("Switch")
                                         : LocalizableText("Deactivate");
}

LocalizableText MenuBarConfirmation::cancelButton() const {
    return DesignSystem::NVStrings::cancel();
}

// An empty result means that no question is needed. Only the setting decides this; the kind of
// intent is not checked, so callers should pass just intents that the texts above fit.
std::optional<MenuBarConfirmation> MenuBarConfirmationPolicy::confirmation(
    const MenuBarIntent& intent, const CoreTypes::AppSettings& settings) {
    if (!settings.confirmBeforeSwitch) {
        return std::nullopt;
    }
    return MenuBarConfirmation{intent};
}

}  // namespace norvane::FeatureMenuBar
