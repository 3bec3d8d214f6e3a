#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "Platform/UpdateFramework/UpdateFramework.hpp"

namespace norvane::Platform {

/// A controller that counts checks and lets a test play the framework's part:
/// show an update, then finish the cycle, through the user-driver delegate.
class SimulatedUpdaterController final : public UpdaterController {
public:
    SimulatedUpdaterController(bool started, std::weak_ptr<UpdateUserDriverDelegate> delegate);

    void checkForUpdates() override { ++userChecks_; }
    [[nodiscard]] bool automaticallyChecksForUpdates() const override { return automatic_; }
    void setAutomaticallyChecksForUpdates(bool on) override { automatic_ = on; }

    [[nodiscard]] bool started() const { return started_; }
    [[nodiscard]] std::size_t userChecks() const { return userChecks_; }

    /// The delegate's answer to the gentle-reminder question; absent when
    /// the delegate is gone.
    std::optional<bool> askGentleReminders();
    /// Shows `item` as the framework would; does nothing when the delegate is gone.
    void showUpdate(const UpdateItem& item, bool userInitiated);
    void finishSession();

private:
    bool started_;
    std::weak_ptr<UpdateUserDriverDelegate> delegate_;
    bool automatic_ = true;
    std::size_t userChecks_ = 0;
};

class SimulatedUpdateFramework final : public UpdateFramework {
public:
    std::shared_ptr<UpdaterController> makeStandardUpdaterController(
        bool startingUpdater, std::weak_ptr<UpdateUserDriverDelegate> userDriverDelegate) override;

    /// Every controller made, oldest first.
    [[nodiscard]] const std::vector<std::shared_ptr<SimulatedUpdaterController>>& controllers()
        const {
        return controllers_;
    }

private:
    std::vector<std::shared_ptr<SimulatedUpdaterController>> controllers_;
};

}  // namespace norvane::Platform
