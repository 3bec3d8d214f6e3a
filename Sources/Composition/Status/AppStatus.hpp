#pragma once

#include <vector>

#include "Composition/Hotkeys/HotkeyConflict.hpp"
#include "Composition/Launch/LaunchReport.hpp"
#include "Composition/Settings/SettingsChange.hpp"
#include "Composition/Settings/SettingsEffectProblem.hpp"
#include "CoreTypes/Model/VirtualDisplayAvailability.hpp"
#include "CoreTypes/Support/Observable.hpp"

namespace norvane::Composition {

/// What is wrong or missing while the app runs. Every launch starts afresh.
///
/// Main thread only. Each property tells its observers only of a value that
/// differs from the stored one. The composition root writes them; everyone
/// may read and observe them.
class AppStatus {
public:
    CoreTypes::Property<std::vector<SettingsEffectProblem>> effectProblems;
    CoreTypes::Property<std::vector<HotkeyConflict>> hotkeyConflicts;
    CoreTypes::Property<bool> isCLIAvailable{false};
    CoreTypes::Property<CoreTypes::VirtualDisplayAvailability> virtualDisplayAvailability;

    /// Takes the effect problems, the shortcut conflicts and the socket's
    /// state of the launch.
    void apply(const LaunchReport& report);
    void apply(const std::vector<HotkeyConflict>& conflicts);
    /// Replaces the problems of every kind whose setting `change` changed by
    /// `problems`: those go, the rest keep their order, `problems` follow.
    void apply(const std::vector<SettingsEffectProblem>& problems, const SettingsChange& change);
};

}  // namespace norvane::Composition
