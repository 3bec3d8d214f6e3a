#include "Composition/Watchers/ActiveGroupRecorder.hpp"

#include <utility>

#include "CoreTypes/Errors/PersistenceError.hpp"
#include "CoreTypes/Logging/Log.hpp"

namespace norvane::Composition {

using CoreTypes::GroupEngineState;
using CoreTypes::Log;
using CoreTypes::Uuid;

ActiveGroupRecorder::ActiveGroupRecorder(std::shared_ptr<CoreTypes::GroupActivating> engine,
                                         std::shared_ptr<CoreTypes::ConfigStoring> store,
                                         std::shared_ptr<CoreTypes::MainQueue> mainQueue,
                                         std::shared_ptr<CoreTypes::Clock> clock)
    : engine_(std::move(engine)),
      store_(std::move(store)),
      mainQueue_(std::move(mainQueue)),
      clock_(std::move(clock)) {}

ActiveGroupRecorder::~ActiveGroupRecorder() {
    stop();
    retry_.cancel();
}

void ActiveGroupRecorder::start() {
    stop();
    // Subscribed before the present state is read, so that no state between
    // the two is lost; one seen twice is not written twice.
    auto subscription = engine_->state();
    const auto present = engine_->currentState();
    lastSeen_ = present;
    if (present.is<GroupEngineState::Active>()) {
        record(present);
    }
    observation_ = CoreTypes::MainQueueFollower<GroupEngineState>(
        std::move(subscription), mainQueue_,
        [this](const GroupEngineState& state) { record(state); });
}

void ActiveGroupRecorder::stop() {
    if (!observation_.isRunning()) {
        return;
    }
    observation_.stop();
    // A state the engine reached whose post never ran (the app is quitting
    // right after a switch) is still owed to the file.
    if (const auto present = engine_->currentState(); present != lastSeen_) {
        record(present);
    }
}

void ActiveGroupRecorder::record(const GroupEngineState& state) {
    lastSeen_ = state;
    std::optional<Uuid> target;
    if (const auto* active = state.as<GroupEngineState::Active>()) {
        target = active->groupID;
    } else if (!state.is<GroupEngineState::Idle>()) {
        return;
    }
    if (lastRecorded_ && *lastRecorded_ == target) {
        // The file names it already: a record still owed from before is out
        // of date, and must not be written after this one.
        owed_.reset();
        retry_.cancel();
        return;
    }
    write(target);
}

void ActiveGroupRecorder::write(std::optional<Uuid> target) {
    retry_.cancel();
    const bool retrying = owed_ == target;
    try {
        // Writes nothing when the file already names the target.
        store_->update([target](CoreTypes::Config& config) { config.activeGroupID = target; });
        lastRecorded_ = target;
        owed_.reset();
    } catch (const CoreTypes::PersistenceError& error) {
        // Once per record owed, not at each try.
        if (!retrying) {
            Log::app().error("could not record the active group: %{public}s",
                             error.description().c_str());
        }
        owed_ = target;
        retryLater();
    }
}

void ActiveGroupRecorder::retryLater() {
    if (!clock_) {
        return;
    }
    std::weak_ptr<ActiveGroupRecorder*> self = self_;
    retry_ = clock_->scheduleAfter(retryInterval, [self, queue = mainQueue_] {
        queue->post([self] {
            const auto recorder = self.lock();
            if (!recorder) {
                return;
            }
            ActiveGroupRecorder& r = **recorder;
            // Once stopped, the app is quitting: nothing more is tried.
            if (r.owed_ && r.observation_.isRunning()) {
                r.write(*r.owed_);
            }
        });
    });
}

}  // namespace norvane::Composition
