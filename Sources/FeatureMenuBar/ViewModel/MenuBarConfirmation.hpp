#pragma once

#include <optional>
#include <string>
#include <variant>

#include "CoreTypes/Model/AppSettings.hpp"
#include "CoreTypes/Text/LocalizableText.hpp"

namespace norvane::FeatureMenuBar {

/// What the user is asked to confirm.
class MenuBarIntent {
public:
    struct Activate {
        std::string groupName;
        bool operator==(const Activate&) const = default;
    };
    struct DeactivateAll {
        bool operator==(const DeactivateAll&) const = default;
    };
    using Case = std::variant<Activate, DeactivateAll>;

    static MenuBarIntent activate(std::string groupName) {
        return MenuBarIntent(Activate{std::move(groupName)});
    }
    static MenuBarIntent deactivateAll() { return MenuBarIntent(DeactivateAll{}); }

    [[nodiscard]] const Case& value() const { return value_; }

    bool operator==(const MenuBarIntent&) const = default;

private:
    explicit MenuBarIntent(Case value) : value_(std::move(value)) {}
    Case value_;
};

/// The question put to the user before a switch or a deactivation.
struct MenuBarConfirmation {
    MenuBarIntent intent;

    [[nodiscard]] CoreTypes::LocalizableText title() const;
    [[nodiscard]] CoreTypes::LocalizableText message() const;
    [[nodiscard]] CoreTypes::LocalizableText confirmButton() const;
    [[nodiscard]] CoreTypes::LocalizableText cancelButton() const;

    bool operator==(const MenuBarConfirmation&) const = default;
};

struct MenuBarConfirmationPolicy {
    MenuBarConfirmationPolicy() = delete;

    /// The question to ask, or none when the settings say not to ask.
    static std::optional<MenuBarConfirmation> confirmation(const MenuBarIntent& intent,
                                                           const CoreTypes::AppSettings& settings);
};

}  // namespace norvane::FeatureMenuBar
