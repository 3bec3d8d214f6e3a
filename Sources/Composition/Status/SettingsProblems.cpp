/*
 * Builds the problem rows of the settings window from the app status and the last failed save,
 * then gives each row an identity and a text. The item list reads the current property values once
 * and does not observe them, so a caller has to ask again after a change. Identity and text both
 * visit the same variant, so a new kind of row needs a branch in each of them.
 */
#include "Composition/Status/SettingsProblems.hpp"

#include <string_view>
#include <type_traits>

#include "CoreTypes/AppIdentity.hpp"

namespace norvane::Composition {

using Automation::BrightnessInterceptionOutcome;
using CoreTypes::AppIdentity;
using CoreTypes::LocalizableText;
using Item = SettingsProblemItem;

namespace {

// Maps one effect problem to its row, or to nothing when the brightness outcome is neither a
// missing permission nor an unavailable event tap; the list then skips that problem.
std::optional<Item> rowFor(const SettingsEffectProblem& problem) {
    if (problem.is<SettingsEffectProblem::LaunchAtLoginFailed>()) {
        return Item(Item::LaunchAtLoginFailed{});
    }
    if (problem.is<SettingsEffectProblem::LoginWindowServiceFailed>()) {
        return Item(Item::LoginWindowServiceFailed{});
    }
    // The pointer is dereferenced unchecked: the two tests above must have ruled out every kind
    // but the brightness one. A new kind needs its own test before this line.
    switch (problem.as<SettingsEffectProblem::BrightnessInterceptionUnavailable>()->outcome) {
        case BrightnessInterceptionOutcome::accessibilityPermissionMissing:
            return Item(Item::BrightnessNeedsPermission{});
        case BrightnessInterceptionOutcome::eventTapUnavailable:
            return Item(Item::BrightnessTapUnavailable{});
        default:
            return std::nullopt;
    }
}

}  // namespace

std::string SettingsProblemItem::id() const {
    return std::visit(
        []<class C>(const C& c) -> std::string {
            if constexpr (std::is_same_v<C, HotkeyConflict>) {
                // The name keeps conflicts apart, so a conflict for Desk gets hotkey-Desk. The
                // other kinds carry a fixed identity, which stays the same when their reason text
                // changes.
                return "hotkey-" + c.name;
            } else if constexpr (std::is_same_v<C, VirtualDisplaysUnavailable>) {
                return "virtualDisplays";
            } else if constexpr (std::is_same_v<C, SettingsNotSaved>) {
                return "settingsWrite";
            } else if constexpr (std::is_same_v<C, LaunchAtLoginFailed>) {
                return "launchAtLogin";
            } else if constexpr (std::is_same_v<C, LoginWindowServiceFailed>) {
                return "loginWindowService";
            } else if constexpr (std::is_same_v<C, BrightnessNeedsPermission>) {
                return "brightnessPermission";
            } else if constexpr (std::is_same_v<C, BrightnessTapUnavailable>) {
                return "brightnessTap";
            } else {
                // Stops the build when the variant gains an alternative without a branch here,
                // instead of letting it pass as the socket row.
                static_assert(std::is_same_v<C, CLIUnavailable>);
                return "cli";
            }
        },
        value_);
}

std::vector<Item> SettingsProblemList::items(
    const AppStatus& status, const std::optional<SettingsFailure>& settingsFailure) {
    std::vector<Item> rows;
    if (settingsFailure) {
        rows.emplace_back(Item::SettingsNotSaved{settingsFailure->reason});
    }
    for (const auto& problem : status.effectProblems.get()) {
        // Rows keep the order in which the problems are stored, without gaps for the skipped ones.
        if (auto row = rowFor(problem)) {
            rows.push_back(std::move(*row));
        }
    }
    for (const auto& conflict : status.hotkeyConflicts.get()) {
        rows.emplace_back(Item::HotkeyConflict{conflict.ownerName});
    }
    if (const auto* reason = status.virtualDisplayAvailability.get().reason()) {
        rows.emplace_back(Item::VirtualDisplaysUnavailable{*reason});
    }
    // The property starts out false, so this row is also present until a launch report with a
    // started server has been applied.
    if (!status.isCLIAvailable.get()) {
        rows.emplace_back(Item::CLIUnavailable{});
    }
    return rows;
}

LocalizableText SettingsProblemCopy::message(const Item& item) {
    const std::string appName(AppIdentity::name);
    return std::visit(
        [&]<class C>(const C& c) -> LocalizableText {
            if constexpr (std::is_same_v<C, Item::HotkeyConflict>) {
                // The format strings are lookup keys: changing one here without changing the app's
                // table loses its translation.
                return {"Another app already uses the shortcut for %@.", {c.name}};
            } else if constexpr (std::is_same_v<C, Item::VirtualDisplaysUnavailable>) {
                return {"Virtual displays are unavailable on this Mac: %@", {c.reason}};
            } else if constexpr (std::is_same_v<C, Item::SettingsNotSaved>) {
                return {"That setting could not be saved: %@", {c.reason}};
            } else if constexpr (std::is_same_v<C, Item::LaunchAtLoginFailed>) {
                return {"macOS refused to open %@ at login.", {appName}};
            } else if constexpr (std::is_same_v<C, Item::LoginWindowServiceFailed>) {
                return {
                    "macOS would not set up the background service. Look for %@ under Login "
                    "Items in System Settings; a build that is not signed for distribution "
                    "cannot register one at all.",
                    {appName}};
            } else if constexpr (std::is_same_v<C, Item::BrightnessNeedsPermission>) {
                return LocalizableText(
                    "Brightness keys need accessibility permission in System Settings › "
                    "Privacy & Security.");
            } else if constexpr (std::is_same_v<C, Item::BrightnessTapUnavailable>) {
                return LocalizableText("The brightness keys could not be intercepted on this Mac.");
            } else {
                // The same build-time guard as in id(), so no row can be left without its own
                // text.
                static_assert(std::is_same_v<C, Item::CLIUnavailable>);
                return {"%@ cannot reach the app: its socket is in use.",
                        {std::string(AppIdentity::cliName)}};
            }
        },
        item.value());
}

}  // namespace norvane::Composition
