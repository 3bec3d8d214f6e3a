/*
 * Repeatedly looks whether a background update check is due, runs it through the coordinator and
 * announces a version it has not just announced. Each look goes from the clock to the main queue,
 * then to checkIfDue(), whose completion arms the next look, so the chain continues only once a
 * check has finished. A running flag and a generation number, shared by start(), stop() and the
 * queued callbacks, decide whether a callback still belongs to the current run.
 */
#include "Updates/UpdateScheduler.hpp"

#include "CoreTypes/Logging/Log.hpp"

namespace norvane::Updates {

bool UpdateSchedule::isCheckDue(const CoreTypes::AppSettings& settings, CoreTypes::Date now) {
    if (!settings.automaticUpdateChecks) {
        return false;
    }
    // A last check in the future, as after the clock was set back, counts as due; otherwise checks
    // would stay off until that time had passed again.
    if (!settings.lastUpdateCheckAt || *settings.lastUpdateCheckAt > now) {
        return true;
    }
    return now.secondsSinceReferenceDate - settings.lastUpdateCheckAt->secondsSinceReferenceDate >=
           interval;
}

bool UpdateSchedule::shouldAnnounce(const std::string& version,
                                    const std::optional<std::string>& announced) {
    // Compares for difference, not order: after "2.1" was announced, "2.0" is announced too.
    return !announced || *announced != version;
}

std::shared_ptr<UpdateScheduler> UpdateScheduler::make(
    std::shared_ptr<UpdateCoordinator> coordinator, std::shared_ptr<UpdateSettingsStoring> settings,
    std::function<void(const std::string&)> announce, Environment environment) {
    return std::shared_ptr<UpdateScheduler>(new UpdateScheduler(
        std::move(coordinator), std::move(settings), std::move(announce), std::move(environment)));
}

UpdateScheduler::UpdateScheduler(std::shared_ptr<UpdateCoordinator> coordinator,
                                 std::shared_ptr<UpdateSettingsStoring> settings,
                                 std::function<void(const std::string&)> announce,
                                 Environment environment)
    : coordinator_(std::move(coordinator)),
      settings_(std::move(settings)),
      announce_(std::move(announce)),
      environment_(std::move(environment)) {}

UpdateScheduler::~UpdateScheduler() {
    pending_.cancel();
}

void UpdateScheduler::start() {
    if (running_) {
        return;
    }
    running_ = true;
    ++generation_;
    scheduleLook(UpdateSchedule::launchDelay);
}

void UpdateScheduler::stop() {
    pending_.cancel();
    running_ = false;
    // Cancelling cannot be relied on for a look already posted to the queue, so the generation
    // changes too. If a look holds 5, stop() makes it 6 and a new start() 7, so the old look is
    // dropped even though `running_` is true again.
    ++generation_;
}

void UpdateScheduler::scheduleLook(CoreTypes::Duration delay) {
    const auto generation = generation_;
    const auto stillWanted = [generation](const UpdateScheduler& s) {
        return s.running_ && s.generation_ == generation;
    };
    pending_ = environment_.clock->scheduleAfter(
        delay, [weak = weak_from_this(), queue = environment_.mainQueue, stillWanted] {
            queue->post([weak, stillWanted] {
                auto self = weak.lock();
                if (!self || !stillWanted(*self)) {
                    return;
                }
                self->checkIfDue([weak, stillWanted] {
                    if (auto again = weak.lock(); again && stillWanted(*again)) {
                        again->scheduleLook(UpdateSchedule::lookInterval);
                    }
                });
            });
        });
}

void UpdateScheduler::checkIfDue(std::function<void()> completion) {
    if (!UpdateSchedule::isCheckDue(settings_->settings(), environment_.now->now())) {
        if (completion) {
            completion();
        }
        return;
    }
    coordinator_->checkInBackground(
        settings_->settings().skippedUpdateVersion,
        [self = shared_from_this(),
         completion = std::move(completion)](std::optional<std::string> version) {
            // Recorded whatever the check found, a failure included, so the
            // next attempt waits a day.
            self->settings_->update(
                [at = self->environment_.now->now()](CoreTypes::AppSettings& settings) {
                    settings.lastUpdateCheckAt = at;
                });
            if (version && UpdateSchedule::shouldAnnounce(*version, self->announced_)) {
                // Set before the callback runs, so a check that ends during the announcement does
                // not repeat it.
                self->announced_ = version;
                CoreTypes::Log::app().log("update %{public}s is available", version->c_str());
                self->announce_(*version);
            }
            if (completion) {
                completion();
            }
        });
}

}  // namespace norvane::Updates
