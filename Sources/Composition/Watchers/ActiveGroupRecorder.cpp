#include "Composition/Watchers/ActiveGroupRecorder.hpp"

#include <utility>

#include "CoreTypes/Errors/PersistenceError.hpp"
#include "CoreTypes/Logging/Log.hpp"

namespace norvane::Composition {

using CoreTypes::GroupEngineState;
using CoreTypes::Log;
using CoreTypes::Uuid;

namespace {

/// What `state` puts in the file: a group for `active`, none for `idle`;
/// nothing to record for any other state.
std::optional<std::optional<Uuid>> recorderTargetOf(const GroupEngineState& state) {
    if (const auto* active = state.as<GroupEngineState::Active>()) {
        return std::optional<Uuid>(active->groupID);
    }
    if (state.is<GroupEngineState::Idle>()) {
        return std::optional<Uuid>();
    }
    return std::nullopt;
}

}  // namespace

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
    halt();
    // Subscribed before the present state is read, so that no state between
    // the two is lost; one seen twice is not written twice.
    auto subscription = engine_->state();
    const auto present = engine_->currentState();
    lastSeen_ = present;
    if (present.is<GroupEngineState::Active>()) {
        (void)record(present);
    }
    observation_ = CoreTypes::MainQueueFollower<GroupEngineState>(
        std::move(subscription), mainQueue_,
        [this](const GroupEngineState& state) { (void)record(state); });
}

bool ActiveGroupRecorder::halt() {
    if (!observation_.isRunning()) {
        return false;
    }
    observation_.stop();
    // A state the engine reached whose post never ran (the app is quitting
    // right after a switch) is still owed to the file.
    if (const auto present = engine_->currentState(); present != lastSeen_) {
        return record(present);
    }
    return false;
}

void ActiveGroupRecorder::stop() {
    if (!observation_.isRunning()) {
        return;
    }
    // One more try for a record owed from before, which no retry will make
    // now; one the halt has just tried is not tried twice.
    if (!halt() && owed_) {
        (void)write(owed_->target);
    }
    retry_.cancel();
    if (!owed_) {
        return;
    }
    const std::string& reason = owed_->reason;
    if (owed_->target) {
        Log::app().error(
            "the active group %{public}s could not be recorded before quitting; the next launch "
            "restores the group recorded before it: %{public}s",
            owed_->target->string().c_str(), reason.c_str());
    } else {
        Log::app().error(
            "that no group is active could not be recorded before quitting; the next launch "
            "restores the group recorded before: %{public}s",
            reason.c_str());
    }
}

bool ActiveGroupRecorder::record(const GroupEngineState& state) {
    lastSeen_ = state;
    const auto target = recorderTargetOf(state);
    if (!target) {
        return false;
    }
    return recordTarget(*target);
}

void ActiveGroupRecorder::fileRecords(const std::optional<Uuid>& recorded) {
    // Noted, never answered with a write: two apps sharing one file through
    // a sync tool would write over each other's record without end. The
    // engine's next state is checked against what the file holds now.
    lastRecorded_ = recorded;
    if (owed_ && owed_->target == recorded) {
        // The file holds what was owed: a retry would write nothing new.
        owed_.reset();
        retry_.cancel();
    }
}

void ActiveGroupRecorder::fileUnread() {
    lastRecorded_.reset();
}

std::function<void()> ActiveGroupRecorder::appRecordNotifier() {
    std::weak_ptr<ActiveGroupRecorder*> self = self_;
    return [self, queue = mainQueue_] {
        queue->post([self] {
            const auto recorder = self.lock();
            if (!recorder) {
                return;
            }
            ActiveGroupRecorder& r = **recorder;
            // The app's own write is a cause of the app's own: the engine's
            // present state (its post may still be on its way) is written
            // over it where they differ. The store compares with the file,
            // and writes nothing where it holds that already.
            r.lastRecorded_.reset();
            if (r.observation_.isRunning()) {
                (void)r.record(r.engine_->currentState());
            }
        });
    };
}

bool ActiveGroupRecorder::recordTarget(const std::optional<Uuid>& target) {
    if (lastRecorded_ && *lastRecorded_ == target) {
        // The file names it already: a record still owed from before is out
        // of date, and must not be written after this one.
        owed_.reset();
        retry_.cancel();
        return false;
    }
    (void)write(target);
    return true;
}

bool ActiveGroupRecorder::write(std::optional<Uuid> target) {
    retry_.cancel();
    const bool retrying = owed_ && owed_->target == target;
    try {
        // Writes nothing when the file already names the target.
        store_->update([target](CoreTypes::Config& config) { config.activeGroupID = target; });
        lastRecorded_ = target;
        owed_.reset();
        return true;
    } catch (const CoreTypes::PersistenceError& error) {
        // Once per record owed, not at each try.
        if (!retrying) {
            Log::app().error("could not record the active group: %{public}s",
                             error.description().c_str());
        }
        owed_ = OwedRecord{target, error.description()};
        retryLater();
        return false;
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
                (void)r.write(r.owed_->target);
            }
        });
    });
}

}  // namespace norvane::Composition
