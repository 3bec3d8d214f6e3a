/*
 * Walks the simulated IO registry from matched classes to entries, parents, properties and I2C
 * interfaces, and checks the reference count behind the handles. Iterators, entries, interfaces
 * and open connections each hold a live reference that the test has to give back, and using a
 * handle after that is recorded as a misuse. Later tests build whole machines: an arm64 one shows
 * AV service proxies, others show IODisplayConnect objects under framebuffers. The last test
 * checks which monitor descriptions are refused.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CoreTypes/Support/Clock.hpp"
#include "Platform/Machine/SimulatedMachine.hpp"

using namespace norvane::Platform;
using norvane::CoreTypes::ManualClock;

namespace {

// Releases the iterator itself, so the caller owns just the returned entry and must release it.
// The result is 0 when no entry matches, and then there is nothing to release.
RegistryObject firstOf(IORegistry& registry, std::string_view className) {
    RegistryObject iterator = 0;
    registry.matchingServices(className, iterator);
    const auto service = registry.nextService(iterator);
    registry.release(iterator);
    return service;
}

TEST(SimulatedIORegistry, CountsReferencesAndRecordsEveryUseOfAReleasedHandle) {
    SimulatedIORegistry registry(std::make_shared<ManualClock>());
    // Adding entries takes no references, so the count is still 0 before the first lookup. The
    // last argument is the parent, with 0 for a top-level entry.
    const auto root = registry.addEntry("Root", "Root", 0);
    registry.addEntry("Leaf", "leaf", root);
    EXPECT_EQ(registry.liveReferences(), 0);

    RegistryObject iterator = 0;
    registry.matchingServices("Leaf", iterator);
    const auto leaf = registry.nextService(iterator);
    EXPECT_EQ(registry.nextService(iterator), 0u);
    RegistryObject parent = 0;
    EXPECT_EQ(registry.parentEntry(leaf, parent), 0);
    EXPECT_EQ(parent, root);
    // The root has no parent. The failed lookup adds no reference, so the count below stays at
    // three.
    EXPECT_EQ(registry.parentEntry(parent, parent), RegistryStatusCode::notFound);
    EXPECT_EQ(registry.liveReferences(), 3) << "iterator, leaf and parent";

    registry.release(iterator);
    // The parent found above is the same handle as root, so this gives back the reference that
    // parentEntry took.
    registry.release(root);
    registry.release(leaf);
    EXPECT_EQ(registry.liveReferences(), 0);
    EXPECT_TRUE(registry.misuses().empty());

    // These handles have no references left. Each call answers with an empty result or does
    // nothing, and leaves one misuse entry with its name and handle, in call order.
    EXPECT_EQ(registry.property(leaf, "Location"), std::nullopt);
    EXPECT_EQ(registry.nextService(iterator), 0u);
    registry.release(leaf);
    EXPECT_EQ(registry.misuses(), (std::vector<HandleMisuse>{
                                      {"property", leaf}, {"nextService", iterator}, {"release", leaf}}));
}

TEST(SimulatedIORegistry, AnArm64MachineShowsFramebuffersAndAVServiceProxies) {
    auto machine = SimulatedMachine::makeDefault(std::make_shared<ManualClock>());
    auto& registry = *machine->ioRegistry();
    const auto proxy = firstOf(registry, "DCPAVServiceProxy");
    EXPECT_EQ(*registry.property(proxy, "Location")->asString(), "Embedded");
    const auto framebuffer = firstOf(registry, "AppleCLCD2");
    const auto attributes = registry.property(framebuffer, "DisplayAttributes");
    ASSERT_TRUE(attributes && attributes->asDictionary());
    const auto& product = *attributes->asDictionary()->at("ProductAttributes").asDictionary();
    // The two forms of the maker agree. EDID packs three letters into five bits each, with A as 1:
    // "APP" is 1 * 1024 + 16 * 32 + 16 = 1552.
    EXPECT_EQ(*product.at("LegacyManufacturerID").asInteger(), 1552);
    EXPECT_EQ(*product.at("ManufacturerID").asString(), "APP");
    // No match returns 0, so only the proxy and the framebuffer need a release.
    EXPECT_EQ(firstOf(registry, "IODisplayConnect"), 0u);
    registry.release(proxy);
    registry.release(framebuffer);

    for (const auto name : {MachineFunctionName::avServiceCreate,
                            MachineFunctionName::avServiceReadI2C,
                            MachineFunctionName::avServiceWriteI2C}) {
        EXPECT_TRUE(registry.lookupFunction(name).has_value()) << name;
    }
    EXPECT_TRUE(registry.monitor(2)->settings().speaksDDC);
    EXPECT_FALSE(registry.monitor(1)->settings().speaksDDC);
}

TEST(SimulatedIORegistry, OtherMachinesShowDisplayConnectObjectsUnderFramebuffersWithI2C) {
    // With no processorFamily given, the machine is not arm64 and takes the IODisplayConnect form.
    // It gets two I2C buses and lacks one named function.
    auto machine = SimulatedMachine::fromDescription(
        R"({"displays": [{"displayID": 4, "vendorNumber": 7, "modelNumber": 8, "serialNumber": 9}],
            "monitors": [{"displayID": 4, "registry": {"i2cBuses": 2}}],
            "system": {"missingFunctions": ["IOAVServiceWriteI2C"]}})",
        std::make_shared<ManualClock>());
    auto& registry = *machine->ioRegistry();
    const auto connect = firstOf(registry, "IODisplayConnect");
    const auto info = registry.displayInfo(connect);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(*info->at("DisplayVendorID").asInteger(), 7);
    EXPECT_EQ(*info->at("DisplaySerialNumber").asInteger(), 9);

    RegistryObject framebuffer = 0;
    registry.parentEntry(connect, framebuffer);
    std::uint32_t count = 0;
    registry.i2cInterfaceCount(framebuffer, count);
    EXPECT_EQ(count, 2u);
    RegistryObject interface = 0;
    // Interfaces are numbered from 0, so two buses allow 0 and 1, and 2 is one past the end.
    EXPECT_EQ(registry.i2cInterface(framebuffer, 2, interface), RegistryStatusCode::notFound);
    EXPECT_EQ(registry.i2cInterface(framebuffer, 1, interface), 0);
    I2CConnection connection = 0;
    EXPECT_EQ(registry.openI2CInterface(interface, connection), 0);
    // The four are connect, framebuffer, interface and connection. The iterator in firstOf is
    // already released, and the failed lookup of interface 2 added nothing.
    EXPECT_EQ(registry.liveReferences(), 4) << "an open connection counts";
    // A connection is given back by closing it, not by release, so it is left out of the loop
    // below.
    registry.closeI2CInterface(connection);
    for (auto object : {connect, framebuffer, interface}) {
        registry.release(object);
    }
    EXPECT_EQ(registry.liveReferences(), 0);
    EXPECT_TRUE(registry.misuses().empty());

    EXPECT_EQ(firstOf(registry, "DCPAVServiceProxy"), 0u);
    // Only the function listed as missing fails to resolve; its read counterpart is still found.
    EXPECT_FALSE(registry.lookupFunction(MachineFunctionName::avServiceWriteI2C).has_value());
    EXPECT_TRUE(registry.lookupFunction(MachineFunctionName::avServiceReadI2C).has_value());
}

TEST(SimulatedIORegistry, RefusesMonitorDescriptionsItCannotBuild) {
    const std::string displays = R"("displays": [{"displayID": 1}])";
    // In order: a monitor for a display that is not described, a fragment length of zero, a VCP
    // code and a port value that do not fit in a byte (above 255), and a single object where a
    // list is needed.
    for (const auto* monitors : {R"([{"displayID": 2}])",
                                 R"([{"displayID": 1, "fragmentLength": 0}])",
                                 R"([{"displayID": 1, "vcp": [{"code": 300}]}])",
                                 R"([{"displayID": 1, "registry": {"port": [256]}}])",
                                 R"({"displayID": 1})"}) {
        EXPECT_THROW(SimulatedMachine::fromDescription(
                         "{" + displays + R"(, "system": {"processorFamily": "arm64"}, "monitors": )" +
                             monitors + "}",
                         std::make_shared<ManualClock>()),
                     MachineDescriptionError)
            << monitors;
    }
}

}  // namespace
