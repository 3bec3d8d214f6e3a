/*
 * Drives a simulated object runtime that offers the CGVirtualDisplay classes, by sending selectors
 * with arguments that carry their own kind. A descriptor object describes the panel, a display
 * object is initialised from it, and a settings object with a list of modes is then applied to
 * that display. The outcome is read back from the simulated display services, which the fixture
 * shares with the runtime. A display stays listed at least as long as its object is referenced, so
 * the tests hold or drop that reference on purpose. Faults and absent classes are set either on
 * the runtime directly or through the JSON description of a whole machine.
 */
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "CoreTypes/Coding/JsonCoding.hpp"
#include "CoreTypesTests/TempFolder.hpp"
#include "Platform/Machine/SimulatedMachine.hpp"
#include "Platform/VirtualDisplay/SimulatedObjectRuntime.hpp"
#include "TestSupport/Locales.hpp"

using namespace norvane::Platform;
using norvane::CoreTypes::ManualClock;
using norvane::CoreTypes::parseJson;
using norvane::CoreTypes::Point;
using norvane::CoreTypes::seconds;
using norvane::CoreTypes::Size;

namespace {

// Later expectations depend on these numbers: a new display joins at x = 1920, the width of this
// panel, and a mirrored one names display 1 as its source. currentModeIndex is an index into
// modes, so the list must not be empty.
SimulatedDisplay mainPanel() {
    SimulatedDisplay d;
    d.displayID = 1;
    d.vendorNumber = 610;
    d.modes = {DisplayMode{0, 1920, 1080, 1920, 1080, 60}};
    d.currentModeIndex = 0;
    return d;
}

// Drives the runtime the way a caller of the private classes does, with
// plain messages, so that the tests see only the runtime's behaviour.
class VirtualDisplayClasses : public ::testing::Test {
protected:
    // The order of these three members matters: the services are built from the clock and the
    // runtime from the services, and members are initialised in declaration order.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<SimulatedDisplayServices> displays =
        std::make_shared<SimulatedDisplayServices>(clock, std::vector{mainPanel()});
    SimulatedObjectRuntime runtime{displays};

    // Returns what the initialiser answers and not the allocated object, since the two need not be
    // the same. std::get throws when the answer holds no object, so an initialiser that can refuse
    // is called through display() instead.
    ObjectRef make(std::string_view cls, std::string_view init = "init",
                   std::vector<MessageValue> args = {}) {
        auto object = runtime.allocate(runtime.lookUpClass(cls));
        return std::get<ObjectRef>(runtime.send(object, init, std::move(args)));
    }

    // A descriptor for a 3000 by 2000 display at 150 pixels per inch.
    ObjectRef descriptor(std::uint32_t serial = 77) {
        auto d = make("CGVirtualDisplayDescriptor");
        runtime.send(d, "setName:", {std::string("Side")});
        // The unsigned suffix matters here and below: a message whose argument has the wrong kind
        // is rejected just like one with an unknown selector.
        runtime.send(d, "setMaxPixelsWide:", {3000u});
        runtime.send(d, "setMaxPixelsHigh:", {2000u});
        // The density comes from this size together with the pixel counts: 3000 / 150 * 25.4 = 508
        // mm wide and about 338.7 mm high. The refusal tests match on the 150 that results, so
        // changing either side alone would stop them from matching.
        runtime.send(d, "setSizeInMillimeters:", {Size{3000 / 150.0 * 25.4, 2000 / 150.0 * 25.4}});
        runtime.send(d, "setSerialNum:", {serial});
        runtime.send(d, "setVendorID:", {20054u});
        runtime.send(d, "setProductID:", {1u});
        return d;
    }

    // With hiDPI at 1 the sizes count as points, so 1500 by 1000 becomes 3000 by 2000 pixels. With
    // 0 they are the pixel sizes themselves.
    ObjectRef settings(std::uint32_t hiDPI, std::vector<std::array<std::uint32_t, 2>> sizes) {
        std::vector<ObjectRef> modes;
        for (const auto& [w, h] : sizes) {
            modes.push_back(
                make("CGVirtualDisplayMode", "initWithWidth:height:refreshRate:", {w, h, 60.0}));
        }
        auto s = make("CGVirtualDisplaySettings");
        runtime.send(s, "setModes:", {modes});
        runtime.send(s, "setHiDPI:", {hiDPI});
        runtime.send(s, "setRotation:", {0u});
        return s;
    }

