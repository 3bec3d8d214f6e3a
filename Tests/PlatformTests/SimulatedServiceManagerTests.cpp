/*
 * Checks a simulated service manager that keeps a status for each target and a log of the calls
 * made on it. Registering, unregistering and asking for the status are logged, while peekStatus
 * and the set-up calls are not, so a test can look at the state without changing the log. A daemon
 * has to be added before it can be registered; the main app does not.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Platform/ServiceManager/SimulatedServiceManager.hpp"

using namespace norvane::Platform;
using Call = SimulatedServiceManager::Call;
using Op = Call::Operation;

TEST(SimulatedServiceManager, RegistrationChangesTheStatusAndEveryCallIsRecorded) {
    SimulatedServiceManager manager;
    const auto app = ServiceTarget::mainApp();
    const auto d = ServiceTarget::daemon("d.plist");
    manager.addDaemon("d.plist");
    manager.setRequiresApproval(d, true);

    EXPECT_EQ(manager.status(app), ServiceStatusRaw::notRegistered);
    manager.registerService(app);
    EXPECT_EQ(manager.status(app), ServiceStatusRaw::enabled);
    manager.registerService(d);
    // Registration succeeds but stops short of enabled because approval was required beforehand.
    // approve then completes it without a second registration.
    EXPECT_EQ(manager.status(d), ServiceStatusRaw::requiresApproval);
    manager.approve(d);
    EXPECT_EQ(manager.peekStatus(d), ServiceStatusRaw::enabled);
    manager.unregisterService(app);
    EXPECT_EQ(manager.peekStatus(app), ServiceStatusRaw::notRegistered);

    EXPECT_EQ(manager.calls(), (std::vector<Call>{{Op::status, app},
                                                  {Op::registerService, app},
                                                  {Op::status, app},
                                                  {Op::registerService, d},
                                                  {Op::status, d},
                                                  {Op::unregisterService, app}}));
}

TEST(SimulatedServiceManager, TheCallLogStaysBoundedWhileTheAppKeepsAsking) {
    // The app reads the login-window service's status for every status
    // request it answers.
    SimulatedServiceManager manager;
    const auto app = ServiceTarget::mainApp();
    manager.registerService(app);
    // With the two registration calls this makes 3 * callLogLimit + 2 calls, so older entries must
    // go. The first registration is among them, which is why the front is a status call.
    for (std::size_t i = 0; i < 3 * SimulatedServiceManager::callLogLimit; ++i) {
        (void)manager.status(app);
    }
    manager.unregisterService(app);
    const auto calls = manager.calls();
    ASSERT_EQ(calls.size(), SimulatedServiceManager::callLogLimit);
    EXPECT_EQ(calls.front(), (Call{Op::status, app}));
    EXPECT_EQ(calls.back(), (Call{Op::unregisterService, app})) << "the newest are kept";
}

TEST(SimulatedServiceManager, UnknownDaemonsAndInjectedErrorsAreRefused) {
    SimulatedServiceManager manager;
    const auto unknown = ServiceTarget::daemon("nobody.plist");
    EXPECT_EQ(manager.status(unknown), ServiceStatusRaw::notFound);
    EXPECT_THROW(manager.registerService(unknown), ServiceManagerError);

    const auto app = ServiceTarget::mainApp();
    manager.failRegister(app, ServiceManagerError(1, "Operation not permitted"));
    try {
        manager.registerService(app);
        FAIL() << "expected a refusal";
    } catch (const ServiceManagerError& e) {
        EXPECT_EQ(e.description(), "Operation not permitted");
    }
    EXPECT_EQ(manager.peekStatus(app), ServiceStatusRaw::notRegistered);
    // Both refused registrations count as changes, the unknown daemon's and the app's, while the
    // status call does not.
    EXPECT_EQ(manager.changes().size(), 2u);
}
