/*
 * Gives each group at most one global shortcut and runs its handler when the shortcut is pressed.
 * Registrations map a group to a number and a combination, handlers map that number to the code to
 * run, and the installer sees only numbers. A press comes in through the installer's callback, is
 * looked up by number and is posted to the main queue. Both maps change together under one lock,
 * which is not held while the installer is called.
 */
#include "Automation/Hotkeys/HotkeyRegistrar.hpp"

#include <utility>
#include <vector>

namespace norvane::Automation {

using CoreTypes::AutomationError;
using CoreTypes::KeyCombo;
using CoreTypes::Uuid;

HotkeyRegistrar::HotkeyRegistrar(std::shared_ptr<HotkeyInstalling> installer,
                                 std::shared_ptr<CoreTypes::MainQueue> mainQueue)
    : installer_(std::move(installer)), state_(std::make_shared<State>(std::move(mainQueue))) {
    // The weak pointer lets the callback outlive the registrar: once the state is gone, a press
    // does nothing.
    installer_->onFire([weak = std::weak_ptr<State>(state_)](std::uint32_t id) {
        if (const auto state = weak.lock()) {
            fire(*state, id);
        }
    });
}

void HotkeyRegistrar::registerHotkey(const KeyCombo& combo, const Uuid& groupID, Handler handler) {
    enum class Refusal { none, conflict, exhausted };
    const Refusal refusal = state_->shared.withLock([&](Shared& s) {
        for (const auto& [owner, registration] : s.registrations) {
            // The group's own registration is skipped, so it may register the same combination
            // again; only another group's counts as a conflict.
            if (owner != groupID && registration.combo == combo) {
                return Refusal::conflict;
            }
        }
        return s.nextID == 0 ? Refusal::exhausted : Refusal::none;
    });
    if (refusal == Refusal::conflict) {
        throw AutomationError::hotkeyConflict();
    }
    if (refusal == Refusal::exhausted) {
        // Checked before anything is removed, so the owner keeps its shortcut.
        throw AutomationError::hotkeyRegistrationFailed(idsExhaustedStatus);
    }

    unregister(groupID);

    // Wraps to 0 after the last number, which marks the numbers as used up.
    const std::uint32_t id = state_->shared.withLock([](Shared& s) { return s.nextID++; });

    // Throws when the system refuses, before anything is recorded, so the maps hold only installed
    // shortcuts.
    installer_->install(combo, id);

    auto shared = std::make_shared<const Handler>(std::move(handler));
    state_->shared.withLock([&](Shared& s) {
        s.registrations[groupID] = Registration{id, combo};
        s.handlers[id] = std::move(shared);
    });
}

void HotkeyRegistrar::unregister(const Uuid& groupID) {
    const auto id = state_->shared.withLock([&](Shared& s) -> std::optional<std::uint32_t> {
        const auto node = s.registrations.extract(groupID);
        if (!node) {
            return std::nullopt;
        }
        // With the handler gone, a press that arrives before the system has dropped the hot key
        // finds nothing to run.
        s.handlers.erase(node.mapped().id);
        return node.mapped().id;
    });
    if (id) {
        installer_->uninstall(*id);
    }
}

void HotkeyRegistrar::unregisterAll() {
    // Copies the numbers out before clearing, because the installer needs them after the lock is
    // released.
    const auto ids = state_->shared.withLock([](Shared& s) {
        std::vector<std::uint32_t> out;
        out.reserve(s.registrations.size());
        for (const auto& [owner, registration] : s.registrations) {
            out.push_back(registration.id);
        }
        s.registrations.clear();
        s.handlers.clear();
        return out;
    });
    for (const std::uint32_t id : ids) {
        installer_->uninstall(id);
    }
}

std::optional<KeyCombo> HotkeyRegistrar::combo(const Uuid& groupID) const {
    return state_->shared.withLock([&](const Shared& s) -> std::optional<KeyCombo> {
        const auto it = s.registrations.find(groupID);
        return it == s.registrations.end() ? std::nullopt : std::optional(it->second.combo);
    });
}

void HotkeyRegistrar::fire(State& state, std::uint32_t id) {
    auto handler = state.shared.withLock([&](Shared& s) -> std::shared_ptr<const Handler> {
        const auto it = s.handlers.find(id);
        return it == s.handlers.end() ? nullptr : it->second;
    });
    // The handler runs later on the main queue, even if its owner is
    // unregistered meanwhile: the press happened while it was registered.
    if (handler && *handler) {
        state.mainQueue->post([handler = std::move(handler)] { (*handler)(); });
    }
}

}  // namespace norvane::Automation