    // The display object, or nullptr when the descriptor was refused.
    ObjectRef display(const ObjectRef& desc) {
        auto object = runtime.allocate(runtime.lookUpClass("CGVirtualDisplay"));
        auto result = runtime.send(object, "initWithDescriptor:", {desc});
        // A refusal may come back as an answer that holds no object, where std::get would throw.
        // get_if turns that into nullptr, so callers have a single value to test.
        auto* made = std::get_if<ObjectRef>(&result);
        return made ? *made : nullptr;
    }

    static std::uint32_t idOf(SimulatedObjectRuntime& rt, const ObjectRef& display) {
        return std::get<std::uint32_t>(rt.send(display, "displayID"));
    }
    // False means that the settings were refused. An answer of any other kind makes std::get
    // throw, which fails the test.
    bool apply(const ObjectRef& display, const ObjectRef& settings) {
        return std::get<bool>(runtime.send(display, "applySettings:", {settings}));
    }
};

}  // namespace

TEST_F(VirtualDisplayClasses, ClassesCanLoseSelectorsTheirRootOrTheirWholeSelf) {
    const auto descriptorClass = runtime.lookUpClass("CGVirtualDisplayDescriptor");
    ASSERT_TRUE(descriptorClass);
    EXPECT_TRUE(runtime.derivesFromRootClass(descriptorClass));
    EXPECT_TRUE(runtime.instancesRespond(descriptorClass, "setProductID:"));
    EXPECT_FALSE(runtime.lookUpClass("CGVirtualDisplayFramebuffer"));

    EXPECT_TRUE(runtime.removeSelector("CGVirtualDisplayDescriptor", "setProductID:"));
    // The class reference was looked up before the removal and still reflects it, so removing a
    // selector changes the class itself and not just later lookups.
    EXPECT_FALSE(runtime.instancesRespond(descriptorClass, "setProductID:"));
    const auto d = make("CGVirtualDisplayDescriptor");
    EXPECT_FALSE(runtime.responds(d, "setProductID:"));
    EXPECT_THROW(runtime.send(d, "setProductID:", {1u}), UnrecognizedSelector);
    // This selector does exist; it is the double in place of an unsigned number that is rejected,
    // with the same exception as a missing selector.
    EXPECT_THROW(runtime.send(d, "setVendorID:", {1.5}), UnrecognizedSelector) << "wrong kind";

    EXPECT_TRUE(runtime.setDerivesFromRootClass("CGVirtualDisplayMode", false));
    EXPECT_FALSE(runtime.derivesFromRootClass(runtime.lookUpClass("CGVirtualDisplayMode")));

    EXPECT_TRUE(runtime.removeClass("CGVirtualDisplay"));
    EXPECT_FALSE(runtime.lookUpClass("CGVirtualDisplay"));
    // Removing a class that is already gone answers false and does not throw.
    EXPECT_FALSE(runtime.removeClass("CGVirtualDisplay"));
}

