#pragma once

#include <mutex>
#include <vector>

#include "CoreTypes/Support/SerialQueue.hpp"
#include "Platform/UserNotifications/UserNotificationCenter.hpp"

namespace norvane::Platform {

/// A notification centre that answers authorisation requests on a queue of
/// its own, as the user decided beforehand, and keeps what was delivered.
class SimulatedUserNotificationCenter final : public UserNotificationCenter {
public:
    enum class Decision { grant, refuse, fail };

    SimulatedUserNotificationCenter();

    void requestAuthorization(NotificationAuthorizationOptions options,
                              AuthorizationAnswer answer) override;
    void add(UserNotificationRequest request) override;
    void removeDeliveredNotifications(const std::vector<std::string>& identifiers) override;

    /// How later requests are answered; granted at first.
    void setDecision(Decision decision);
    /// Waits until every answer asked for so far has run.
    void waitForAnswers();

    [[nodiscard]] std::vector<NotificationAuthorizationOptions> authorizationRequests() const;
    [[nodiscard]] std::vector<UserNotificationRequest> delivered() const;

private:
    mutable std::mutex mutex_;
    Decision decision_ = Decision::grant;
    std::vector<NotificationAuthorizationOptions> requests_;
    std::vector<UserNotificationRequest> delivered_;
    // Last, so that it is joined before the state its answers touch goes.
    CoreTypes::SerialQueue answers_;
};

}  // namespace norvane::Platform
