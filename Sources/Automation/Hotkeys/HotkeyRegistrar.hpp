#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>

#include "Automation/Hotkeys/HotkeyInstalling.hpp"
#include "CoreTypes/Protocols/HotkeyRegistering.hpp"
#include "CoreTypes/Support/LockBox.hpp"
#include "CoreTypes/Support/MainQueue.hpp"

namespace norvane::Automation {

/// Global shortcuts by owner (a group's id or an app-wide action's id). Hands
/// out the installer's numbers (from 1, never reused), refuses a combination
/// another owner holds, and runs an owner's handler on the main queue when
/// its shortcut is pressed.
///
/// Register and unregister are meant for one thread (the main thread): a
/// registration checks and records in two separate steps.
class HotkeyRegistrar final : public CoreTypes::HotkeyRegistering {
public:
    /// Returned as the status once every number has been handed out.
    static constexpr std::int32_t idsExhaustedStatus = -1;

    HotkeyRegistrar(std::shared_ptr<HotkeyInstalling> installer,
                    std::shared_ptr<CoreTypes::MainQueue> mainQueue);
    /// Leaves registrations alone: the owner of the shortcuts unregisters
    /// them. Presses after this run nothing.
    ~HotkeyRegistrar() override = default;

    HotkeyRegistrar(const HotkeyRegistrar&) = delete;
    HotkeyRegistrar& operator=(const HotkeyRegistrar&) = delete;

    /// Re-registering the owner's own combination is allowed and takes a new
    /// number. When the installer fails, the owner's earlier shortcut is
    /// already gone and the number stays used.
    void registerHotkey(const CoreTypes::KeyCombo& combo, const CoreTypes::Uuid& groupID,
                        Handler handler) override;
    void unregister(const CoreTypes::Uuid& groupID) override;
    void unregisterAll();
    [[nodiscard]] std::optional<CoreTypes::KeyCombo> combo(const CoreTypes::Uuid& groupID) const;

private:
    struct Registration {
        std::uint32_t id = 0;
        CoreTypes::KeyCombo combo;
    };
    struct Shared {
        /// 0 once the numbers have run out.
        std::uint32_t nextID = 1;
        std::unordered_map<CoreTypes::Uuid, Registration> registrations;
        std::unordered_map<std::uint32_t, std::shared_ptr<const Handler>> handlers;
    };
    /// Outlives the registrar while a press is being routed.
    struct State {
        explicit State(std::shared_ptr<CoreTypes::MainQueue> queue) : mainQueue(std::move(queue)) {}
        CoreTypes::LockBox<Shared> shared;
        std::shared_ptr<CoreTypes::MainQueue> mainQueue;
    };

    static void fire(State& state, std::uint32_t id);

    std::shared_ptr<HotkeyInstalling> installer_;
    std::shared_ptr<State> state_;
};

}  // namespace norvane::Automation
