/*
 * Keeps notifications in memory and answers authorisation requests from a preset decision.
 * Requests, decision and delivered notifications share one mutex, while the answers run on a
 * separate serial queue. A caller that needs the outcome of a request waits for that queue to
 * drain.
 */
#include "Platform/UserNotifications/SimulatedUserNotificationCenter.hpp"

#include <algorithm>
#include <utility>

namespace norvane::Platform {

SimulatedUserNotificationCenter::SimulatedUserNotificationCenter()
    : answers_("notifications.authorization") {}

void SimulatedUserNotificationCenter::requestAuthorization(NotificationAuthorizationOptions options,
                                                           AuthorizationAnswer answer) {
    Decision decision{};
    {
        // The decision is copied when the request is made, so a later setDecision does not change
        // an answer already queued. The lock ends before the answer is queued, and the answer runs
        // without it, so it may call back into this object.
        std::lock_guard lock(mutex_);
        requests_.push_back(options);
        decision = decision_;
    }
    answers_.async([decision, answer = std::move(answer)] {
        switch (decision) {
            case Decision::grant:
                answer(true, std::nullopt);
                break;
            case Decision::refuse:
                answer(false, std::nullopt);
                break;
            case Decision::fail:
                answer(false, "Notifications are not allowed for this application");
                break;
        }
    });
}

void SimulatedUserNotificationCenter::add(UserNotificationRequest request) {
    std::lock_guard lock(mutex_);
    // A request with the identifier of a delivered one replaces it.
    std::erase_if(delivered_, [&](const auto& r) { return r.identifier == request.identifier; });
    // A replaced request moves to the end: adding a, b and then a again leaves b, a.
    delivered_.push_back(std::move(request));
}

void SimulatedUserNotificationCenter::removeDeliveredNotifications(
    const std::vector<std::string>& identifiers) {
    std::lock_guard lock(mutex_);
    std::erase_if(delivered_, [&](const auto& r) {
        return std::find(identifiers.begin(), identifiers.end(), r.identifier) != identifiers.end();
    });
}

void SimulatedUserNotificationCenter::setDecision(Decision decision) {
    std::lock_guard lock(mutex_);
    decision_ = decision;
}

void SimulatedUserNotificationCenter::waitForAnswers() {
    // The empty block runs after the answers queued before it, so its return means they have
    // finished.
    answers_.sync([] {});
}

std::vector<NotificationAuthorizationOptions>
SimulatedUserNotificationCenter::authorizationRequests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<UserNotificationRequest> SimulatedUserNotificationCenter::delivered() const {
    std::lock_guard lock(mutex_);
    return delivered_;
}

}  // namespace norvane::Platform