TEST_F(VirtualDisplayClasses, RecordsEveryMessageInOrderWithoutKeepingObjectsAlive) {
    auto d = make("CGVirtualDisplayDescriptor");
    runtime.send(d, "setSizeInMillimeters:", {Size{866.5, 243.75}});
    runtime.send(d, "setRedPrimary:", {Point{0.6797, 0.3203}});
    runtime.send(d, "setQueue:", {DispatchQueue::global(QualityOfService::userInitiated)});
    runtime.send(d, "setName:", {std::string("A \"B\"")});
    auto s = make("CGVirtualDisplaySettings");
    // The mode list is given the descriptor, so the settings become its only owner once d is
    // dropped below.
    runtime.send(s, "setModes:", {std::vector<ObjectRef>{d}});
    const std::weak_ptr<RuntimeObject> weak = d;
    d.reset();

    // An alloc goes to the class and is logged with the number 0. Objects are then numbered from 1
    // across all classes, so the descriptor is 1 and the settings 2. Arguments are logged as text,
    // which lets the record name an object without owning it; the quotes inside the name are
    // escaped.
    const std::vector<SentMessage> expected{
        {"CGVirtualDisplayDescriptor", 0, "alloc", {}},
        {"CGVirtualDisplayDescriptor", 1, "init", {}},
        {"CGVirtualDisplayDescriptor", 1, "setSizeInMillimeters:", {"{866.5, 243.75}"}},
        {"CGVirtualDisplayDescriptor", 1, "setRedPrimary:", {"(0.6797, 0.3203)"}},
        {"CGVirtualDisplayDescriptor", 1, "setQueue:", {"queue(userInitiated)"}},
        {"CGVirtualDisplayDescriptor", 1, "setName:", {R"("A \"B\"")"}},
        {"CGVirtualDisplaySettings", 0, "alloc", {}},
        {"CGVirtualDisplaySettings", 2, "init", {}},
        {"CGVirtualDisplaySettings", 2, "setModes:", {"[<CGVirtualDisplayDescriptor#1>]"}},
    };
    EXPECT_EQ(runtime.messages(), expected);
    // The settings still hold the descriptor, the record does not.
    EXPECT_FALSE(weak.expired());
    // Releases the last owner. If the log held a reference of its own, the weak pointer would not
    // expire here.
    s.reset();
    EXPECT_TRUE(weak.expired());
}

TEST_F(VirtualDisplayClasses, DisplayIsListedWithItsIdentityAndModesWhileItsObjectLives) {
    auto object = display(descriptor(4242));
    ASSERT_TRUE(object);
    const auto id = idOf(runtime, object);
    ASSERT_NE(id, 0u);
    EXPECT_EQ(runtime.liveDisplayCount(), 1u);
    // With HiDPI on, 1500 by 1000 points is 3000 by 2000 pixels and 960 by 640 is 1920 by 1280.
    // The first mode of the list becomes the current one.
    ASSERT_TRUE(apply(object, settings(1, {{1500, 1000}, {960, 640}})));

    const auto listed = displays->display(id);
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->vendorNumber, 20054u);
    EXPECT_EQ(listed->serialNumber, 4242u);
    EXPECT_EQ(listed->name, "Side");
    EXPECT_EQ(listed->mirrorOf, kNullDisplayID);
    ASSERT_EQ(listed->modes.size(), 2u);
    EXPECT_EQ(listed->modes[0].pixelWidth, 3000) << "HiDPI modes are doubled in pixels";
    EXPECT_EQ(listed->modes[0].pointWidth, 1500);
    EXPECT_EQ(listed->modes[1].pixelHeight, 1280);
    EXPECT_EQ(displays->currentMode(id)->pixelWidth, 3000);
    EXPECT_EQ(displays->bounds(id).origin, (Point{1920, 0})) << "joins to the right";

    // The clock does not move here: with no removal delay set, the display leaves the list as soon
    // as its last reference goes.
    object.reset();
    EXPECT_FALSE(displays->display(id));
    EXPECT_EQ(runtime.liveDisplayCount(), 0u);
}

TEST_F(VirtualDisplayClasses, RemovalCanLagBehindTheObjectOnTheClock) {
    runtime.setFaults({.removalDelay = seconds(2)});
    auto object = display(descriptor());
    const auto id = idOf(runtime, object);
    // The delay runs from this release. At 1.9 seconds the display is still listed although
    // nothing refers to its object, and once the full two seconds have passed it is gone.
    object.reset();
    clock->advanceSeconds(1.9);
    EXPECT_TRUE(displays->display(id));
    clock->advanceSeconds(0.1);
    EXPECT_FALSE(displays->display(id));
}

TEST_F(VirtualDisplayClasses, RefusalsFollowTheDensityOfTheDescriptor) {
    runtime.setFaults({.refuseDescriptorAtPPI = {150}});
    EXPECT_FALSE(display(descriptor()));
    EXPECT_EQ(displays->displays().size(), 1u) << "a refused descriptor makes no display";

    // setFaults replaces the whole set, so the refusal at 150 set above no longer applies to
    // descriptors. This descriptor passes, because 120 does not match its density, and the refusal
    // comes one step later, from applySettings:.
    runtime.setFaults({.refuseDescriptorAtPPI = {120}, .refuseSettingsAtPPI = {150}});
    auto object = display(descriptor());
    ASSERT_TRUE(object);
    EXPECT_FALSE(apply(object, settings(0, {{3000, 2000}})));
}

