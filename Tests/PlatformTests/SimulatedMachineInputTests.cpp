/*
 * Checks the input and service-manager parts of whole simulated machines, both the default one and
 * those built from a JSON description. The default machine trusts the app and knows its daemon,
 * while a description can withdraw trust, withhold event taps, occupy hot keys and set raw service
 * statuses. Sections of the wrong shape are refused when the machine is built.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "CoreTypes/AppIdentity.hpp"
#include "Platform/Machine/SimulatedMachine.hpp"

using namespace norvane::Platform;
using norvane::CoreTypes::AppIdentity;
using norvane::CoreTypes::ManualClock;

TEST(SimulatedMachineInput, TheDefaultMachineTrustsTheAppAndKnowsTheService) {
    auto machine = SimulatedMachine::makeDefault(std::make_shared<ManualClock>());
    const auto services = machine->services();
    // The services share the machine's own objects, so state a test sets on the machine is what
    // code using the services sees.
    EXPECT_EQ(services.hotKeys, machine->hotKeys());
    EXPECT_EQ(services.eventTaps, machine->eventTaps());
    EXPECT_EQ(services.serviceManager, machine->serviceManager());

    EXPECT_TRUE(machine->eventTaps()->isProcessTrusted());
    EXPECT_EQ(machine->hotKeys()->registerHotKey(2, 0x1B00, {1, 1}).status, HotKeyCenter::noErr);
    auto& manager = *machine->serviceManager();
    EXPECT_EQ(manager.status(ServiceTarget::mainApp()), ServiceStatusRaw::notRegistered);
    const auto daemon = ServiceTarget::daemon(AppIdentity::daemonPlistName());
    EXPECT_EQ(manager.status(daemon), ServiceStatusRaw::notRegistered);
    // Nothing asks for approval here, so registering goes straight to enabled.
    manager.registerService(daemon);
    EXPECT_EQ(manager.status(daemon), ServiceStatusRaw::enabled);
}

TEST(SimulatedMachineInput, DescriptionsSetTrustTapsTakenKeysAndServiceStatuses) {
    auto machine = SimulatedMachine::fromDescription(R"({
      "input": {"accessibilityTrusted": false, "eventTapsAvailable": false,
                "systemWideHotKeys": [{"keyCode": 2, "modifiers": 256}]},
      "serviceManager": {"loginItem": {"status": 2},
                         "daemons": [{"plistName": "x.plist", "status": 7, "requiresApproval": true}]}
    })",
                                                     std::make_shared<ManualClock>());
    EXPECT_FALSE(machine->eventTaps()->isProcessTrusted());
    // Trust is granted first so that the refused tap can only be due to eventTapsAvailable.
    machine->eventTaps()->setTrusted(true);
    EXPECT_EQ(machine->eventTaps()->createTap(
                  {}, [](std::uint32_t, TapEvent* e, void*) { return e; }, nullptr),
              0u);
    EXPECT_TRUE(machine->hotKeys()->isTaken(2, 256));

    auto& manager = *machine->serviceManager();
    EXPECT_EQ(manager.status(ServiceTarget::mainApp()), ServiceStatusRaw::requiresApproval);
    const auto daemon = ServiceTarget::daemon("x.plist");
    // Statuses are raw numbers: 7 comes back unchanged. Registering then replaces it, and
    // requiresApproval makes the new status wait for approval instead of being enabled.
    EXPECT_EQ(manager.status(daemon), 7);
    manager.registerService(daemon);
    EXPECT_EQ(manager.status(daemon), ServiceStatusRaw::requiresApproval);
    // The app's own daemon is not in the described list, so it is not found; on the default
    // machine it starts as not registered.
    EXPECT_EQ(manager.status(ServiceTarget::daemon(AppIdentity::daemonPlistName())),
              ServiceStatusRaw::notFound);
}

TEST(SimulatedMachineInput, MalformedSectionsAreRefused) {
    // In order: text in place of a list, a number in place of a boolean, a list in place of a
    // section, a daemon without a plistName, an object in place of the daemon list, and a status
    // given by name.
    const std::string bad[] = {
        R"({"input": {"systemWideHotKeys": "none"}})",
        R"({"input": {"accessibilityTrusted": 1}})",
        R"({"input": []})",
        R"({"serviceManager": {"daemons": [{"status": 0}]}})",
        R"({"serviceManager": {"daemons": {}}})",
        R"({"serviceManager": {"loginItem": {"status": "enabled"}}})",
    };
    for (const auto& text : bad) {
        EXPECT_THROW(SimulatedMachine::fromDescription(text, std::make_shared<ManualClock>()),
                     MachineDescriptionError)
            << text;
    }
}
