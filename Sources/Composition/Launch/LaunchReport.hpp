#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "Composition/Hotkeys/HotkeyConflict.hpp"
#include "Composition/Settings/SettingsEffectProblem.hpp"
#include "CoreTypes/Errors/GroupActivationError.hpp"
#include "CoreTypes/Uuid.hpp"

namespace norvane::Composition {

/// What the launch sequence did. At most one of `activatedGroupID` and
/// `activationFailure` is set.
struct LaunchReport {
    std::int64_t orphansReleased = 0;
    /// The group shortcuts' conflicts first, then the actions'.
    std::vector<HotkeyConflict> hotkeyConflicts{};
    std::vector<SettingsEffectProblem> effectProblems{};
    std::optional<CoreTypes::Uuid> activatedGroupID{};
    std::optional<CoreTypes::GroupActivationError> activationFailure{};
    bool cliServerStarted = false;

    bool operator==(const LaunchReport&) const = default;
};

}  // namespace norvane::Composition