TEST_F(VirtualDisplayClasses, MisbehavingDisplaysForTheCallersChecks) {
    runtime.setFaults(
        {.assignZeroDisplayID = true, .leaveMirrored = true, .wrongSizeUntilModeSelected = true});
    auto object = display(descriptor());
    ASSERT_TRUE(apply(object, settings(0, {{3000, 2000}})));
    EXPECT_EQ(idOf(runtime, object), 0u);

    ASSERT_EQ(displays->displays().size(), 2u);
    // The object answers 0 as its ID, so the display has to be found by position: index 0 is the
    // main panel and index 1 the new display.
    const auto listed = displays->displays()[1];
    EXPECT_EQ(listed.mirrorOf, 1u);
    const auto current = displays->currentMode(listed.displayID);
    // Half of the requested 3000 by 2000 in each direction, although the settings were accepted. A
    // caller that trusts the result of applySettings: alone would miss it.
    EXPECT_EQ(current->pixelWidth, 1500);
    EXPECT_EQ(current->pixelHeight, 1000);
    EXPECT_EQ(listed.modes.front().pixelWidth, 3000) << "the asked-for mode is there to select";

    object.reset();
    EXPECT_EQ(displays->displays().size(), 1u) << "still removed although it answered ID 0";
}

TEST(SimulatedMachineVirtualDisplays, DefaultMachineOffersTheClassesOnAUsableSystem) {
    auto machine = SimulatedMachine::makeDefault(std::make_shared<ManualClock>());
    const auto services = machine->services();
    ASSERT_TRUE(services.objectRuntime);
    EXPECT_TRUE(services.objectRuntime->lookUpClass("CGVirtualDisplay"));
    EXPECT_EQ(services.osVersion, SimulatedMachine::kDefaultOSVersion);
    // Puts a floor under the default: if kDefaultOSVersion were lowered, the line above would
    // still hold, but this one would fail below 14.
    EXPECT_GE(services.osVersion.major, 14);
}

// The toolkit sets the C library's locale from the person's environment. In
// Turkish the capital of "i" is "İ", no single byte, so there the C
// library's toupper leaves "i" as it is.
TEST(SimulatedMachineVirtualDisplays, SelectorsAreNamedAlikeInATurkishLocale) {
    const norvane::testing::TempFolder folder(norvane::testing::colonFree);
    ASSERT_EQ(norvane::testing::makeLocale(folder.path(), "tr_TR.UTF-8"), "");
    // Declared after the folder and therefore destroyed before it, so the locale object never
    // outlives the folder it was made from.
    const norvane::testing::ProcessLocale turkish(folder.path(), "tr_TR.UTF-8");
    ASSERT_TRUE(turkish.applied());
    // Compared through a volatile: GCC's optimiser takes it that toupper
    // never returns a lower-case letter, as in the C locale, and would
    // fold the comparison to false.
    const volatile int upper = std::toupper('i');
    // Without this guard the checks below would also pass in an ordinary locale and prove nothing
    // about the Turkish one.
    ASSERT_EQ(static_cast<int>(upper), 'i') << "the locale is not in effect";

    // The machine is built only once the locale is in effect, so its classes are set up under the
    // Turkish rules.
    auto machine = SimulatedMachine::makeDefault(std::make_shared<ManualClock>());
    const auto& rt = *machine->objectRuntime();
    const auto settingsClass = rt.lookUpClass("CGVirtualDisplaySettings");
    // The setter's name is the property's with its first letter raised and "set" put before it. A
    // toupper that follows the locale would leave the i alone and give setisReference:, the name
    // that the last check rules out.
    EXPECT_TRUE(rt.instancesRespond(settingsClass, "setIsReference:"));
    EXPECT_TRUE(rt.instancesRespond(settingsClass, "isReference"));
    EXPECT_FALSE(rt.instancesRespond(settingsClass, "setisReference:"));
}

