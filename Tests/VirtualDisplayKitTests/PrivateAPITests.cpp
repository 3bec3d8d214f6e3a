/*
 * Runs the resolver and the builder for the private display classes against a simulated object
 * runtime. A test may first remove classes or selectors or set faults, then resolves or builds,
 * and reads the effect back from the recorded messages, the simulated display list or the captured
 * log. Changes have to come before the stack's builder() is called, because that call resolves the
 * classes. GoogleTest makes a new fixture for each test, so nothing carries over.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CoreTypes/Errors/VirtualDisplayError.hpp"
#include "CoreTypes/Logging/CaptureSink.hpp"
#include "VirtualDisplayKit/PrivateAPI/NativeDisplayBuilder.hpp"
#include "VirtualDisplayKit/PrivateAPI/PrivateAPIResolver.hpp"
#include "VirtualDisplayKit/VirtualDisplayGeometry.hpp"
#include "VirtualDisplayStack.hpp"

using namespace norvane::VirtualDisplayKit;
using norvane::CoreTypes::DynamicRange;
using norvane::CoreTypes::LogLevel;
using norvane::CoreTypes::ScopedLogCapture;
using norvane::CoreTypes::VirtualDisplayError;
using norvane::CoreTypes::VirtualDisplaySpec;
using norvane::Platform::SentMessage;
using norvane::testing::wideSpec;

namespace {

std::vector<std::string> selectorsOf(const std::vector<SentMessage>& messages,
                                     std::string_view cls) {
    std::vector<std::string> out;
    for (const auto& m : messages) {
        if (m.className == cls) {
            out.push_back(m.selector);
        }
    }
    return out;
}

class PrivateInterface : public ::testing::Test {
protected:
    norvane::testing::VirtualDisplayStack stack;
    // Collects until the test ends, so resolverLines() adds up the lines of several resolve()
    // calls.
    ScopedLogCapture capture;

    std::vector<std::string> resolverLines() {
        return capture->messages("virtualDisplay", LogLevel::defaultLevel);
    }

    // Builds a recipe of the asked-for `spec` at `ppi`; the error when it fails.
    std::optional<VirtualDisplayError> buildFails(const VirtualDisplaySpec& spec, double ppi) {
        try {
            // builder() is null when the classes don't resolve, so this helper suits only tests
            // that leave the required selectors in place.
            stack.builder()->build(VirtualDisplayGeometry::recipe(spec, ppi));
            return std::nullopt;
        } catch (const VirtualDisplayError& e) {
            return e;
        }
    }
};

}  // namespace

TEST_F(PrivateInterface, AllFourClassesResolveSilently) {
    const auto api = PrivateAPIResolver(stack.runtime).resolve();
    ASSERT_TRUE(api);
    EXPECT_EQ(stack.runtime->className(api->descriptorType), "CGVirtualDisplayDescriptor");
    EXPECT_EQ(stack.runtime->className(api->modeType), "CGVirtualDisplayMode");
    EXPECT_EQ(stack.runtime->className(api->settingsType), "CGVirtualDisplaySettings");
    EXPECT_EQ(stack.runtime->className(api->displayType), "CGVirtualDisplay");
    EXPECT_TRUE(resolverLines().empty());
}

TEST_F(PrivateInterface, FirstFailingClassIsLoggedOnceAndStopsTheSearch) {
    // The display class is gone too: were it looked up, it would log as absent.
    stack.runtime->removeSelector("CGVirtualDisplayDescriptor", "setProductID:");
    stack.runtime->removeClass("CGVirtualDisplay");
    EXPECT_FALSE(PrivateAPIResolver(stack.runtime).resolve());
    // Comparing the whole list, rather than searching it, is what proves that nothing else was
    // logged.
    EXPECT_EQ(
        resolverLines(),
        (std::vector<std::string>{"private class CGVirtualDisplayDescriptor lacks setProductID:"}));
}

TEST_F(PrivateInterface, MissingOrRootlessClassesAreAbsent) {
    stack.runtime->setDerivesFromRootClass("CGVirtualDisplaySettings", false);
    EXPECT_FALSE(PrivateAPIResolver(stack.runtime).resolve());
    // Settings must pass again before the next step, or the resolver would stop there once more
    // and never report the display class.
    stack.runtime->setDerivesFromRootClass("CGVirtualDisplaySettings", true);
    stack.runtime->removeClass("CGVirtualDisplay");
    EXPECT_FALSE(PrivateAPIResolver(stack.runtime).resolve());
    // With no runtime the very first lookup fails, which is why the third expected line names the
    // descriptor class.
    EXPECT_FALSE(PrivateAPIResolver(nullptr).resolve());
    EXPECT_EQ(resolverLines(), (std::vector<std::string>{
                                   "private class CGVirtualDisplaySettings is absent",
                                   "private class CGVirtualDisplay is absent",
                                   "private class CGVirtualDisplayDescriptor is absent",
                               }));
}

TEST_F(PrivateInterface, BuildSendsEverythingInOrderAndMakesTheDisplay) {
    const auto recipe = VirtualDisplayGeometry::recipe(wideSpec(), 150);
    // Drops anything recorded so far, so the list compared below holds this build alone. Resolving
    // inside builder() adds no message, as the list begins with the descriptor's alloc.
    stack.runtime->clearMessages();
    auto display = stack.builder()->build(recipe);
    ASSERT_TRUE(display);

    // The whole sequence is compared, so order and repeats both count. The recipe carries two
    // modes, hence two alloc and initWithWidth pairs before setModes:. A standard range adds
    // neither a transfer function nor setIsReference:.
    const std::vector<std::string> expected{
        "alloc", "init",
        "setQueue:", "setName:", "setMaxPixelsWide:", "setMaxPixelsHigh:", "setSizeInMillimeters:",
        "setSerialNum:", "setVendorID:", "setProductID:", "setSerialNumber:", "setRedPrimary:",
        "setGreenPrimary:", "setBluePrimary:", "setWhitePoint:",
        // display, then its settings with both modes, then the apply
        "alloc", "initWithDescriptor:", "alloc", "init", "alloc",
        "initWithWidth:height:refreshRate:", "alloc", "initWithWidth:height:refreshRate:",
        "setModes:", "setHiDPI:", "setRotation:", "applySettings:", "displayID"};
    EXPECT_EQ(stack.runtime->selectors(), expected);

    const auto messages = stack.runtime->messages();
    // Finds the first message with the selector. The mode initializer is sent twice, so its check
    // below covers the first mode only. The marker text makes a selector that was never sent show
    // up plainly in a failure.
    const auto argumentsOf = [&](std::string_view selector) {
        for (const auto& m : messages) {
            if (m.selector == selector) {
                return m.arguments;
            }
        }
        return std::vector<std::string>{"(not sent)"};
    };
    using Args = std::vector<std::string>;
    EXPECT_EQ(argumentsOf("setQueue:"), Args{"queue(userInitiated)"});
    EXPECT_EQ(argumentsOf("setMaxPixelsWide:"), Args{"5120"});
    EXPECT_EQ(argumentsOf("setSerialNum:"), Args{std::to_string(recipe.serialNumber)});
    EXPECT_EQ(argumentsOf("setSerialNumber:"), Args{std::to_string(recipe.serialNumber)});
    EXPECT_EQ(argumentsOf("setVendorID:"), Args{"20054"});
    EXPECT_EQ(argumentsOf("setProductID:"), Args{"1"});
    EXPECT_EQ(argumentsOf("setWhitePoint:"), Args{"(0.3125, 0.3291)"});
    // The extra parentheses keep the macro from splitting the braces at their commas.
    EXPECT_EQ(argumentsOf("initWithWidth:height:refreshRate:"), (Args{"5120", "1440", "60.0"}));
    EXPECT_EQ(argumentsOf("setHiDPI:"), Args{"0"});

    const auto listed = stack.displays->display(display->displayID());
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->vendorNumber, 20054u);
    EXPECT_EQ(listed->serialNumber, recipe.serialNumber);

    // Held only by the wrapper: dropping it removes the display.
    const auto id = display->displayID();
    display.reset();
    EXPECT_FALSE(stack.displays->display(id));
}

TEST_F(PrivateInterface, OptionalSelectorsAreSkippedWhereTheSystemLacksThem) {
    // These five are optional: resolving must still succeed without them, unlike setProductID:,
    // whose absence makes resolve() fail.
    for (const char* selector : {"setSerialNumber:", "setRedPrimary:", "setGreenPrimary:",
                                 "setBluePrimary:", "setWhitePoint:"}) {
        stack.runtime->removeSelector("CGVirtualDisplayDescriptor", selector);
    }
    const auto recipe = VirtualDisplayGeometry::recipe(wideSpec(), 150);
    auto display = stack.builder()->build(recipe);
    ASSERT_TRUE(display);
    EXPECT_EQ(stack.displays->display(display->displayID())->serialNumber, recipe.serialNumber)
        << "the serial still arrives through setSerialNum:";
}

TEST_F(PrivateInterface, TransferFunctionAndReferenceFlagFollowTheDynamicRange) {
    // The first two flags shape the runtime; the last two say what must have been sent.
    struct Case {
        DynamicRange range;
        bool modeLacksTransferFunction;
        bool settingsLackReference;
        bool transferFunction;
        bool referenceFlag;
    };
    // High and reference ask for a transfer function, and only reference for the flag. Each falls
    // away by itself when its selector is missing: reference without setIsReference: still sends
    // the transfer function, and high without the longer initializer uses the plain one.
    const std::vector<Case> cases{
        {DynamicRange::standard, false, false, false, false},
        {DynamicRange::high, false, false, true, false},
        {DynamicRange::reference, false, false, true, true},
        {DynamicRange::reference, false, true, true, false},
        {DynamicRange::high, true, false, false, false},
    };
    for (const auto& c : cases) {
        // Each row gets its own stack, because removed selectors and recorded messages would
        // otherwise carry over to the next row.
        norvane::testing::VirtualDisplayStack fresh;
        if (c.modeLacksTransferFunction) {
            fresh.runtime->removeSelector("CGVirtualDisplayMode",
                                          "initWithWidth:height:refreshRate:transferFunction:");
        }
        if (c.settingsLackReference) {
            fresh.runtime->removeSelector("CGVirtualDisplaySettings", "setIsReference:");
        }
        auto display =
            fresh.builder()->build(VirtualDisplayGeometry::recipe(wideSpec(c.range), 150));
        EXPECT_TRUE(display);
        const auto modeSelectors = selectorsOf(fresh.runtime->messages(), "CGVirtualDisplayMode");
        const auto settingsSelectors =
            selectorsOf(fresh.runtime->messages(), "CGVirtualDisplaySettings");
        const auto sent = [](const std::vector<std::string>& list, std::string_view s) {
            return std::find(list.begin(), list.end(), s) != list.end();
        };
        // All rows run through the same expectations, so a failure needs this text to tell which
        // row it was.
        const auto trace = ::testing::Message() << norvane::CoreTypes::rawValue(c.range)
                                                << " mode lacks TF " << c.modeLacksTransferFunction
                                                << " settings lack ref " << c.settingsLackReference;
        EXPECT_EQ(sent(modeSelectors, "initWithWidth:height:refreshRate:transferFunction:"),
                  c.transferFunction)
            << trace;
        // Together with the check above, this shows that the modes of one display don't mix the
        // two initializers.
        EXPECT_EQ(sent(modeSelectors, "initWithWidth:height:refreshRate:"), !c.transferFunction)
            << trace;
        EXPECT_EQ(sent(settingsSelectors, "setIsReference:"), c.referenceFlag) << trace;
    }
}

TEST_F(PrivateInterface, RefusedDescriptorNamesSizeAndDensityCutTowardZero) {
    stack.runtime->setFaults({.refuseDescriptorAtPPI = {120, 99.9}});
    // The second case separates cutting from rounding: 99.9 must read 99, where rounding would
    // give 100.
    const std::vector<std::pair<double, std::string>> cases{
        {120, "the display interface refused a descriptor of 5120x1440 at 120 PPI"},
        {99.9, "the display interface refused a descriptor of 5120x1440 at 99 PPI"},
    };
    for (const auto& [ppi, reason] : cases) {
        // An empty optional never equals an error value, so a build that unexpectedly succeeds
        // fails here too.
        EXPECT_EQ(buildFails(wideSpec(), ppi), VirtualDisplayError::creationFailed(reason));
    }
    EXPECT_EQ(stack.listed(), (std::vector<std::uint32_t>{1}));
}

TEST_F(PrivateInterface, RefusedSettingsLeaveNoDisplayBehind) {
    stack.runtime->setFaults({.refuseSettingsAtPPI = {150}});
    // Settings are applied after the display object exists, so this failure, unlike a refused
    // descriptor, leaves something to undo. The next two checks look at the display list and at
    // the runtime's own count.
    EXPECT_EQ(buildFails(wideSpec(), 150), VirtualDisplayError::configurationRejected());
    EXPECT_EQ(stack.listed(), (std::vector<std::uint32_t>{1}));
    EXPECT_EQ(stack.runtime->liveDisplayCount(), 0u);
}
