/*
 * Translates the platform service manager's raw statuses and errors into the app's own, and
 * decides from the current status whether to register or unregister. The login item and daemon
 * adapters differ in their target and in the error they throw. The two managers read the status
 * afresh before each change and make at most one registering or unregistering call.
 */
#include "Automation/LoginItems/ServiceRegistration.hpp"

#include <utility>

namespace norvane::Automation {

using CoreTypes::AutomationError;
using CoreTypes::LoginWindowServiceConsent;
using Platform::ServiceManagerError;
using Platform::ServiceStatusRaw;
using Platform::ServiceTarget;

ServiceRegistrationStatus serviceRegistrationStatus(std::int64_t raw) {
    switch (raw) {
        case ServiceStatusRaw::notRegistered:
            return ServiceRegistrationStatus::notRegistered;
        case ServiceStatusRaw::enabled:
            return ServiceRegistrationStatus::enabled;
        case ServiceStatusRaw::requiresApproval:
            return ServiceRegistrationStatus::requiresApproval;
        // Any unrecognised raw value ends up here as well. For both managers that counts as not
        // registered: turning on tries to register, turning off does nothing.
        default:
            return ServiceRegistrationStatus::notFound;
    }
}

SMAppServiceLoginItem::SMAppServiceLoginItem(std::shared_ptr<Platform::ServiceManager> manager)
    : manager_(std::move(manager)) {}

ServiceRegistrationStatus SMAppServiceLoginItem::status() const {
    return serviceRegistrationStatus(manager_->status(ServiceTarget::mainApp()));
}

// Only `ServiceManagerError` is translated, keeping its localized description as the reason; other
// exceptions pass through unchanged.
void SMAppServiceLoginItem::registerService() {
    try {
        manager_->registerService(ServiceTarget::mainApp());
    } catch (const ServiceManagerError& e) {
        throw AutomationError::launchAtLoginFailed(e.localizedDescription());
    }
}

void SMAppServiceLoginItem::unregisterService() {
    try {
        manager_->unregisterService(ServiceTarget::mainApp());
    } catch (const ServiceManagerError& e) {
        throw AutomationError::launchAtLoginFailed(e.localizedDescription());
    }
}

SMAppServiceDaemon::SMAppServiceDaemon(std::shared_ptr<Platform::ServiceManager> manager,
                                       std::string plistName)
    : manager_(std::move(manager)), plistName_(std::move(plistName)) {}

ServiceRegistrationStatus SMAppServiceDaemon::status() const {
    return serviceRegistrationStatus(manager_->status(ServiceTarget::daemon(plistName_)));
}

// Same translation as for the login item, but with the login window error, so callers can tell
// which of the two services failed.
void SMAppServiceDaemon::registerService() {
    try {
        manager_->registerService(ServiceTarget::daemon(plistName_));
    } catch (const ServiceManagerError& e) {
        throw AutomationError::loginWindowServiceFailed(e.localizedDescription());
    }
}

void SMAppServiceDaemon::unregisterService() {
    try {
        manager_->unregisterService(ServiceTarget::daemon(plistName_));
    } catch (const ServiceManagerError& e) {
        throw AutomationError::loginWindowServiceFailed(e.localizedDescription());
    }
}

LaunchAtLoginManager::LaunchAtLoginManager(std::shared_ptr<LoginItemControlling> item)
    : item_(std::move(item)) {}

// An item still waiting for approval reads as off here, although `setEnabled(false)` would still
// unregister it.
bool LaunchAtLoginManager::isEnabled() const {
    return item_->status() == ServiceRegistrationStatus::enabled;
}

void LaunchAtLoginManager::setEnabled(bool enabled) {
    const ServiceRegistrationStatus status = item_->status();
    if (enabled) {
        switch (status) {
            case ServiceRegistrationStatus::enabled:
                return;
            case ServiceRegistrationStatus::requiresApproval:
                // The item is already registered and lacks only approval, so registering is not
                // repeated; throwing tells the caller that it is not on yet.
                throw AutomationError::launchAtLoginFailed(approvalReason);
            case ServiceRegistrationStatus::notRegistered:
            case ServiceRegistrationStatus::notFound:
                item_->registerService();
                return;
        }
        return;
    }
    // An item awaiting approval is registered too, so it is removed as well; for the other
    // statuses there is nothing to undo.
    if (status == ServiceRegistrationStatus::enabled ||
        status == ServiceRegistrationStatus::requiresApproval) {
        item_->unregisterService();
    }
}

LoginWindowServiceManager::LoginWindowServiceManager(
    std::shared_ptr<LoginWindowServiceControlling> service)
    : service_(std::move(service)) {}

ServiceRegistrationStatus LoginWindowServiceManager::status() const {
    return service_->status();
}

// Any consent other than `wanted` removes an existing registration. Repeating a call is harmless:
// with `wanted` and a status of `enabled`, neither branch calls the service.
void LoginWindowServiceManager::apply(LoginWindowServiceConsent consent) {
    const ServiceRegistrationStatus status = service_->status();
    // Awaiting approval counts as registered, so `wanted` then returns without an error, unlike
    // `setEnabled(true)`; the caller has to read `status` to notice it.
    const bool registered = status == ServiceRegistrationStatus::enabled ||
                            status == ServiceRegistrationStatus::requiresApproval;
    if (consent == LoginWindowServiceConsent::wanted) {
        if (!registered) {
            service_->registerService();
        }
    } else if (registered) {
        service_->unregisterService();
    }
}

}  // namespace norvane::Automation
