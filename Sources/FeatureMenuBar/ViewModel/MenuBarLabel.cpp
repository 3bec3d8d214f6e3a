/*
 * Derives the look of the menu-bar item from the configuration and the engine state, and words it
 * for speech and the tooltip. derive() finds the group the state is about and copies what it
 * needs, or falls back to the shared idle label.
 */
#include "FeatureMenuBar/ViewModel/MenuBarLabel.hpp"

#include "CoreTypes/AppIdentity.hpp"
#include "DesignSystem/Tokens/NVIcons.hpp"

namespace norvane::FeatureMenuBar {

using CoreTypes::GroupEngineState;

const MenuBarLabel& MenuBarLabel::idle() {
    static const MenuBarLabel value{std::string(DesignSystem::NVIcons::display), std::nullopt,
                                    false, false};
    return value;
}

CoreTypes::LocalizableText MenuBarLabel::spokenLabel() const {
    const std::string app(CoreTypes::AppIdentity::name);
    if (!groupName) {
        return CoreTypes::LocalizableText("%@, no group active", {app});
    }
    if (isActive) {
        return CoreTypes::LocalizableText("%@, %@ active", {app, *groupName});
    }
    return CoreTypes::LocalizableText("%@, switching to %@", {app, *groupName});
}

CoreTypes::LocalizableText MenuBarLabel::toolTip() const {
    const auto name = text();
    // An empty name would leave a bare dash in front. A drawn, active "Desk" reads as "Desk — app,
    // Desk active".
    if (!name || name->empty()) {
        return spokenLabel();
    }
    return CoreTypes::LocalizableText("%@ \u2014 %@", {*name, spokenLabel().resolved()});
}

namespace {

const CoreTypes::DisplayGroup* subjectGroup(const CoreTypes::Config& config,
                                            const GroupEngineState& state) {
    // A failed state can carry a group id too, so it is excluded before the id is looked up.
    if (state.is<GroupEngineState::Failed>()) {
        return nullptr;
    }
    const auto id = state.activeGroupID();
    if (!id) {
        return nullptr;
    }
    for (const auto& group : config.groups) {
        if (group.id == *id) {
            // Points into the configuration, so it holds only while those groups are unchanged.
            return &group;
        }
    }
    return nullptr;
}

}  // namespace

MenuBarLabel MenuBarLabelDeriver::derive(const CoreTypes::Config& config,
                                         const GroupEngineState& state) {
    const auto* group = subjectGroup(config, state);
    if (group == nullptr) {
        return MenuBarLabel::idle();
    }
    return MenuBarLabel{group->symbol, group->name, config.settings.showMenuBarLabel,
                        state == GroupEngineState::active(group->id)};
}

}  // namespace norvane::FeatureMenuBar
