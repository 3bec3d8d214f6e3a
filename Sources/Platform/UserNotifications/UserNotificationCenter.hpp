#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace norvane::Platform {

/// What a notification may do once authorised.
struct NotificationAuthorizationOptions {
    bool alert = false;
    bool sound = false;
    bool badge = false;
    bool operator==(const NotificationAuthorizationOptions&) const = default;
};

/// A notification delivered at once (no trigger).
struct UserNotificationRequest {
    std::string identifier;
    std::string title;
    std::string body;
    bool operator==(const UserNotificationRequest&) const = default;
};

/// The user-notification centre of the current user. Thread-safe.
class UserNotificationCenter {
public:
    /// Granted, or refused with the centre's error text when it failed.
    using AuthorizationAnswer = std::function<void(bool granted, std::optional<std::string> error)>;

    virtual ~UserNotificationCenter() = default;

    /// The answer arrives later, on a thread of the centre.
    virtual void requestAuthorization(NotificationAuthorizationOptions options,
                                      AuthorizationAnswer answer) = 0;
    virtual void add(UserNotificationRequest request) = 0;
    virtual void removeDeliveredNotifications(const std::vector<std::string>& identifiers) = 0;
};

}  // namespace norvane::Platform
