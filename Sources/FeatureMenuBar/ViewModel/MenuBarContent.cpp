/*
 * Maps engine states, engine errors and the configuration to the plain values the menu draws and
 * the wording of its error line. MenuBarError has two sources: an error a command threw, which
 * keeps its specific kind, or a failed engine state, which gives only the general
 * activationFailed. derive() combines one state, the configured groups and an error chosen by the
 * caller into a fresh MenuBarContent, and errorTitle() words that error later. Nothing is kept
 * between calls, so the same arguments give the same content.
 */
#include "FeatureMenuBar/ViewModel/MenuBarContent.hpp"

#include <type_traits>
#include <variant>

#include "CoreTypes/AppIdentity.hpp"

namespace norvane::FeatureMenuBar {

using CoreTypes::GroupActivationError;
using CoreTypes::GroupEngineState;
using CoreTypes::Uuid;

std::optional<MenuBarError> MenuBarError::fromActivationError(
    const GroupActivationError& error, const std::optional<std::string>& groupName) {
    // The lambda is compiled once for each alternative of the error's variant, and std::is_same_v
    // picks the branch for it at compile time. An empty result stands for a cancellation.
    const auto kind = std::visit(
        [](const auto& c) -> std::optional<MenuBarErrorKind> {
            using C = std::decay_t<decltype(c)>;
            using E = GroupActivationError;
            if constexpr (std::is_same_v<C, E::VirtualDisplayFailed>) {
                return MenuBarErrorKind::virtualDisplayFailed;
            } else if constexpr (std::is_same_v<C, E::ArrangementFailed>) {
                return MenuBarErrorKind::arrangementFailed;
            } else if constexpr (std::is_same_v<C, E::RollbackFailed>) {
                return MenuBarErrorKind::rollbackFailed;
            } else if constexpr (std::is_same_v<C, E::GroupNotFound>) {
                return MenuBarErrorKind::groupMissing;
            } else if constexpr (std::is_same_v<C, E::WouldLeaveZeroDisplays>) {
                return MenuBarErrorKind::wouldLeaveZeroDisplays;
            } else if constexpr (std::is_same_v<C, E::VirtualDisplaysDisabled>) {
                return MenuBarErrorKind::virtualDisplaysDisabled;
            } else if constexpr (std::is_same_v<C, E::Cancelled>) {
                return std::nullopt;
            } else {
                // An alternative not named in the chain stops the build here, instead of being
                // shown to the user as a busy engine.
                static_assert(std::is_same_v<C, E::EngineBusy>);
                return MenuBarErrorKind::engineBusy;
            }
        },
        error.value());
    if (!kind) {
        return std::nullopt;
    }
    return MenuBarError{*kind, groupName};
}

std::optional<MenuBarError> MenuBarError::fromState(
    const GroupEngineState& state, const std::vector<CoreTypes::DisplayGroup>& groups) {
    const auto* failed = state.as<GroupEngineState::Failed>();
    if (failed == nullptr) {
        return std::nullopt;
    }
    // The name stays empty when the state carries no id or its group is no longer configured;
    // errorTitle() then falls back to the wording without a name.
    MenuBarError error{MenuBarErrorKind::activationFailed, std::nullopt};
    if (failed->groupID) {
        for (const auto& group : groups) {
            if (group.id == *failed->groupID) {
                error.groupName = group.name;
                break;
            }
        }
    }
    return error;
}

const MenuBarContent& MenuBarContent::empty() {
    // Made on the first call and shared from then on, so the returned reference stays valid while
    // the program runs.
    static const MenuBarContent value{};
    return value;
}

std::optional<Uuid> MenuBarContentDeriver::activeGroupID(const GroupEngineState& state) {
    if (const auto* active = state.as<GroupEngineState::Active>()) {
        return active->groupID;
    }
    return std::nullopt;
}

std::optional<Uuid> MenuBarContentDeriver::inFlightGroupID(const GroupEngineState& state) {
    // The resting states are ruled out first, so a group that is already active is not reported as
    // in flight too.
    if (state.is<GroupEngineState::Active>() || state.is<GroupEngineState::Failed>() ||
        state.is<GroupEngineState::Idle>()) {
        return std::nullopt;
    }
    // Every remaining case carries the id of the group being switched to.
    return state.activeGroupID();
}

MenuBarContent MenuBarContentDeriver::derive(const CoreTypes::Config& config,
                                             const GroupEngineState& state,
                                             const std::optional<MenuBarError>& error) {
    const auto active = activeGroupID(state);
    const auto inFlight = inFlightGroupID(state);
    MenuBarContent content;
    content.groups.reserve(config.groups.size());
    for (const auto& group : config.groups) {
        // An empty optional equals no id, so an idle or failed state leaves both flags false on
        // each row. With groups A and B, active on A marks only A as active; a switch to B marks
        // only B as busy.
        content.groups.push_back(MenuBarGroupItem{group.id, group.name, group.symbol,
                                                  active == group.id, inFlight == group.id});
    }
    content.isBusy = inFlight.has_value();
    // Both ids come from the same state, so a switch in flight means there is no active group and
    // these commands go off until the engine rests. Capturing needs an active group as well, which
    // is what captureCurrentLayout() checks before it starts.
    content.canDeactivate = active.has_value() && !content.isBusy;
    content.canCapture = content.canDeactivate;
    content.error = error;
    return content;
}

CoreTypes::LocalizableText MenuBarStrings::errorTitle(const MenuBarError& error) {
    switch (error.kind) {
        case MenuBarErrorKind::wouldLeaveZeroDisplays:
            return Text("That would leave no displays connected");
        case MenuBarErrorKind::virtualDisplayFailed:
            return Text("A display in that group couldn’t be created");
        case MenuBarErrorKind::arrangementFailed:
            return Text("That arrangement couldn’t be applied");
        case MenuBarErrorKind::rollbackFailed:
            return Text("Couldn’t restore the previous arrangement");
        case MenuBarErrorKind::engineBusy:
            return Text("Still switching — try again in a moment");
        case MenuBarErrorKind::groupMissing:
            return Text("That group no longer exists");
        case MenuBarErrorKind::virtualDisplaysDisabled:
            return Text("Virtual displays are turned off in Settings");
        case MenuBarErrorKind::activationFailed:
            if (error.groupName) {
                // The name is passed as an argument, so the text's key stays the same for every
                // group.
                return Text("Couldn’t switch to “%@”", {*error.groupName});
            }
            return Text("Couldn’t switch displays");
        case MenuBarErrorKind::configUnreadable:
            return Text("Couldn’t read your groups");
        case MenuBarErrorKind::configUnwritable:
            return Text("Couldn’t save the captured layout");
    }
    // Reached only by a kind outside the listed enumerators; the switch has no default, which lets
    // compilers warn about an enumerator left out.
    return Text("Couldn’t switch displays");
}

CoreTypes::LocalizableText MenuBarStrings::quit() {
    return Text("Quit %@", {std::string(CoreTypes::AppIdentity::name)});
}

}  // namespace norvane::FeatureMenuBar
