#pragma once

#include <optional>
#include <string>
#include <vector>

#include "CoreTypes/Errors/GroupActivationError.hpp"
#include "CoreTypes/Model/Config.hpp"
#include "CoreTypes/Model/GroupEngineState.hpp"
#include "CoreTypes/Text/LocalizableText.hpp"
#include "CoreTypes/Uuid.hpp"

namespace norvane::FeatureMenuBar {

/// The kinds of failure the menu can report, in their fixed order.
enum class MenuBarErrorKind {
    wouldLeaveZeroDisplays,
    virtualDisplayFailed,
    arrangementFailed,
    rollbackFailed,
    engineBusy,
    groupMissing,
    virtualDisplaysDisabled,
    activationFailed,
    configUnreadable,
    configUnwritable,
};

/// The menu's one error line. Only `activationFailed` shows the group name;
/// the other kinds carry it without showing it.
struct MenuBarError {
    MenuBarErrorKind kind = MenuBarErrorKind::activationFailed;
    std::optional<std::string> groupName{};

    /// The line for an engine failure; none for `cancelled`, which the user
    /// caused and needs no telling about. Payloads are dropped.
    static std::optional<MenuBarError> fromActivationError(
        const CoreTypes::GroupActivationError& error,
        const std::optional<std::string>& groupName);

    /// `activationFailed` for a failed state, named after the first group
    /// with the state's id when there is one; none for every other state.
    static std::optional<MenuBarError> fromState(const CoreTypes::GroupEngineState& state,
                                                 const std::vector<CoreTypes::DisplayGroup>& groups);

    bool operator==(const MenuBarError&) const = default;
};

/// One group row of the menu.
struct MenuBarGroupItem {
    CoreTypes::Uuid id{};
    std::string name{};
    std::string symbol{};
    /// The engine rests active on this group.
    bool isActive = false;
    /// A switch to this group is in flight.
    bool isBusy = false;

    bool operator==(const MenuBarGroupItem&) const = default;
};

/// Everything the menu shows.
struct MenuBarContent {
    std::optional<MenuBarError> error{};
    std::vector<MenuBarGroupItem> groups{};
    /// Some group is in flight.
    bool isBusy = false;
    bool canDeactivate = false;
    bool canCapture = false;

    /// No error, no groups, every flag false.
    static const MenuBarContent& empty();

    bool operator==(const MenuBarContent&) const = default;
};

struct MenuBarContentDeriver {
    MenuBarContentDeriver() = delete;

    /// Only the engine state says which group is active: the configuration's
    /// recorded active group is not read, and nothing is active mid-switch.
    static MenuBarContent derive(const CoreTypes::Config& config,
                                 const CoreTypes::GroupEngineState& state,
                                 const std::optional<MenuBarError>& error);

    /// The group of an `active` state.
    static std::optional<CoreTypes::Uuid> activeGroupID(const CoreTypes::GroupEngineState& state);
    /// The group of a state with a switch in flight (rolling back included).
    static std::optional<CoreTypes::Uuid> inFlightGroupID(
        const CoreTypes::GroupEngineState& state);
};

/// The menu's fixed texts, keyed by their English wording.
struct MenuBarStrings {
    MenuBarStrings() = delete;

    using Text = CoreTypes::LocalizableText;

    static Text errorTitle(const MenuBarError& error);

    static Text noGroups() { return Text("No Display Groups Yet"); }
    static Text deactivateAll() { return Text("Deactivate All"); }
    static Text captureCurrentLayout() { return Text("Capture Current Layout"); }
    static Text sleepAllDisplays() { return Text("Sleep All Displays"); }
    static Text displayGroups() { return Text("Display Groups…"); }
    static Text updateTo(const std::string& version) { return Text("Update to %@…", {version}); }
    static Text checkForUpdates() { return Text("Check for Updates…"); }
    static Text settings() { return Text("Settings…"); }
    static Text quit();
};

}  // namespace norvane::FeatureMenuBar
