/*
 * Bridges the app's update entry points to a software-update framework, or falls back to an inert
 * provider when one cannot be used. A check request hops to the main queue, brings the app forward
 * and then asks the framework's controller to check. The framework calls back when it is about to
 * show an update and when the session ends; the second callback undoes the Dock badge, activation
 * policy and notification that the first may have set. Callbacks that outlive a call hold the
 * provider weakly, so they do not keep it alive.
 */
#include "Updates/UpdateProviders.hpp"

#include <initializer_list>

#include "CoreTypes/AppIdentity.hpp"
#include "CoreTypes/Text/Localization.hpp"

namespace norvane::Updates {

namespace {

using CoreTypes::AppIdentity;

constexpr CoreTypes::Duration kSecondLook = std::chrono::milliseconds(250);

// A localizable text with its "%@" arguments filled in order.
std::string localized(std::string_view english, std::initializer_list<std::string_view> arguments) {
    auto text = CoreTypes::localized(english);
    std::size_t from = 0;
    for (const auto argument : arguments) {
        // The search resumes after the inserted text, so an argument that itself contains "%@" is
        // not filled again. In "Open %@ to review version %@." the first match is at 5; a
        // three-character name moves `from` to 8. Arguments beyond the last placeholder are
        // dropped.
        const auto at = text.find("%@", from);
        if (at == std::string::npos) {
            break;
        }
        text.replace(at, 2, argument);
        from = at + argument.size();
    }
    return text;
}

}  // namespace

std::shared_ptr<FrameworkUpdateProvider> FrameworkUpdateProvider::make(Environment environment) {
    // The controller is made here and not in the constructor, because weak_from_this() is empty
    // until a shared_ptr owns the object, and the framework would get a dead delegate.
    std::shared_ptr<FrameworkUpdateProvider> provider(
        new FrameworkUpdateProvider(std::move(environment)));
    (void)provider->controller();
    return provider;
}

FrameworkUpdateProvider::FrameworkUpdateProvider(Environment environment)
    : environment_(std::move(environment)) {}

Platform::UpdaterController& FrameworkUpdateProvider::controller() {
    if (!controller_) {
        // The delegate goes in as a weak pointer since the provider owns the controller; a strong
        // one could form a cycle.
        controller_ = environment_.framework->makeStandardUpdaterController(
            /*startingUpdater=*/true, std::weak_ptr<UpdateUserDriverDelegate>(weak_from_this()));
    }
    return *controller_;
}

void FrameworkUpdateProvider::checkForUpdates() {
    environment_.mainQueue->post([weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            self->bringUpdateWindowForward();
            self->controller().checkForUpdates();
        }
    });
}

void FrameworkUpdateProvider::bringUpdateWindowForward() {
    auto& app = *environment_.application;
    app.setActivationPolicy(Platform::ActivationPolicy::regular);
    app.activateIgnoringOtherApps();
    environment_.clock->scheduleAfter(
        kSecondLook, [weak = weak_from_this(), queue = environment_.mainQueue] {
            // The clock's callback touches only the captured queue; the provider is locked, and
            // the application used, back on the main queue.
            queue->post([weak] {
                auto self = weak.lock();
                if (!self) {
                    return;
                }
                auto& app = *self->environment_.application;
                app.setActivationPolicy(Platform::ActivationPolicy::regular);
                app.activateIgnoringOtherApps();
                for (const auto& window : app.windows()) {
                    if (window.isVisible && window.canBecomeKey) {
                        app.makeKeyAndOrderFront(window.id);
                        break;
                    }
                }
            });
        });
}

void FrameworkUpdateProvider::willHandleShowingUpdate(bool /*handleShowingUpdate*/,
                                                      const Platform::UpdateItem& item,
                                                      const Platform::UpdateUserState& state) {
    bringUpdateWindowForward();
    if (state.userInitiated) {
        return;
    }
    environment_.application->setDockBadge(CoreTypes::localized("Update"));
    // The callback captures the center and version by value, so a late answer to the permission
    // prompt needs neither the provider nor `item`.
    environment_.notifications->requestAuthorization(
        Platform::NotificationAuthorizationOptions{.alert = true},
        [center = environment_.notifications, version = item.displayVersionString](
            bool granted, const std::optional<std::string>& /*error*/) {
            if (!granted) {
                return;
            }
            center->add(Platform::UserNotificationRequest{
                .identifier = std::string(notificationIdentifier),
                .title = localized("A %@ update is ready", {AppIdentity::name}),
                .body = localized("Open %@ to review version %@.", {AppIdentity::name, version}),
            });
        });
}

void FrameworkUpdateProvider::willFinishUpdateSession() {
    environment_.application->setDockBadge("");
    environment_.application->setActivationPolicy(Platform::ActivationPolicy::accessory);
    environment_.notifications->removeDeliveredNotifications({std::string(notificationIdentifier)});
}

}  // namespace norvane::Updates

namespace norvane::Updates {

std::shared_ptr<CoreTypes::UpdateProviding> makeUpdateProvider(
    const std::optional<std::string>& appVersion, const std::optional<std::string>& feedURL,
    FrameworkUpdateProvider::Environment environment) {
    if (appVersion && feedURL && environment.framework) {
        return FrameworkUpdateProvider::make(std::move(environment));
    }
    return std::make_shared<NoUpdateProvider>();
}

}  // namespace norvane::Updates
