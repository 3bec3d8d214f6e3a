#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>

#include "CoreTypes/Support/Broadcaster.hpp"
#include "CoreTypes/Support/MainQueue.hpp"
#include "ExtraDocks/Protocols/ExtraDockContracts.hpp"
#include "Platform/Notifications/NotificationCenter.hpp"
#include "Platform/Workspace/Workspace.hpp"

namespace norvane::ExtraDocks {

/// The bundle identifiers of the running applications, republished from the
/// main queue after every launch, termination and activation while started
/// (one set per notification, also when it did not change). Main thread only.
class RunningAppsTracker final : public RunningAppsTracking,
                                 public std::enable_shared_from_this<RunningAppsTracker> {
public:
    /// Not started.
    static std::shared_ptr<RunningAppsTracker> make(std::shared_ptr<Platform::Workspace> workspace,
                                                    std::shared_ptr<CoreTypes::MainQueue> mainQueue);

    /// Every running application's bundle identifier, of whatever activation
    /// policy; applications without one are left out.
    [[nodiscard]] std::set<std::string> current() const override;
    [[nodiscard]] CoreTypes::Subscription<std::set<std::string>> updates() override;
    /// Observes the three notifications unless already started.
    void start() override;
    void stop() override;
    [[nodiscard]] bool isStarted() const { return registration_.has_value(); }

private:
    RunningAppsTracker(std::shared_ptr<Platform::Workspace> workspace,
                       std::shared_ptr<CoreTypes::MainQueue> mainQueue);
    void publish();

    std::shared_ptr<Platform::Workspace> workspace_;
    std::shared_ptr<CoreTypes::MainQueue> mainQueue_;
    std::optional<Platform::ObserverRegistration> registration_;
    CoreTypes::Broadcaster<std::set<std::string>> broadcaster_;
};

}  // namespace norvane::ExtraDocks
