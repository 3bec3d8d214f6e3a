/*
 * Runs the menu's commands against the engine and keeps the menu's content and label in step with
 * it. A command may first wait for the user's answer, then works on the executor and returns
 * through the main queue to finishCommand(). Engine states arrive separately through the follower
 * that start() sets up and go to apply(). Both paths meet in config_, state_ and error_, from
 * which refresh() derives what is shown. The model must be owned by a shared_ptr, since commands
 * take a reference to it from itself.
 */
#include "FeatureMenuBar/ViewModel/MenuBarViewModel.hpp"

#include "CoreTypes/Logging/Log.hpp"

namespace norvane::FeatureMenuBar {

using CoreTypes::GroupActivationError;
using CoreTypes::GroupEngineState;

std::shared_ptr<MenuBarViewModel> MenuBarViewModel::make(Services services, Callbacks callbacks) {
    // The constructor is private, so std::make_shared cannot reach it.
    std::shared_ptr<MenuBarViewModel> model(
        new MenuBarViewModel(std::move(services), std::move(callbacks)));
    model->reload();
    return model;
}

MenuBarViewModel::MenuBarViewModel(Services services, Callbacks callbacks)
    : services_(std::move(services)), callbacks_(std::move(callbacks)) {
    // The first drawing is right before any stream element arrives.
    state_ = services_.engine->currentState();
}

MenuBarViewModel::~MenuBarViewModel() { observation_.stop(); }

void MenuBarViewModel::reload() {
    try {
        config_ = services_.configStore->load().config;
        // A successful read disproves only this kind of error; a line left by a failed switch or
        // save stays.
        if (error_ && error_->kind == MenuBarErrorKind::configUnreadable) {
            error_.reset();
        }
    } catch (const CoreTypes::PersistenceError& e) {
        CoreTypes::Log::ui().error("menu bar could not read config: %{public}s",
                                   e.description().c_str());
        error_ = MenuBarError{MenuBarErrorKind::configUnreadable, std::nullopt};
    }
    refresh();
}

void MenuBarViewModel::start() {
    observation_.stop();
    // The first state of a new stream does not follow a failure seen on the old one.
    lastStreamStateFailed_ = false;
    std::weak_ptr<MenuBarViewModel> weak = weak_from_this();
    // Subscribing comes before the state is read below, so a change between the two steps still
    // arrives through the stream.
    observation_ = CoreTypes::MainQueueFollower<GroupEngineState>(
        services_.engine->state(), services_.mainQueue, [weak](const GroupEngineState& state) {
            if (auto self = weak.lock()) {
                self->apply(state);
            }
        });
    // The stream brings only later states, and the engine may have moved
    // since the model was made (a group switched to at launch).
    state_ = services_.engine->currentState();
    refresh();
}

void MenuBarViewModel::stop() { observation_.stop(); }

void MenuBarViewModel::apply(const GroupEngineState& state) {
    // Takes the old flag before overwriting it. For failed, active, then a later active, the first
    // active sees true and keeps the line, and the second sees false and clears it.
    const bool followsFailure = lastStreamStateFailed_;
    lastStreamStateFailed_ = state.is<GroupEngineState::Failed>();
    state_ = state;
    if (auto failure = MenuBarError::fromState(state, config_.groups)) {
        // A line already there wins, because a failed state yields only the general
        // activationFailed. finishCommand() goes the other way and replaces that general line with
        // the command's specific one.
        if (!error_) {
            error_ = std::move(failure);
        }
    } else if (state.is<GroupEngineState::Idle>() || state.is<GroupEngineState::Active>()) {
        // The engine follows every failure with its resting state at once;
        // clearing on that one would wipe a failure before anyone saw it.
        if (!followsFailure) {
            error_.reset();
        }
    }
    refresh();
}

void MenuBarViewModel::refresh() {
    // Changes to config_, state_ or error_ reach the menu only when this runs, so each path that
    // alters them has to end here.
    content.set(MenuBarContentDeriver::derive(config_, state_, error_));
    label.set(MenuBarLabelDeriver::derive(config_, state_));
}

void MenuBarViewModel::setError(std::optional<MenuBarError> error) {
    error_ = std::move(error);
    refresh();
}

void MenuBarViewModel::dismissError() { setError(std::nullopt); }

// Runs proceed at once when the policy has no question, otherwise only after a true answer; a
// refusal changes nothing. The commands capture a raw this in proceed, which the reference held by
// the answer keeps valid.
void MenuBarViewModel::confirmThen(const MenuBarIntent& intent, std::function<void()> proceed) {
    const auto confirmation = MenuBarConfirmationPolicy::confirmation(intent, config_.settings);
    if (!confirmation) {
        proceed();
        return;
    }
    // The answer holds the model until it comes.
    callbacks_.confirm(*confirmation, [self = shared_from_this(),
                                       proceed = std::move(proceed)](bool accepted) {
        if (accepted) {
            proceed();
        }
    });
}

void MenuBarViewModel::runCommand(std::function<void()> work, std::function<void()> onSuccess,
                                  std::optional<std::string> groupName) {
    // Cleared without a refresh: the states of the engine call follow.
    error_.reset();
    services_.executor([self = shared_from_this(), work = std::move(work),
                        onSuccess = std::move(onSuccess),
                        groupName = std::move(groupName)]() mutable {
        // The exception is kept as a value so that it can travel to the main thread with the
        // posted task.
        std::optional<GroupActivationError> failure;
        try {
            work();
        } catch (const GroupActivationError& e) {
            failure = e;
        }
        // A reference of its own to the queue: the posted task takes the model with it and may
        // release it before post() returns.
        auto queue = self->services_.mainQueue;
        // The model travels to the main thread, so its last owner never
        // lets go of it here.
        queue->post([self = std::move(self), failure = std::move(failure),
                     onSuccess = std::move(onSuccess), groupName = std::move(groupName)] {
            // Runs before finishCommand(), whose refresh then shows what onSuccess changed. An
            // error set by a failed save survives, because finishCommand() touches the line only
            // when the command itself failed.
            if (!failure && onSuccess) {
                onSuccess();
            }
            self->finishCommand(failure, groupName);
        });
    });
}

void MenuBarViewModel::finishCommand(std::optional<GroupActivationError> failure,
                                     const std::optional<std::string>& groupName) {
    if (failure) {
        // A cancellation maps to nothing and leaves the line as it is.
        if (auto mapped = MenuBarError::fromActivationError(*failure, groupName)) {
            setError(std::move(mapped));
        }
    }
    // Read directly, so the menu is right even when the stream's states have not been delivered
    // yet.
    state_ = services_.engine->currentState();
    refresh();
}

void MenuBarViewModel::activate(const CoreTypes::Uuid& groupID) {
    const CoreTypes::DisplayGroup* found = nullptr;
    for (const auto& group : config_.groups) {
        if (group.id == groupID) {
            found = &group;
            break;
        }
    }
    if (found == nullptr) {
        setError(MenuBarError{MenuBarErrorKind::groupMissing, std::nullopt});
        return;
    }
    // Copied, because a reload while the question is open can replace the groups that found points
    // into. The group activated is the one the user chose, as it was then.
    auto group = *found;
    confirmThen(MenuBarIntent::activate(group.name), [this, group] {
        // The work gets its own engine pointer and group, so it does not touch the model off the
        // main thread.
        auto engine = services_.engine;
        runCommand([engine, group] { engine->activate(group); }, nullptr, group.name);
    });
}

void MenuBarViewModel::deactivateAll() {
    confirmThen(MenuBarIntent::deactivateAll(), [this] {
        auto engine = services_.engine;
        runCommand([engine] { engine->deactivate(); }, nullptr, std::nullopt);
    });
}

void MenuBarViewModel::captureCurrentLayout() {
    const auto* active = state_.as<GroupEngineState::Active>();
    // Without an active, configured group there is nothing to capture into, and the command ends
    // silently without disturbing the error line.
    if (active == nullptr) {
        return;
    }
    const CoreTypes::DisplayGroup* found = nullptr;
    for (const auto& group : config_.groups) {
        if (group.id == active->groupID) {
            found = &group;
            break;
        }
    }
    if (found == nullptr) {
        return;
    }
    auto group = *found;
    auto engine = services_.engine;
    // The work fills this on the executor and persist() reads it on the main thread. It needs no
    // lock, as the task that reads it is posted only after the work has ended.
    auto captured = std::make_shared<CoreTypes::DisplayGroup>();
    runCommand([engine, group, captured] { *captured = engine->captureCurrent(group); },
               [this, captured] { persist(std::move(*captured)); }, group.name);
}

void MenuBarViewModel::persist(CoreTypes::DisplayGroup captured) {
    auto it = config_.groups.begin();
    while (it != config_.groups.end() && it->id != captured.id) {
        ++it;
    }
    // The group went away in a reload during the capture, so the result is dropped and nothing is
    // saved.
    if (it == config_.groups.end()) {
        return;
    }
    using CoreTypes::DisplayGroup;
    const auto now = services_.wallClock->now();
    captured.modifiedAt = DisplayGroup::stampAfter(it->modifiedAt, now);
    // The copy changes first, whatever the save does.
    *it = captured;
    try {
        // Into the file as it is now, not the copy as last reloaded, which
        // would put back whatever other writers changed since. A group
        // deleted meanwhile stays deleted.
        services_.configStore->update([&captured, now](CoreTypes::Config& stored) {
            for (auto& group : stored.groups) {
                if (group.id == captured.id) {
                    // Taken before the assignment overwrites it. The stored date can differ from
                    // the one in config_, so the file's stamp is worked out from its own
                    // predecessor.
                    const auto previous = group.modifiedAt;
                    group = captured;
                    group.modifiedAt = DisplayGroup::stampAfter(previous, now);
                    return;
                }
            }
        });
    } catch (const CoreTypes::PersistenceError& e) {
        CoreTypes::Log::ui().error("menu bar could not save capture: %{public}s",
                                   e.description().c_str());
        // The capture stays in config_ after a failed save, until a successful reload() replaces
        // the copy with what the store holds.
        setError(MenuBarError{MenuBarErrorKind::configUnwritable, captured.name});
    }
}

void MenuBarViewModel::sleepDisplays() {
    if (sleepDisplays_) {
        sleepDisplays_();
    }
}

void MenuBarViewModel::openGroups() {
    if (callbacks_.openGroups) {
        callbacks_.openGroups();
    }
}

std::optional<std::string> MenuBarViewModel::availableUpdateVersion() const {
    // An offer can be attached without a version function; the caller sees no version in that case
    // either.
    if (!updateOffer_ || !updateOffer_->availableVersion) {
        return std::nullopt;
    }
    return updateOffer_->availableVersion();
}

void MenuBarViewModel::checkForUpdates() {
    if (updateOffer_ && updateOffer_->open) {
        updateOffer_->open();
    }
}

void MenuBarViewModel::openSettings() {
    if (callbacks_.openSettings) {
        callbacks_.openSettings();
    }
}

void MenuBarViewModel::quit() {
    if (callbacks_.quit) {
        callbacks_.quit();
    }
}

}  // namespace norvane::FeatureMenuBar
