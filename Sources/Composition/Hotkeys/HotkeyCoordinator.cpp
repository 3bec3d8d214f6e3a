/*
 * Reconciles the shortcuts held by a registrar with those that the groups and the app-wide actions
 * ask for. Both sync() overloads take the same path: build the wanted map, let dropStale() release
 * what differs, then claim() the rest and collect the refusals. Groups and actions have separate
 * maps of what is held, so syncing one kind leaves the other's registrations alone, though both go
 * through the same registrar. syncActionHotkeys() carries the actions' refusals on into the app
 * status.
 */
#include "Composition/Hotkeys/HotkeyCoordinator.hpp"

#include <algorithm>
#include <utility>

#include "Automation/Hotkeys/CarbonHotkeyInstaller.hpp"
#include "Automation/Hotkeys/HotkeyRegistrar.hpp"
#include "CoreTypes/Errors/DisplayError.hpp"
#include "CoreTypes/Logging/Log.hpp"
#include "CoreTypes/Text/Localization.hpp"

namespace norvane::Composition {

using CoreTypes::AutomationError;
using CoreTypes::HotkeyAction;
using CoreTypes::KeyCombo;
using CoreTypes::Log;
using CoreTypes::Uuid;

namespace {

/// Unregisters and forgets every registration whose owner no longer wants
/// that combination, before anything is claimed, so that a combination
/// moving between owners in one change moves cleanly.
template <class Key, class OwnerOf>
void dropStale(std::map<Key, KeyCombo>& registered, const std::map<Key, KeyCombo>& wanted,
               OwnerOf ownerOf, CoreTypes::HotkeyRegistering& registrar) {
    // If A changes from combination 1 to 2 while B changes from 2 to 1, both entries differ from
    // what is wanted and both are released here, so neither claim meets the other's old
    // registration. The iterator advances by hand because erase invalidates the one it is given
    // and returns the next.
    for (auto it = registered.begin(); it != registered.end();) {
        const auto want = wanted.find(it->first);
        if (want != wanted.end() && want->second == it->second) {
            ++it;
            continue;
        }
        registrar.unregister(ownerOf(it->first));
        it = registered.erase(it);
    }
}

}  // namespace

std::vector<ActionHotkey> ActionHotkey::all(const CoreTypes::AppSettings& settings) {
    std::vector<ActionHotkey> actions;
    for (const HotkeyAction action : CoreTypes::allCases<HotkeyAction>()) {
        // Without a default case, a compiler that checks switches over enums can point out a new
        // action that has no entry here.
        switch (action) {
            case HotkeyAction::sleepDisplays:
                actions.push_back(ActionHotkey{action, CoreTypes::localized("Sleep all displays"),
                                               settings.sleepDisplaysHotkey});
                break;
        }
    }
    return actions;
}

HotkeyCoordinator::HotkeyCoordinator(std::shared_ptr<CoreTypes::HotkeyRegistering> registrar,
                                     Activate activate, Perform perform)
    : registrar_(std::move(registrar)),
      activate_(std::move(activate)),
      perform_(std::move(perform)) {}

std::vector<HotkeyConflict> HotkeyCoordinator::sync(
    const std::vector<CoreTypes::DisplayGroup>& groups) {
    std::map<Uuid, KeyCombo> wanted;
    for (const auto& group : groups) {
        if (group.hotkey) {
            wanted[group.id] = *group.hotkey;
        }
    }
    dropStale(
        registered_, wanted, [](const Uuid& id) { return id; }, *registrar_);

    std::vector<HotkeyConflict> conflicts;
    // The loop follows the group list and not `wanted`, which is sorted by id. When two groups
    // newly ask for the same combination, the earlier one in the list claims it first and the
    // later one is reported.
    for (const auto& group : groups) {
        if (!group.hotkey) {
            continue;
        }
        // The handler owns copies of the callback and the id, since it is called long after this
        // loop's `group` is gone. It does not capture the coordinator.
        if (auto conflict = claim(registered_, group.id, group.id, group.name, *group.hotkey,
                                  [activate = activate_, id = group.id] { activate(id); })) {
            conflicts.push_back(std::move(*conflict));
        }
    }
    return conflicts;
}

std::vector<HotkeyConflict> HotkeyCoordinator::sync(const std::vector<ActionHotkey>& actions) {
    std::map<HotkeyAction, KeyCombo> wanted;
    for (const auto& action : actions) {
        if (action.combo) {
            wanted[action.action] = *action.combo;
        } else {
            wanted.erase(action.action);
        }
    }
    // The registrar knows an action by the id that CoreTypes::id gives, so the release must use
    // the same id as the claim below.
    dropStale(
        registeredActions_, wanted, [](HotkeyAction a) { return CoreTypes::id(a); }, *registrar_);

    std::vector<HotkeyConflict> conflicts;
    for (const auto& action : actions) {
        if (!action.combo) {
            continue;
        }
        if (auto conflict = claim(
                registeredActions_, action.action, CoreTypes::id(action.action), action.name,
                *action.combo, [perform = perform_, which = action.action] { perform(which); })) {
            conflicts.push_back(std::move(*conflict));
        }
    }
    return conflicts;
}

void HotkeyCoordinator::unregisterAll() {
    // Both maps are needed to find every owner to release. They are cleared afterwards, so a later
    // sync registers everything anew instead of taking it for held.
    for (const auto& [id, combo] : registered_) {
        registrar_->unregister(id);
    }
    for (const auto& [action, combo] : registeredActions_) {
        registrar_->unregister(CoreTypes::id(action));
    }
    registered_.clear();
    registeredActions_.clear();
}

std::set<Uuid> HotkeyCoordinator::registeredGroupIDs() const {
    // Built from what is held, not from what was asked for, so a group whose shortcut was refused
    // is absent.
    std::set<Uuid> ids;
    for (const auto& [id, combo] : registered_) {
        ids.insert(id);
    }
    return ids;
}

std::map<HotkeyAction, KeyCombo> HotkeyCoordinator::registeredActionCombos() const {
    return registeredActions_;
}

template <class Key>
std::optional<HotkeyConflict> HotkeyCoordinator::claim(
    std::map<Key, KeyCombo>& registered, const Key& key, const Uuid& ownerID,
    const std::string& ownerName, const KeyCombo& combo,
    CoreTypes::HotkeyRegistering::Handler handler) {
    const auto held = registered.find(key);
    // The registration in place keeps its old handler. That is enough, because the handlers are
    // bound to the group's id or the action and not to a name, so renaming a group needs no new
    // registration.
    if (held != registered.end() && held->second == combo) {
        return std::nullopt;
    }
    try {
        registrar_->registerHotkey(combo, ownerID, std::move(handler));
    } catch (const AutomationError& e) {
        // Nothing is recorded, so the next sync tries again.
        Log::app().error("hotkey for %{public}s refused: %{public}s", ownerName.c_str(),
                         e.description().c_str());
        return HotkeyConflict{ownerID, ownerName, e};
    }
    // Recorded only once the registrar has accepted, so the map lists just the owners that have
    // something to unregister.
    registered[key] = combo;
    return std::nullopt;
}

void sleepDisplays(std::shared_ptr<CoreTypes::DisplaySleeping> sleeper, CoreTypes::TaskPool& pool) {
    // The job takes its own share of the sleeper, which keeps it alive until the job has run even
    // if the caller lets go of it.
    pool.post([sleeper = std::move(sleeper)] {
        // The caller has moved on by the time this runs, so a refusal has to be caught inside the
        // job.
        try {
            sleeper->sleepDisplays();
        } catch (const CoreTypes::DisplayError& e) {
            Log::app().error("displays refused to sleep: %{public}s", e.description().c_str());
        }
    });
}

void syncActionHotkeys(HotkeyCoordinator& hotkeys, AppStatus& status,
                       const CoreTypes::AppSettings& settings) {
    // The status keeps the conflicts of groups and actions in one list, and the owner id tells
    // them apart. All actions are gathered, not just those refused now, so a conflict that has
    // since been resolved goes too: a list of group G and the sleep action becomes just G once the
    // sleep shortcut is accepted.
    std::set<Uuid> actionOwners;
    for (const HotkeyAction action : CoreTypes::allCases<HotkeyAction>()) {
        actionOwners.insert(CoreTypes::id(action));
    }
    // The edits are made on a copy and handed over in one go at the end, so the status never shows
    // the list with the actions' conflicts half replaced.
    auto conflicts = status.hotkeyConflicts.get();
    std::erase_if(conflicts,
                  [&](const HotkeyConflict& c) { return actionOwners.contains(c.ownerID); });
    auto actionConflicts = hotkeys.sync(ActionHotkey::all(settings));
    conflicts.insert(conflicts.end(), actionConflicts.begin(), actionConflicts.end());
    status.apply(conflicts);
}

std::shared_ptr<HotkeyCoordinator> makeHotkeys(std::shared_ptr<Platform::HotKeyCenter> center,
                                               std::shared_ptr<CoreTypes::MainQueue> mainQueue,
                                               HotkeyCoordinator::Activate activate,
                                               std::shared_ptr<CoreTypes::DisplaySleeping> sleeper,
                                               CoreTypes::TaskPool& pool) {
    auto registrar = std::make_shared<Automation::HotkeyRegistrar>(
        std::make_shared<Automation::CarbonHotkeyInstaller>(std::move(center)),
        std::move(mainQueue));
    // The action callback shares ownership of the sleeper but only refers to the pool, so the pool
    // must outlive every call of it.
    return std::make_shared<HotkeyCoordinator>(
        std::move(registrar), std::move(activate),
        [sleeper = std::move(sleeper), &pool](HotkeyAction action) {
            switch (action) {
                case HotkeyAction::sleepDisplays:
                    sleepDisplays(sleeper, pool);
                    break;
            }
        });
}

}  // namespace norvane::Composition
