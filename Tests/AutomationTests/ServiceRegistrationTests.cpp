/*
 * Runs the login item and daemon registration code against a simulated service manager, which
 * holds a raw status for each target and records the calls made on it. A test sets the status
 * first, wraps the simulation in a login item or daemon object, and hands that to the manager
 * under test. The manager reads the status through the wrapper and decides whether to register,
 * unregister or do nothing. The tests then compare the recorded change with the expected one, or
 * the thrown error with the expected reason. Table cases each get a new simulation, so no recorded
 * call carries over.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Automation/LoginItems/ServiceRegistration.hpp"
#include "CoreTypes/AppIdentity.hpp"
#include "Platform/ServiceManager/SimulatedServiceManager.hpp"

using norvane::Automation::LaunchAtLoginManager;
using norvane::Automation::LoginWindowServiceManager;
using norvane::Automation::ServiceRegistrationStatus;
using norvane::Automation::SMAppServiceDaemon;
using norvane::Automation::SMAppServiceLoginItem;
using norvane::CoreTypes::AppIdentity;
using norvane::CoreTypes::AutomationError;
using norvane::CoreTypes::LoginWindowServiceConsent;
using norvane::Platform::ServiceManagerError;
using norvane::Platform::ServiceStatusRaw;
using norvane::Platform::ServiceTarget;
using norvane::Platform::SimulatedServiceManager;
using Call = SimulatedServiceManager::Call;
using Operation = SimulatedServiceManager::Call::Operation;

namespace {

const ServiceTarget app = ServiceTarget::mainApp();
// Built from the same plist name that the daemon wrappers below are given. If the two differed, a
// status set here would belong to a target the wrapper does not ask about.
const ServiceTarget privileged = ServiceTarget::daemon(AppIdentity::daemonPlistName());

// Goes from the status enum back to the raw number the simulation stores, so the tables can be
// written in enum terms. The switch has no default, which lets a compiler warn when an enumerator
// is added. The -1 after it is reached only by a value outside the enum.
std::int64_t raw(ServiceRegistrationStatus s) {
    switch (s) {
        case ServiceRegistrationStatus::enabled:
            return ServiceStatusRaw::enabled;
        case ServiceRegistrationStatus::notRegistered:
            return ServiceStatusRaw::notRegistered;
        case ServiceRegistrationStatus::requiresApproval:
            return ServiceStatusRaw::requiresApproval;
        case ServiceRegistrationStatus::notFound:
            return ServiceStatusRaw::notFound;
    }
    return -1;
}

// Runs the callable and hands back a copy of the AutomationError it threw, or nullopt if it
// returned normally. Any other exception type passes through and fails the test, so a raw
// ServiceManagerError that was not translated cannot be mistaken for the expected one.
std::optional<AutomationError> errorOf(auto&& f) {
    try {
        f();
    } catch (const AutomationError& e) {
        return e;
    }
    return std::nullopt;
}

/// The register or unregister calls made, if any.
std::optional<Operation> changeMade(const SimulatedServiceManager& manager) {
    const auto changes = manager.changes();
    // This check does not stop the function: with two changes the test is marked failed, yet the
    // first operation is still returned and compared.
    EXPECT_LE(changes.size(), 1u);
    if (changes.empty()) {
        return std::nullopt;
    }
    return changes.front().operation;
}

}  // namespace

TEST(ServiceRegistrationStatus, RawValuesMapAndUnknownOnesAreNotFound) {
    // 0 to 3 are the known raw values; 7 and -1 stand for numbers outside them, which read as
    // notFound rather than raising an error.
    const std::pair<std::int64_t, ServiceRegistrationStatus> cases[] = {
        {0, ServiceRegistrationStatus::notRegistered},    {1, ServiceRegistrationStatus::enabled},
        {2, ServiceRegistrationStatus::requiresApproval}, {3, ServiceRegistrationStatus::notFound},
        {7, ServiceRegistrationStatus::notFound},         {-1, ServiceRegistrationStatus::notFound},
    };
    for (const auto& [value, status] : cases) {
        auto manager = std::make_shared<SimulatedServiceManager>();
        // Both targets get the same value, so the login item and daemon wrappers are held to one
        // mapping.
        manager->setStatus(app, value);
        manager->setStatus(privileged, value);
        EXPECT_EQ(SMAppServiceLoginItem(manager).status(), status) << value;
        EXPECT_EQ(SMAppServiceDaemon(manager, privileged.plistName).status(), status) << value;
    }
}

TEST(LaunchAtLoginManager, DecidesFromTheItemsStatus) {
    using S = ServiceRegistrationStatus;
    struct Case {
        bool wanted;
        S status;
        std::optional<Operation> call;
        bool enabledBefore;
    };
    // Wanting the item while it requires approval is left out because that case throws; the next
    // test has it. Turning it off in that state still unregisters although isEnabled is false, so
    // the decision has to rest on the full status and not on isEnabled.
    const Case cases[] = {
        {true, S::enabled, std::nullopt, true},
        {true, S::notRegistered, Operation::registerService, false},
        {true, S::notFound, Operation::registerService, false},
        {false, S::enabled, Operation::unregisterService, true},
        {false, S::requiresApproval, Operation::unregisterService, false},
        {false, S::notRegistered, std::nullopt, false},
        {false, S::notFound, std::nullopt, false},
    };
    for (const auto& c : cases) {
        auto manager = std::make_shared<SimulatedServiceManager>();
        manager->setStatus(app, raw(c.status));
        LaunchAtLoginManager login(std::make_shared<SMAppServiceLoginItem>(manager));
        // Read before setEnabled, since a successful change alters the status that isEnabled
        // reports.
        EXPECT_EQ(login.isEnabled(), c.enabledBefore);
        EXPECT_NO_THROW(login.setEnabled(c.wanted));
        EXPECT_EQ(changeMade(*manager), c.call)
            << "wanted " << c.wanted << " status " << raw(c.status);
        // changeMade returns the operation without its target, so a change made on the daemon
        // would go unnoticed without this loop.
        for (const auto& call : manager->calls()) {
            EXPECT_EQ(call.target, app);
        }
    }
}

TEST(LaunchAtLoginManager, EnablingWhileAwaitingApprovalFailsWithoutACall) {
    auto manager = std::make_shared<SimulatedServiceManager>();
    manager->setStatus(app, ServiceStatusRaw::requiresApproval);
    LaunchAtLoginManager login(std::make_shared<SMAppServiceLoginItem>(manager));
    EXPECT_EQ(errorOf([&] { login.setEnabled(true); }),
              AutomationError::launchAtLoginFailed(
                  "the login item is waiting for approval in System Settings"));
    // The error comes from the status alone; no registration is attempted first.
    EXPECT_TRUE(manager->changes().empty());
}

TEST(LaunchAtLoginManager, ServiceManagerRefusalsBecomeLaunchAtLoginFailed) {
    auto manager = std::make_shared<SimulatedServiceManager>();
    LaunchAtLoginManager login(std::make_shared<SMAppServiceLoginItem>(manager));
    // Only the message reaches the resulting error's reason; the code 1 does not appear in it.
    manager->failRegister(app, ServiceManagerError(1, "Operation not permitted"));
    EXPECT_EQ(errorOf([&] { login.setEnabled(true); }),
              AutomationError::launchAtLoginFailed("Operation not permitted"));
    EXPECT_FALSE(login.isEnabled());

    // Passing nullopt clears the scripted refusal, so the same login manager can now succeed. It
    // also leaves the item enabled, which the unregister step below needs: from notRegistered,
    // setEnabled(false) would make no call that could fail.
    manager->failRegister(app, std::nullopt);
    login.setEnabled(true);
    EXPECT_TRUE(login.isEnabled());

    manager->failUnregister(app, ServiceManagerError(2, "Unregister refused"));
    EXPECT_EQ(errorOf([&] { login.setEnabled(false); }),
              AutomationError::launchAtLoginFailed("Unregister refused"));
    // A refused unregister leaves the item enabled, as the status is read again and not assumed
    // from the request.
    EXPECT_TRUE(login.isEnabled());
}

TEST(LoginWindowServiceManager, AppliesTheConsentFromTheServicesStatus) {
    using S = ServiceRegistrationStatus;
    using C = LoginWindowServiceConsent;
    struct Case {
        C consent;
        S status;
        std::optional<Operation> call;
    };
    // Covers all 12 pairs of three consents and four statuses. Declined and notAsked act alike:
    // both remove a service that is enabled or awaiting approval. Wanted with requiresApproval
    // makes no call and does not throw, unlike the login item, where the same state is an error.
    const Case cases[] = {
        {C::wanted, S::notRegistered, Operation::registerService},
        {C::wanted, S::notFound, Operation::registerService},
        {C::wanted, S::enabled, std::nullopt},
        {C::wanted, S::requiresApproval, std::nullopt},
        {C::notAsked, S::enabled, Operation::unregisterService},
        {C::notAsked, S::requiresApproval, Operation::unregisterService},
        {C::notAsked, S::notRegistered, std::nullopt},
        {C::notAsked, S::notFound, std::nullopt},
        {C::declined, S::enabled, Operation::unregisterService},
        {C::declined, S::requiresApproval, Operation::unregisterService},
        {C::declined, S::notRegistered, std::nullopt},
        {C::declined, S::notFound, std::nullopt},
    };
    for (const auto& c : cases) {
        auto manager = std::make_shared<SimulatedServiceManager>();
        manager->setStatus(privileged, raw(c.status));
        LoginWindowServiceManager service(
            std::make_shared<SMAppServiceDaemon>(manager, AppIdentity::daemonPlistName()));
        // Checked before apply, which may change the status.
        EXPECT_EQ(service.status(), c.status);
        EXPECT_NO_THROW(service.apply(c.consent));
        EXPECT_EQ(changeMade(*manager), c.call)
            << "consent " << static_cast<int>(c.consent) << " status " << raw(c.status);
        for (const auto& call : manager->calls()) {
            EXPECT_EQ(call.target, privileged);
        }
    }
}

TEST(LoginWindowServiceManager, ServiceManagerRefusalsBecomeLoginWindowServiceFailed) {
    // A machine that does not know the daemon reports it notFound and
    // refuses to register it.
    auto manager = std::make_shared<SimulatedServiceManager>();
    LoginWindowServiceManager service(
        std::make_shared<SMAppServiceDaemon>(manager, AppIdentity::daemonPlistName()));
    EXPECT_EQ(service.status(), ServiceRegistrationStatus::notFound);
    const auto error = errorOf([&] { service.apply(LoginWindowServiceConsent::wanted); });
    // Stops the test here if nothing was thrown, because the next line dereferences the optional.
    ASSERT_TRUE(error);
    // Gives a null pointer when the error is of another kind, hence the fatal check before its
    // reason is read.
    const auto* failed = error->as<AutomationError::LoginWindowServiceFailed>();
    ASSERT_NE(failed, nullptr) << error->description();
    // Looks only for the plist name within the reason, so the rest of the wording may change.
    EXPECT_NE(failed->reason.find(AppIdentity::daemonPlistName()), std::string::npos);

    // The daemon becomes known and enabled, so declining now leads to an unregister call, the one
    // scripted to fail on the next line.
    manager->addDaemon(AppIdentity::daemonPlistName(), ServiceStatusRaw::enabled);
    manager->failUnregister(privileged, ServiceManagerError(1, "Operation not permitted"));
    EXPECT_EQ(errorOf([&] { service.apply(LoginWindowServiceConsent::declined); }),
              AutomationError::loginWindowServiceFailed("Operation not permitted"));
}
