/*
 * Checks what is read from the I/O registry about displays: entry names, framebuffer records,
 * video service proxies and the EDID summary. Each test builds a registry tree, by hand or from a
 * machine description, runs the reading code on it and compares the result with fixed values.
 * Registry objects are reference counted, so most tests end by checking that no reference is left
 * over. Objects handed to a test must be released before that check.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DDCKit/Registry/IORegistryDisplayScan.hpp"
#include "DDCKit/Registry/IORegistryEDIDReader.hpp"
#include "DDCKit/Registry/IORegistryReading.hpp"
#include "MachineSupport.hpp"

using namespace norvane::DDCKit;
using namespace ddctest;
using norvane::CoreTypes::DisplayEDIDSummary;
using norvane::CoreTypes::ManualClock;
using norvane::Platform::IORegistry;
using norvane::Platform::RegistryObject;
using norvane::Platform::SimulatedIORegistry;

namespace {

// The first service of a class, with a reference for the caller.
RegistryObject firstOf(IORegistry& registry, const std::string& className) {
    // The iterator is a registry object of its own and is released here. The service has a
    // separate reference, which passes to the caller.
    RegistryObject iterator = 0;
    registry.matchingServices(className, iterator);
    const auto service = registry.nextService(iterator);
    registry.release(iterator);
    return service;
}

// Call this after the test has released its own objects, since a reference still held by the test
// counts as a leak too.
void expectClean(const SimulatedIORegistry& registry) {
    EXPECT_EQ(registry.liveReferences(), 0);
    EXPECT_TRUE(registry.misuses().empty());
}

TEST(IORegistryReading, NameIsTheUTF8TextBeforeTheFirstZeroByte) {
    SimulatedIORegistry registry(std::make_shared<ManualClock>());
    struct Case {
        std::string raw;
        std::optional<std::string> name;
    };
    // The explicit lengths keep the bytes after an embedded zero, which a plain literal would
    // drop. A leading zero byte gives an empty name, not a missing one. The bytes C3 28 are not
    // valid UTF-8, because C3 needs a continuation byte after it, so there is no name at all. The
    // last case fills 128 bytes without any terminator and must not be cut short.
    const std::vector<Case> cases{
        {"dispext0", "dispext0"},
        {std::string("ab\0cd", 5), "ab"},
        {std::string("\0ab", 3), ""},
        {"Écran \xC3\xA9", "Écran \xC3\xA9"},
        {"\xC3\x28", std::nullopt},
        {std::string(128, 'x'), std::string(128, 'x')},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // A class name of its own for each case makes sure that firstOf finds this entry and not
        // one added earlier.
        const std::string className = "Case" + std::to_string(i);
        registry.addEntry(className, cases[i].raw, 0);
        const auto entry = firstOf(registry, className);
        EXPECT_EQ(IORegistryReading::name(registry, entry), cases[i].name) << className;
        registry.release(entry);
    }
    expectClean(registry);
}

TEST(IORegistryReading, AncestorNameLooksAtMostLimitLevelsUpAndNeverAtTheEntry) {
    SimulatedIORegistry registry(std::make_shared<ManualClock>());
    // The chain upwards from the leaf is Service at level 1, Port at level 2 and Root at level 3.
    // The leaf's own name also begins with "disp", so a search that wrongly started at the entry
    // itself would return "disp-leaf".
    const auto root = registry.addEntry("Root", "Root", 0);
    const auto port = registry.addEntry("Port", "dispext0", root);
    const auto service = registry.addEntry("Service", "dcpav:service", port);
    registry.addEntry("Leaf", "disp-leaf", service);
    const auto leaf = firstOf(registry, "Leaf");

    struct Case {
        std::string prefix;
        std::size_t limit;
        std::optional<std::string> name;
    };
    // With the prefix "disp", a limit of 2 just reaches Port. A limit of 1 stops at Service, whose
    // name does not match, and a limit of 0 looks at nothing.
    for (const auto& c : std::vector<Case>{{"disp", 24, "dispext0"},
                                           {"disp", 2, "dispext0"},
                                           {"disp", 1, std::nullopt},
                                           {"disp", 0, std::nullopt},
                                           {"dcpav", 1, "dcpav:service"},
                                           {"Ro", 24, "Root"},
                                           {"none", 24, std::nullopt}}) {
        EXPECT_EQ(IORegistryReading::ancestorName(registry, leaf, c.prefix, c.limit), c.name)
            << c.prefix << " within " << c.limit;
        // The walk takes a reference to each parent it visits and has to give it back, on a match
        // as well as when the limit ends the search.
        EXPECT_EQ(registry.liveReferences(), 1) << "the caller's reference is left as it was";
    }
    registry.release(leaf);
    expectClean(registry);
}

TEST(IORegistryDisplayScan, RecordsFramebuffersAndProxiesOfTheDefaultMachine) {
    const auto m = makeMachine(defaultDescription());
    EXPECT_EQ(IORegistryDisplayScan::framebufferRecords(m.registry()),
              (std::vector<FramebufferRecord>{
                  {"disp0", DisplayIdentity{1552, 41014, 0}, "Built-in Retina Display"},
                  {"dispext0", DisplayIdentity{4268, 41290, 811282004}, "U27 4K Monitor"}}));
    const auto proxies = IORegistryDisplayScan::avServiceProxies(m.registry());
    ASSERT_EQ(proxies.size(), 2u);
    EXPECT_EQ(proxies[0].candidate, (AVServiceCandidate{"disp0", false}));
    EXPECT_EQ(proxies[1].candidate, (AVServiceCandidate{"dispext0", true}));
    EXPECT_EQ(m.registry().liveReferences(), 2) << "one reference per proxy for the caller";
    for (const auto& p : proxies) {
        m.registry().release(p.service);
    }
    expectClean(m.registry());
}

// Each monitor lacks or distorts a different part of its registry entry. The scan must drop just
// the affected field and keep the rest of the record, so one bad property does not hide a display.
TEST(IORegistryDisplayScan, ShrinksRecordsForOddTrees) {
    const auto m = makeMachine(machine(
        "arm64",
        Json::array({display(1, 16, 1, 1), display(2, 16, 2, 2), display(3, 16, 3, 3),
                     display(4, 16, 4, 4), display(5, 16, 5, 5), display(6, 16, 6, 6)}),
        Json::array({
            monitor(1, {{"displayAttributes", false}}),
            monitor(2, {{"port", nullptr}, {"proxyParent", "dcpav-service-proxy"},
                        {"location", "Internal"}}),
            monitor(3, {{"proxyParent", nullptr}, {"location", nullptr}}),
            monitor(4, {{"productAttributes", {{"LegacyManufacturerID", "16"}}}}),
            monitor(5, {{"framebufferClass", "IOMobileFramebufferShim"}}),
            // "disp" and a byte that is not UTF-8.
            monitor(6, {{"port", Json::array({0x64, 0x69, 0x73, 0x70, 0xFF})}}),
        })));
    // Monitor 5 comes first because its framebuffer has another class, and the remaining ones keep
    // their order. Monitor 1 has no display attributes and loses both identity and product name,
    // but keeps its port name. Monitor 4 stores the vendor as text, which costs it the identity
    // but not the product name. Monitors 2 and 6 have no usable port name, yet they are still
    // identified.
    EXPECT_EQ(IORegistryDisplayScan::framebufferRecords(m.registry()),
              (std::vector<FramebufferRecord>{
                  {"dispext4", DisplayIdentity{16, 5, 5}, "Monitor 5"},
                  {"dispext0", std::nullopt, std::nullopt},
                  {std::nullopt, DisplayIdentity{16, 2, 2}, "Monitor 2"},
                  {"dispext2", DisplayIdentity{16, 3, 3}, "Monitor 3"},
                  {"dispext3", std::nullopt, "Monitor 4"},
                  {std::nullopt, DisplayIdentity{16, 6, 6}, "Monitor 6"},
              }));

    std::vector<AVServiceCandidate> candidates;
    for (const auto& p : IORegistryDisplayScan::avServiceProxies(m.registry())) {
        candidates.push_back(p.candidate);
        m.registry().release(p.service);
    }
    // The proxies stay in monitor order, as the framebuffer class plays no part here. Monitor 2
    // has no port, so its name comes from the proxy's parent, and its location "Internal" makes
    // the flag false. Monitor 3 has neither a parent nor a location, which gives no name and also
    // false. The unreadable port of monitor 6 costs it the name, but not the external flag.
    EXPECT_EQ(candidates, (std::vector<AVServiceCandidate>{{"dispext0", true},
                                                           {"dcpav-service-proxy", false},
                                                           {std::nullopt, false},
                                                           {"dispext3", true},
                                                           {"dispext4", true},
                                                           {std::nullopt, true}}));
    expectClean(m.registry());
}

TEST(IORegistryDisplayScan, AMachineWithoutFramebuffersGivesNoRecords) {
    const auto m = makeMachine(defaultDescription("x86_64"));
    EXPECT_TRUE(IORegistryDisplayScan::framebufferRecords(m.registry()).empty());
    EXPECT_TRUE(IORegistryDisplayScan::avServiceProxies(m.registry()).empty());
    // Display 2 does exist on this machine. The summary is missing because there is no framebuffer
    // entry to read it from.
    EXPECT_EQ(IORegistryEDIDReader(m.machine->ioRegistry(), m.machine->displays()).edidSummary(2),
              std::nullopt);
    expectClean(m.registry());
}

TEST(IORegistryEDIDReader, SummarisesTheFirstMatchingProductAttributes) {
    // Two displays with the same vendor and model, which can be told apart by serial number alone:
    // display 1 reports 0 and display 2 reports 222. The arguments change what the registry says
    // about each of them.
    const auto twins = [](Json first, Json second) {
        return machine("arm64", Json::array({display(1, 1072, 7, 0), display(2, 1072, 7, 222)}),
                       Json::array({monitor(1, std::move(first)), monitor(2, std::move(second))}));
    };
    // The vendor letters are packed five bits each, with A as 1. 1072 splits into 1, 1 and 16,
    // which reads "AAP".
    const auto summary = [](std::uint32_t serial, std::string name) {
        return DisplayEDIDSummary{"AAP", 1072, 7, serial, std::move(name), std::nullopt,
                                  std::nullopt, 1920, 1080};
    };
    struct Case {
        std::string name;
        Json description;
        std::uint32_t displayID;
        std::optional<DisplayEDIDSummary> summary;
    };
    // A serial of 0 on the display side acts as a wildcard, so display 1 accepts the first entry
    // of its model and reports that entry's 555. Display 2 has 222, passes over 555 and takes its
    // own entry. An entry without a serial also matches, and the summary then reports 0. In the
    // native size case, the 10 by 20 in the product attributes must not stand in for the missing
    // size.
    const std::vector<Case> cases{
        {"external monitor, every field", defaultDescription(), 2,
         DisplayEDIDSummary{"DEL", 4268, 41290, 811282004, "U27 4K Monitor", 14, 2023, 5120, 2880}},
        {"built-in panel", defaultDescription(), 1,
         DisplayEDIDSummary{"APP", 1552, 41014, 0, "Built-in Retina Display", std::nullopt,
                            std::nullopt, 3456, 2234}},
        {"serial 0 takes the first of its model", twins({{"productAttributes", {{"SerialNumber", 555}}}}, {}),
         1, summary(555, "Monitor 1")},
        {"a serial picks its own", twins({{"productAttributes", {{"SerialNumber", 555}}}}, {}), 2,
         summary(222, "Monitor 2")},
        {"no serial in the registry matches any",
         twins({{"productAttributes", {{"SerialNumber", 555}}}},
               {{"productAttributes", {{"SerialNumber", nullptr}}}}),
         2, summary(0, "Monitor 2")},
        {"no display attributes", twins({{"displayAttributes", false}}, {{"displayAttributes", false}}), 1,
         std::nullopt},
        {"vendor stored as text", twins({{"productAttributes", {{"LegacyManufacturerID", "1072"}}}},
                                        {{"productAttributes", {{"LegacyManufacturerID", "1072"}}}}),
         2, std::nullopt},
        {"native size only from the display attributes",
         twins({{"nativePixels", nullptr},
                {"productAttributes",
                 {{"NativeFormatHorizontalPixels", 10}, {"NativeFormatVerticalPixels", 20}}}},
               {}),
         1,
         DisplayEDIDSummary{"AAP", 1072, 7, 0, "Monitor 1", std::nullopt, std::nullopt, std::nullopt,
                            std::nullopt}},
        {"a display that is not there", defaultDescription(), 9, std::nullopt},
    };
    for (const auto& c : cases) {
        // A new machine for each case means that a leaked reference is reported in the case that
        // caused it.
        const auto m = makeMachine(c.description);
        const IORegistryEDIDReader reader(m.machine->ioRegistry(), m.machine->displays());
        EXPECT_EQ(reader.edidSummary(c.displayID), c.summary) << c.name;
        expectClean(m.registry());
    }
}

TEST(IORegistryEDIDReader, WithoutArgumentsReadsTheInstalledMachine) {
    const auto m = makeMachine(defaultDescription());
    // The platform has to be installed before the reader is built, because the reader takes its
    // services from there when it gets no arguments. Declared first, it also outlives the reader.
    norvane::Platform::ScopedPlatform installed(m.services());
    const IORegistryEDIDReader reader;
    ASSERT_TRUE(reader.edidSummary(2).has_value());
    EXPECT_EQ(reader.edidSummary(2)->productName, "U27 4K Monitor");
}

}  // namespace
