#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "CoreTypes/Errors/AutomationError.hpp"
#include "CoreTypes/Model/AppSettings.hpp"
#include "CoreTypes/Protocols/LaunchAtLoginManaging.hpp"
#include "Platform/ServiceManager/ServiceManager.hpp"

namespace norvane::Automation {

/// The service manager's view of the login item or of the privileged service.
enum class ServiceRegistrationStatus { enabled, notRegistered, requiresApproval, notFound };

/// The service manager's raw status; numbers it does not define are
/// notFound.
ServiceRegistrationStatus serviceRegistrationStatus(std::int64_t raw);

/// The app as a login item.
class LoginItemControlling {
public:
    virtual ~LoginItemControlling() = default;
    [[nodiscard]] virtual ServiceRegistrationStatus status() const = 0;
    /// Throws AutomationError.
    virtual void registerService() = 0;
    /// Throws AutomationError.
    virtual void unregisterService() = 0;
};

/// The privileged service as a launch daemon.
class LoginWindowServiceControlling {
public:
    virtual ~LoginWindowServiceControlling() = default;
    [[nodiscard]] virtual ServiceRegistrationStatus status() const = 0;
    /// Throws AutomationError.
    virtual void registerService() = 0;
    /// Throws AutomationError.
    virtual void unregisterService() = 0;
};

/// The app's own login item in the service manager. A refusal becomes
/// launchAtLoginFailed with the system's wording.
class SMAppServiceLoginItem final : public LoginItemControlling {
public:
    explicit SMAppServiceLoginItem(std::shared_ptr<Platform::ServiceManager> manager);
    [[nodiscard]] ServiceRegistrationStatus status() const override;
    void registerService() override;
    void unregisterService() override;

private:
    std::shared_ptr<Platform::ServiceManager> manager_;
};

/// The launch daemon named by its property list's file name. A refusal
/// becomes loginWindowServiceFailed with the system's wording.
class SMAppServiceDaemon final : public LoginWindowServiceControlling {
public:
    SMAppServiceDaemon(std::shared_ptr<Platform::ServiceManager> manager, std::string plistName);
    [[nodiscard]] ServiceRegistrationStatus status() const override;
    void registerService() override;
    void unregisterService() override;
    [[nodiscard]] const std::string& plistName() const { return plistName_; }

private:
    std::shared_ptr<Platform::ServiceManager> manager_;
    std::string plistName_;
};

/// Open at login, decided from the item's status at the moment of the call.
class LaunchAtLoginManager final : public CoreTypes::LaunchAtLoginManaging {
public:
    /// The reason given when enabling while the item awaits approval.
    static constexpr const char* approvalReason =
        "the login item is waiting for approval in System Settings";

    explicit LaunchAtLoginManager(std::shared_ptr<LoginItemControlling> item);

    /// True only when the item is enabled.
    [[nodiscard]] bool isEnabled() const override;
    /// On: register unless enabled; refused without a call while the item
    /// awaits approval. Off: unregister when enabled or awaiting approval.
    void setEnabled(bool enabled) override;

private:
    std::shared_ptr<LoginItemControlling> item_;
};

/// Keeps the privileged service registered exactly while the user wants
/// displays at the login window.
class LoginWindowServiceManager final {
public:
    explicit LoginWindowServiceManager(std::shared_ptr<LoginWindowServiceControlling> service);

    [[nodiscard]] ServiceRegistrationStatus status() const;
    /// Wanted: register when notRegistered or notFound. Not asked or
    /// declined: unregister when enabled or awaiting approval. Throws
    /// AutomationError when the service manager refuses.
    void apply(CoreTypes::LoginWindowServiceConsent consent);

private:
    std::shared_ptr<LoginWindowServiceControlling> service_;
};

}  // namespace norvane::Automation
