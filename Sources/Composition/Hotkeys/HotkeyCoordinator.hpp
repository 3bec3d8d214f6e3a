#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Composition/Hotkeys/HotkeyConflict.hpp"
#include "Composition/Status/AppStatus.hpp"
#include "CoreTypes/Model/AppSettings.hpp"
#include "CoreTypes/Model/DisplayGroup.hpp"
#include "CoreTypes/Model/KeyCombo.hpp"
#include "CoreTypes/Protocols/DisplaySleeping.hpp"
#include "CoreTypes/Protocols/HotkeyRegistering.hpp"
#include "CoreTypes/Support/MainQueue.hpp"
#include "CoreTypes/Support/TaskPool.hpp"
#include "Platform/Input/HotKeyCenter.hpp"

namespace norvane::Composition {

/// An app-wide action with its shortcut.
struct ActionHotkey {
    CoreTypes::HotkeyAction action = CoreTypes::HotkeyAction::sleepDisplays;
    /// The action's display name.
    std::string name;
    /// Absent once the user cleared it.
    std::optional<CoreTypes::KeyCombo> combo;

    /// One entry per action, in declaration order, with the shortcuts of
    /// `settings`.
    static std::vector<ActionHotkey> all(const CoreTypes::AppSettings& settings);

    bool operator==(const ActionHotkey&) const = default;
};

/// Keeps the registrar's shortcuts in step with the groups' and the actions'
/// shortcuts. A registration, once held, is kept until it is no longer
/// wanted, so a newcomer asking for a held combination gets the conflict.
/// A refused shortcut stays unregistered and is tried again at the next
/// sync.
///
/// Main thread only.
class HotkeyCoordinator {
public:
    /// What a group's shortcut does; runs on the main thread.
    using Activate = std::function<void(const CoreTypes::Uuid& groupID)>;
    /// What an action's shortcut does; runs on the main thread.
    using Perform = std::function<void(CoreTypes::HotkeyAction action)>;

    HotkeyCoordinator(std::shared_ptr<CoreTypes::HotkeyRegistering> registrar, Activate activate,
                      Perform perform);
    HotkeyCoordinator(const HotkeyCoordinator&) = delete;
    HotkeyCoordinator& operator=(const HotkeyCoordinator&) = delete;

    /// Drops the group shortcuts no longer wanted, then claims the missing
    /// ones in group order. Returns the refused ones in group order.
    std::vector<HotkeyConflict> sync(const std::vector<CoreTypes::DisplayGroup>& groups);
    /// The same for the action shortcuts, in action order.
    std::vector<HotkeyConflict> sync(const std::vector<ActionHotkey>& actions);
    /// Releases every shortcut this coordinator registered.
    void unregisterAll();

    [[nodiscard]] std::set<CoreTypes::Uuid> registeredGroupIDs() const;
    [[nodiscard]] std::map<CoreTypes::HotkeyAction, CoreTypes::KeyCombo> registeredActionCombos()
        const;

private:
    /// Registers `combo` for the owner and records it under `key`, unless it
    /// is recorded there already; the conflict when the registrar refuses,
    /// after logging it.
    template <class Key>
    std::optional<HotkeyConflict> claim(std::map<Key, CoreTypes::KeyCombo>& registered,
                                        const Key& key, const CoreTypes::Uuid& ownerID,
                                        const std::string& ownerName,
                                        const CoreTypes::KeyCombo& combo,
                                        CoreTypes::HotkeyRegistering::Handler handler);

    std::shared_ptr<CoreTypes::HotkeyRegistering> registrar_;
    Activate activate_;
    Perform perform_;
    std::map<CoreTypes::Uuid, CoreTypes::KeyCombo> registered_;
    std::map<CoreTypes::HotkeyAction, CoreTypes::KeyCombo> registeredActions_;
};

/// The sleep action: asks `sleeper` on the pool to sleep every display, so
/// the main thread never waits for it; a refusal is logged and nothing else.
void sleepDisplays(std::shared_ptr<CoreTypes::DisplaySleeping> sleeper, CoreTypes::TaskPool& pool);

/// Syncs the action shortcuts with `settings` and puts their conflicts in
/// the status in place of the actions' earlier ones, after the groups'.
void syncActionHotkeys(HotkeyCoordinator& hotkeys, AppStatus& status,
                       const CoreTypes::AppSettings& settings);

/// The app's coordinator: the system's hot keys through a registrar whose
/// handlers run on `mainQueue`; a group's shortcut calls `activate`, the
/// sleep shortcut sleeps the displays through `sleeper` on `pool`.
std::shared_ptr<HotkeyCoordinator> makeHotkeys(std::shared_ptr<Platform::HotKeyCenter> center,
                                               std::shared_ptr<CoreTypes::MainQueue> mainQueue,
                                               HotkeyCoordinator::Activate activate,
                                               std::shared_ptr<CoreTypes::DisplaySleeping> sleeper,
                                               CoreTypes::TaskPool& pool);

}  // namespace norvane::Composition
