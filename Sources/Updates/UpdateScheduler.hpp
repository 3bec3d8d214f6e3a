#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "CoreTypes/Date.hpp"
#include "CoreTypes/Model/AppSettings.hpp"
#include "CoreTypes/Support/Clock.hpp"
#include "CoreTypes/Support/MainQueue.hpp"
#include "Updates/UpdateCoordinator.hpp"

namespace norvane::Updates {

/// The rules of the automatic checks.
struct UpdateSchedule {
    UpdateSchedule() = delete;

    /// Least time between two automatic checks, in seconds.
    static constexpr double interval = 86400;
    /// Wait after the scheduler starts before its first look.
    static constexpr CoreTypes::Duration launchDelay = std::chrono::seconds(30);
    /// Wait after the end of one look before the next.
    static constexpr CoreTypes::Duration lookInterval = std::chrono::seconds(3600);

    /// Not while automatic checks are off; otherwise when no check was
    /// recorded, the recorded one lies in the future (the clock was set
    /// back), or it is at least `interval` old.
    static bool isCheckDue(const CoreTypes::AppSettings& settings, CoreTypes::Date now);
    /// Unless `version` is the one announced last.
    static bool shouldAnnounce(const std::string& version,
                               const std::optional<std::string>& announced);
};

/// Where the scheduler reads the settings and records its checks; the
/// settings store implements it. Main thread only.
class UpdateSettingsStoring {
public:
    virtual ~UpdateSettingsStoring() = default;
    [[nodiscard]] virtual CoreTypes::AppSettings settings() const = 0;
    /// Applies `change` to a copy of the settings and commits it.
    virtual void update(std::function<void(CoreTypes::AppSettings&)> change) = 0;
};

/// Looks 30 s after `start()` and then an hour after the end of each look
/// whether a check is due, runs the coordinator's quiet check when it is,
/// records when it ended, and announces each newly found version once.
/// Main thread only; waits on the clock and works on the main queue.
class UpdateScheduler final : public std::enable_shared_from_this<UpdateScheduler> {
public:
    struct Environment {
        std::shared_ptr<CoreTypes::MainQueue> mainQueue{};
        /// What the waits run on; production uses the system clock, which
        /// keeps counting while the machine sleeps.
        std::shared_ptr<CoreTypes::Clock> clock{};
        /// The date recorded as the check time.
        std::shared_ptr<const CoreTypes::WallClock> now;
    };

    /// `announce` runs on the main thread with each new version.
    static std::shared_ptr<UpdateScheduler> make(std::shared_ptr<UpdateCoordinator> coordinator,
                                                 std::shared_ptr<UpdateSettingsStoring> settings,
                                                 std::function<void(const std::string&)> announce,
                                                 Environment environment);
    ~UpdateScheduler();
    UpdateScheduler(const UpdateScheduler&) = delete;
    UpdateScheduler& operator=(const UpdateScheduler&) = delete;

    /// Starts the looks unless they run already.
    void start();
    /// Ends the looks; a look that is running finishes but schedules no other.
    void stop();
    [[nodiscard]] bool isRunning() const { return running_; }

    /// One look; `completion` runs on the main thread when it is done.
    void checkIfDue(std::function<void()> completion = {});

private:
    UpdateScheduler(std::shared_ptr<UpdateCoordinator> coordinator,
                    std::shared_ptr<UpdateSettingsStoring> settings,
                    std::function<void(const std::string&)> announce, Environment environment);

    void scheduleLook(CoreTypes::Duration delay);

    std::shared_ptr<UpdateCoordinator> coordinator_;
    std::shared_ptr<UpdateSettingsStoring> settings_;
    std::function<void(const std::string&)> announce_;
    Environment environment_;
    bool running_ = false;
    /// Counts starts and stops, so that work of an earlier run stops itself.
    std::uint64_t generation_ = 0;
    CoreTypes::ScheduledTask pending_;
    std::optional<std::string> announced_;
};

}  // namespace norvane::Updates
