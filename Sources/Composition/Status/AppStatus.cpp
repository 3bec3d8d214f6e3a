/*
 * Feeds the observable status from the launch report, from later hotkey registrations and from the
 * outcome of a settings change.
 */
#include "Composition/Status/AppStatus.hpp"

#include <algorithm>
#include <set>

namespace norvane::Composition {

void AppStatus::apply(const LaunchReport& report) {
    effectProblems.set(report.effectProblems);
    hotkeyConflicts.set(report.hotkeyConflicts);
    isCLIAvailable.set(report.cliServerStarted);
}

void AppStatus::apply(const std::vector<HotkeyConflict>& conflicts) {
    hotkeyConflicts.set(conflicts);
}

void AppStatus::apply(const std::vector<SettingsEffectProblem>& problems,
                      const SettingsChange& change) {
    using Kind = SettingsEffectProblem::Kind;
    std::set<Kind> changed;
    if (change.loginItemTarget()) {
        changed.insert(Kind::launchAtLogin);
    }
    if (change.brightnessInterceptionTarget()) {
        changed.insert(Kind::brightnessInterception);
    }
    if (change.loginWindowServiceTarget()) {
        changed.insert(Kind::loginWindowService);
    }

    auto kept = effectProblems.get();
    std::erase_if(kept, [&](const SettingsEffectProblem& p) { return changed.contains(p.kind()); });
    // Stored once without the changed kinds before the new problems are added: if the same problem
    // comes back, the final value equals the old one, and a single set would not tell the
    // observers that it happened again.
    effectProblems.set(kept);
    kept.insert(kept.end(), problems.begin(), problems.end());
    effectProblems.set(std::move(kept));
}

}  // namespace norvane::Composition
