#pragma once

#include <optional>
#include <string>

#include "CoreTypes/Model/Config.hpp"
#include "CoreTypes/Model/GroupEngineState.hpp"
#include "CoreTypes/Text/LocalizableText.hpp"

namespace norvane::FeatureMenuBar {

/// What the menu-bar item shows: the subject group's symbol and, when asked
/// for, its name.
struct MenuBarLabel {
    std::string symbol{};
    /// The group the label is about; absent when there is none.
    std::optional<std::string> groupName{};
    bool showsName = false;
    /// The subject group is active rather than being switched to.
    bool isActive = false;

    /// The display symbol alone; made once.
    static const MenuBarLabel& idle();

    /// The name drawn beside the symbol.
    [[nodiscard]] std::optional<std::string> text() const {
        return showsName ? groupName : std::nullopt;
    }

    /// What assistive technology reads for the item. It names the group
    /// whether or not the name is drawn.
    [[nodiscard]] CoreTypes::LocalizableText spokenLabel() const;

    /// The item's tooltip and accessible text where the item can show an
    /// icon only (a system tray): the spoken label, after the name that
    /// would be drawn beside the icon, if there is one to read.
    [[nodiscard]] CoreTypes::LocalizableText toolTip() const;

    bool operator==(const MenuBarLabel&) const = default;
};

struct MenuBarLabelDeriver {
    MenuBarLabelDeriver() = delete;

    /// The subject group's look, or the idle label when the state is about
    /// no configured group (idle, failed, or a group since deleted).
    static MenuBarLabel derive(const CoreTypes::Config& config,
                               const CoreTypes::GroupEngineState& state);
};

}  // namespace norvane::FeatureMenuBar
