/*
 * Turns engine states into the dock settings of the active group. start() applies for the state at
 * hand, then a follower brings later states to apply() through the main queue. Unless a caller
 * passes a config, apply() loads it from the store each time, so group settings saved since the
 * last state are picked up.
 */
#include "Composition/ExtraDocks/ExtraDockWiring.hpp"

#include <utility>

#include "CoreTypes/Errors/PersistenceError.hpp"

namespace norvane::Composition {

using CoreTypes::Config;
using CoreTypes::ExtraDockSettings;
using CoreTypes::GroupEngineState;

ExtraDockWiring::ExtraDockWiring(std::shared_ptr<ExtraDockApplying> docks,
                                 std::shared_ptr<CoreTypes::GroupActivating> engine,
                                 std::shared_ptr<CoreTypes::ConfigStoring> store,
                                 std::shared_ptr<CoreTypes::MainQueue> mainQueue)
    : docks_(std::move(docks)),
      engine_(std::move(engine)),
      store_(std::move(store)),
      mainQueue_(std::move(mainQueue)) {}

void ExtraDockWiring::start() {
    // Ending the old follower first keeps a second call from leaving two of them applying side by
    // side.
    observation_.stop();
    // Subscribed before the present state is read, so no state falls between.
    auto states = engine_->state();
    apply(std::nullopt, std::nullopt);
    // The follower is stopped before this object goes, so `this` stays valid.
    observation_ = CoreTypes::MainQueueFollower<GroupEngineState>(
        std::move(states), mainQueue_, [this](const GroupEngineState& state) {
            // A failed state passes this filter, but apply() returns on it without touching the
            // docks.
            if (state.is<GroupEngineState::Active>() || state.is<GroupEngineState::Failed>() ||
                state.is<GroupEngineState::Idle>()) {
                apply(std::nullopt, state);
            }
        });
}

void ExtraDockWiring::stopObserving() {
    observation_.stop();
}

void ExtraDockWiring::apply(const std::optional<Config>& config,
                            const std::optional<GroupEngineState>& state) {
    // A state that was passed in wins over the engine's present one, which may have moved on by
    // the time the queued state is handled.
    const GroupEngineState current = state ? *state : engine_->currentState();
    if (current.is<GroupEngineState::Idle>()) {
        docks_->apply(ExtraDockSettings::defaults());
        return;
    }
    const auto* active = current.as<GroupEngineState::Active>();
    if (active == nullptr) {
        return;
    }
    Config loaded;
    if (config) {
        loaded = *config;
    } else {
        try {
            loaded = store_->load().config;
        } catch (const CoreTypes::PersistenceError&) {
            // The next state or outside change tries again.
            return;
        }
    }
    // The defaults stand when no loaded group has the active id, for example after the group was
    // deleted from the config.
    ExtraDockSettings settings = ExtraDockSettings::defaults();
    for (const auto& group : loaded.groups) {
        if (group.id == active->groupID) {
            settings = group.extraDockSettings;
            break;
        }
    }
    docks_->apply(settings);
}

}  // namespace norvane::Composition