TEST(SimulatedMachineVirtualDisplays, DescriptionTakesClassesAwayAndSetsFaults) {
    auto machine = SimulatedMachine::fromDescription(R"({
        "system": {"osVersion": [13, 6, 1]},
        "virtualDisplays": {
            "missingClasses": ["CGVirtualDisplay"],
            "missingSelectors": {"CGVirtualDisplayDescriptor": ["setProductID:", "setName:"]},
            "notDerivedFromRoot": ["CGVirtualDisplayMode"],
            "refuseDescriptorAtPPI": [150, 120],
            "leaveMirrored": true,
            "removalDelay": 0.5
        }})",
                                                     std::make_shared<ManualClock>());
    const auto& rt = *machine->objectRuntime();
    EXPECT_EQ(machine->osVersion(), (OperatingSystemVersion{13, 6, 1}));
    EXPECT_FALSE(rt.lookUpClass("CGVirtualDisplay"));
    const auto descriptorClass = rt.lookUpClass("CGVirtualDisplayDescriptor");
    EXPECT_FALSE(rt.instancesRespond(descriptorClass, "setProductID:"));
    EXPECT_FALSE(rt.instancesRespond(descriptorClass, "setName:"));
    // Only the listed selectors are taken away; the class keeps its others.
    EXPECT_TRUE(rt.instancesRespond(descriptorClass, "setVendorID:"));
    EXPECT_FALSE(rt.derivesFromRootClass(rt.lookUpClass("CGVirtualDisplayMode")));
    const auto faults = rt.faults();
    EXPECT_EQ(faults.refuseDescriptorAtPPI, (std::vector<double>{150, 120}));
    EXPECT_TRUE(faults.leaveMirrored);
    // A fault that the description does not mention stays off.
    EXPECT_FALSE(faults.assignZeroDisplayID);
    EXPECT_EQ(faults.removalDelay, seconds(0.5));
}

TEST(SimulatedMachineVirtualDisplays, BadSectionsAreRefusedWithWhereAndWhy) {
    // Each entry pairs a faulty description with the dotted path that the error's reason must
    // contain. The faults are an unknown class name, a negative delay, a string where a boolean
    // belongs and a version with two parts where the valid description above has three.
    const std::vector<std::pair<std::string, std::string>> cases{
        {R"({"virtualDisplays": {"missingClasses": ["CGVirtualDisplays"]}})",
         "virtualDisplays.missingClasses"},
        {R"({"virtualDisplays": {"removalDelay": -1}})", "virtualDisplays.removalDelay"},
        {R"({"virtualDisplays": {"leaveMirrored": "yes"}})", "virtualDisplays.leaveMirrored"},
        {R"({"system": {"osVersion": [15, 0]}})", "system.osVersion"},
    };
    for (const auto& [text, where] : cases) {
        try {
            SimulatedMachine::fromDescription(text, std::make_shared<ManualClock>());
            // Records the failure without leaving the loop, so the remaining cases still run. An
            // exception of another type is not caught below and fails the test.
            ADD_FAILURE() << text;
        } catch (const MachineDescriptionError& e) {
            EXPECT_NE(e.reason().find(where), std::string::npos) << e.reason();
        }
    }
}

// A display whose modes carry a transfer function can show HDR: its screen
// reports the configured headroom; a standard one reports 1.
TEST_F(VirtualDisplayClasses, HighRangeModesGiveTheScreenHeadroom) {
    // Applies new settings to the same display on each call, so the headroom can be seen to rise
    // and to fall back. A display that is no longer listed gives 0, which equals neither the 1 nor
    // the 4 expected below.
    const auto headroomAfter = [&](bool highRange, const ObjectRef& shown) {
        // Size and rate are the same in both branches. Only the initialiser with a transfer
        // function makes the mode a high-range one.
        auto mode = highRange ? make("CGVirtualDisplayMode",
                                     "initWithWidth:height:refreshRate:transferFunction:",
                                     {1500u, 1000u, 60.0, 1u})
                              : make("CGVirtualDisplayMode",
                                     "initWithWidth:height:refreshRate:", {1500u, 1000u, 60.0});
        auto s = make("CGVirtualDisplaySettings");
        runtime.send(s, "setModes:", {std::vector<ObjectRef>{mode}});
        EXPECT_TRUE(apply(shown, s));
        const auto listed = displays->display(idOf(runtime, shown));
        return listed ? listed->edrHeadroom : 0.0;
    };
    const auto shown = display(descriptor());
    ASSERT_TRUE(shown);
    EXPECT_EQ(headroomAfter(true, shown), VirtualDisplayFaults::kDefaultHDRHeadroom);
    EXPECT_EQ(headroomAfter(false, shown), 1.0);
    // The changed headroom reaches a display that already exists, the next time settings are
    // applied to it.
    runtime.applyDescription(parseJson(R"({"hdrHeadroom": 4})"));
    EXPECT_EQ(headroomAfter(true, shown), 4.0);
    // A headroom below 1 is refused. Called on the runtime directly, this reports a DecodingError,
    // whereas the faulty machine descriptions above end in a MachineDescriptionError.
    EXPECT_THROW(runtime.applyDescription(parseJson(R"({"hdrHeadroom": 0.5})")),
                 norvane::CoreTypes::DecodingError);
}
