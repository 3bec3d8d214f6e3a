#include <deque>

#include "FeatureGroupDetail/ViewModel/GroupDetailViewModel.hpp"

namespace norvane::FeatureGroupDetail {

using CoreTypes::DisplayGroup;
using CoreTypes::DisplayTopology;
using CoreTypes::GroupActivationError;
using CoreTypes::GroupEngineState;
using Kind = GroupDetailAlert::Kind;

namespace {

/// Runs an engine call and keeps its refusal, if any.
std::optional<GroupActivationError> attempt(const std::function<void()>& call) {
    try {
        call();
    } catch (const GroupActivationError& error) {
        return error;
    }
    return std::nullopt;
}

}  // namespace

void GroupDetailViewModel::runOffMain(std::function<MainStep()> work) {
    runOffMain(executor_, std::move(work));
}

void GroupDetailViewModel::runOffMain(const CoreTypes::Executor& on,
                                      std::function<MainStep()> work) {
    on([self = shared_from_this(), work = std::move(work)]() mutable {
        auto step = work();
        auto queue = self->mainQueue_;
        // The model travels back to the main thread, so its last owner never
        // lets go of it on a worker.
        queue->post([self = std::move(self), step = std::move(step)] { step(*self); });
    });
}

void GroupDetailViewModel::endAction(const Completion& done) {
    engineState.set(engine_->currentState());
    refreshTopology();
    complete(done);
}

// MARK: Engine actions

void GroupDetailViewModel::activateSelected(Completion done) {
    if (!draft() || isBusy()) {
        complete(done);
        return;
    }
    dismissAlert();
    // The engine gets the draft as it is now; later edits are not part of it.
    runOffMain([engine = engine_, group = *draft(), done = std::move(done)]() -> MainStep {
        auto failure = attempt([&] { engine->activate(group); });
        return [failure, id = group.id, done](GroupDetailViewModel& m) {
            if (failure) {
                m.raise(GroupDetailAlert::activationFailed(*failure), nullptr, id);
            }
            m.endAction(done);
        };
    });
}

void GroupDetailViewModel::deactivateActive(Completion done) {
    if (isBusy()) {
        complete(done);
        return;
    }
    dismissAlert();
    runOffMain([engine = engine_, done = std::move(done)]() -> MainStep {
        auto failure = attempt([&] { engine->deactivate(); });
        return [failure, done](GroupDetailViewModel& m) {
            if (failure) {
                m.raise(GroupDetailAlert::of(Kind::deactivationFailed,
                                             GroupDetailFailureCopy::activation(*failure)));
            }
            m.endAction(done);
        };
    });
}

void GroupDetailViewModel::captureCurrentLayout(Completion done) {
    // A machine in the middle of a switch has no layout worth keeping.
    if (!draft() || isBusy()) {
        complete(done);
        return;
    }
    dismissAlert();
    runOffMain([engine = engine_, group = *draft(), done = std::move(done)]() -> MainStep {
        std::optional<DisplayGroup> captured;
        auto failure = attempt([&] { captured = engine->captureCurrent(group); });
        return [failure, captured, id = group.id, done](GroupDetailViewModel& m) {
            if (failure) {
                m.raise(GroupDetailAlert::of(Kind::captureFailed,
                                             GroupDetailFailureCopy::activation(*failure)),
                        nullptr, id);
            } else if (captured && captured->id == id && m.selectedGroupID() == id) {
                // Saved at once, with the edits made before the capture.
                m.draft.set(*captured);
                m.saveDraft();
            }
            // Otherwise another group is selected by now: the layout is not
            // its own, so nothing is written.
            m.endAction(done);
        };
    });
}

// MARK: Try Again

void GroupDetailViewModel::retryFailedAction(Completion done) {
    const auto current = alert();
    if (!current) {
        complete(done);
        return;
    }
    if (alertGroup_ && alertGroup_ != selectedGroupID()) {
        // The failure was about a group that is no longer on screen:
        // repeating it would act on the one selected now.
        dismissAlert();
        complete(done);
        return;
    }
    switch (current->kind) {
    case Kind::activationFailed:
        activateSelected(std::move(done));
        return;
    case Kind::deactivationFailed:
        deactivateActive(std::move(done));
        return;
    case Kind::captureFailed:
        captureCurrentLayout(std::move(done));
        return;
    case Kind::loadFailed:
        dismissAlert();
        load();
        break;
    case Kind::displaysUnreadable:
        dismissAlert();
        refreshTopology();
        break;
    case Kind::saveFailed: {
        // A failed write repeats exactly that write, never a save of edits
        // the user has not asked to save.
        auto replay = std::move(replay_);
        dismissAlert();
        if (replay) {
            replay();
        }
        break;
    }
    case Kind::controlWriteFailed:
    case Kind::cannotDeleteActiveGroup:
        dismissAlert();
        break;
    }
    complete(done);
}

// MARK: Observation

namespace {

/// The topology task's own state: topologies wait here while the monitors
/// of the one before are probed.
struct TopologyQueue {
    std::deque<DisplayTopology> pending;
    bool probing = false;
    bool cancelled = false;
};

void takeNext(const std::weak_ptr<GroupDetailViewModel>& weak,
              const std::shared_ptr<TopologyQueue>& queue) {
    if (queue->cancelled || queue->probing || queue->pending.empty()) {
        return;
    }
    auto model = weak.lock();
    if (!model) {
        queue->pending.clear();
        return;
    }
    model->topology.set(std::move(queue->pending.front()));
    queue->pending.pop_front();
    queue->probing = true;
    model->refreshCapabilities([weak, queue] {
        queue->probing = false;
        takeNext(weak, queue);
    });
}

}  // namespace

void GroupDetailViewModel::startObserving() {
    stopObserving();
    std::weak_ptr<GroupDetailViewModel> weak = weak_from_this();

    observationTasks_.push_back(ObservationTask::following<GroupEngineState>(
        engine_->state(), mainQueue_, [weak](const GroupEngineState& state) {
            if (auto model = weak.lock()) {
                model->engineState.set(state);
            }
        }));

    auto queue = std::make_shared<TopologyQueue>();
    observationTasks_.push_back(ObservationTask::following<DisplayTopology>(
        displays_->changes(), mainQueue_,
        [weak, queue](const DisplayTopology& next) {
            queue->pending.push_back(next);
            takeNext(weak, queue);
        },
        // A probe under way finishes; nothing after it is taken.
        [queue] {
            queue->cancelled = true;
            queue->pending.clear();
        }));
}

void GroupDetailViewModel::stopObserving() {
    for (auto& task : observationTasks_) {
        task->cancel();
    }
    observationTasks_.clear();
}

}  // namespace norvane::FeatureGroupDetail
