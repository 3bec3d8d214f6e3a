/*
 * Runs HotkeyRegistrar and CarbonHotkeyInstaller against a simulated hot key center and a main
 * queue drained by hand. A registration goes from the registrar through the installer to the
 * center, which holds the platform's ids. A press comes back the other way and leaves the owner's
 * handler on the queue, so it runs only once the test drains it. The tests inject failure statuses
 * into the center and check which shortcut each owner is left with.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Automation/Hotkeys/CarbonHotkeyInstaller.hpp"
#include "Automation/Hotkeys/HotkeyRegistrar.hpp"
#include "CoreTypes/Support/MainQueue.hpp"
#include "Platform/Input/SimulatedHotKeyCenter.hpp"

using norvane::Automation::CarbonHotkeyInstaller;
using norvane::Automation::HotkeyRegistrar;
using norvane::CoreTypes::AutomationError;
using norvane::CoreTypes::KeyCombo;
using norvane::CoreTypes::ManualMainQueue;
using norvane::CoreTypes::Uuid;
using norvane::Platform::HotKeyCenter;
using norvane::Platform::HotKeyID;
using norvane::Platform::SimulatedHotKeyCenter;

namespace {

const Uuid ownerA{{0xA}};
const Uuid ownerB{{0xB}};
constexpr KeyCombo comboC{2, 0x1B00};
constexpr KeyCombo comboD{3, 0x100};
// 'nvct', from the command-line tool's name.
constexpr std::uint32_t signature = 0x6E766374;

class HotkeyRegistrarTest : public ::testing::Test {
protected:
    // The fixture keeps its own references to the center and the installer, so tests can destroy
    // the registrar and the installer one after the other and still inspect the platform. Each
    // member is built from the ones above it, so their order matters.
    std::shared_ptr<SimulatedHotKeyCenter> center = std::make_shared<SimulatedHotKeyCenter>();
    std::shared_ptr<ManualMainQueue> mainQueue = std::make_shared<ManualMainQueue>();
    std::shared_ptr<CarbonHotkeyInstaller> installer =
        std::make_shared<CarbonHotkeyInstaller>(center);
    std::unique_ptr<HotkeyRegistrar> registrar =
        std::make_unique<HotkeyRegistrar>(installer, mainQueue);
    std::vector<std::string> ran;

    HotkeyRegistrar::Handler record(std::string name) {
        return [this, name] { ran.push_back(name); };
    }

    /// Presses the combination and runs what that posted to the main queue.
    std::optional<std::int32_t> press(const KeyCombo& combo) {
        // Empty when no registration holds the combination, which is how tests tell a freed
        // shortcut from a handled press.
        auto status = center->press(combo.keyCode, combo.modifiers);
        mainQueue->drain();
        return status;
    }

    std::vector<std::uint32_t> platformIDs() const {
        std::vector<std::uint32_t> ids;
        for (const auto& r : center->registrations()) {
            // Checked here so that each test comparing ids also checks the signature they were
            // registered under.
            EXPECT_EQ(r.id.signature, signature);
            ids.push_back(r.id.id);
        }
        return ids;
    }

    // Gives an empty result when nothing was thrown, so comparing it with an expected error fails
    // in that case too. Other exception types pass through and fail the test.
    static std::optional<AutomationError> errorOf(auto&& f) {
        try {
            f();
        } catch (const AutomationError& e) {
            return e;
        }
        return std::nullopt;
    }
};

}  // namespace

TEST(CarbonHotkeyInstallerSignature, IsTheFirstFourBytesBigEndian) {
    EXPECT_EQ(CarbonHotkeyInstaller::signature(), signature);
    // At most four bytes count, so the "l" of "nvctl" is dropped. Shorter texts are not padded:
    // "ab" gives 0x61 << 8 | 0x62 = 0x6162. Bytes are counted, not characters, so "é" gives its
    // two UTF-8 bytes, and bytes above 0x7F must not be sign-extended.
    const std::pair<std::string, std::uint32_t> cases[] = {
        {"nvctl", 0x6E766374}, {"abcd", 0x61626364},
        {"ab", 0x6162},        {"", 0},
        {"é", 0xC3A9},         {"\xFF\xFE\xFD\xFC\xFB", 0xFFFEFDFC},
    };
    for (const auto& [text, code] : cases) {
        EXPECT_EQ(CarbonHotkeyInstaller::fourCharCode(text), code) << text;
    }
}

TEST_F(HotkeyRegistrarTest, IdsStartAtOneAndAFailedInstallUsesItsId) {
    registrar->registerHotkey(comboC, ownerA, record("A"));
    EXPECT_EQ(platformIDs(), (std::vector<std::uint32_t>{1}));

    center->setRegisterStatus(-50);
    EXPECT_EQ(errorOf([&] { registrar->registerHotkey(comboD, ownerB, record("B")); }),
              AutomationError::hotkeyRegistrationFailed(-50));
    center->setRegisterStatus(std::nullopt);

    registrar->registerHotkey(comboD, ownerB, record("B"));
    // A took id 1 and the refused attempt used up 2, so B's second try gets 3. An id is not handed
    // out again after a failure.
    EXPECT_EQ(platformIDs(), (std::vector<std::uint32_t>{1, 3}));
}

TEST_F(HotkeyRegistrarTest, PressesRunTheOwnersHandlerOnTheMainQueue) {
    registrar->registerHotkey(comboC, ownerA, record("A"));
    // Calls the center directly because the fixture's press would drain the queue at once and hide
    // that the handler was still waiting.
    EXPECT_EQ(center->press(comboC.keyCode, comboC.modifiers), HotKeyCenter::noErr);
    EXPECT_TRUE(ran.empty()) << "handlers run after the event callback returned";
    mainQueue->drain();
    EXPECT_EQ(ran, (std::vector<std::string>{"A"}));
}

TEST_F(HotkeyRegistrarTest, AnotherOwnersCombinationIsRefusedAndTheHolderKeepsIt) {
    registrar->registerHotkey(comboC, ownerA, record("A"));
    registrar->registerHotkey(comboD, ownerB, record("B"));

    EXPECT_EQ(errorOf([&] { registrar->registerHotkey(comboC, ownerB, record("B2")); }),
              AutomationError::hotkeyConflict());

    // B keeps its earlier shortcut and the platform is untouched.
    EXPECT_EQ(registrar->combo(ownerB), comboD);
    // The conflict is found before B's old registration is given up: id 2 is still there.
    // Releasing first would leave B with nothing after a refusal.
    EXPECT_EQ(platformIDs(), (std::vector<std::uint32_t>{1, 2}));
    press(comboC);
    press(comboD);
    EXPECT_EQ(ran, (std::vector<std::string>{"A", "B"}));
}

TEST_F(HotkeyRegistrarTest, CombinationsConflictOnlyWhenBothFieldsAreEqual) {
    registrar->registerHotkey(comboC, ownerA, record("A"));
    // The first neighbour shares only key code 2, the second only modifiers 0x1B00.
    const KeyCombo neighbours[] = {{comboC.keyCode, 0x100}, {comboC.keyCode + 1, comboC.modifiers}};
    Uuid owner{{0x10}};
    for (const auto& combo : neighbours) {
        // Gives each neighbour an owner of its own; with a single owner the second registration
        // would merely replace the first.
        owner.bytes[15]++;
        EXPECT_NO_THROW(registrar->registerHotkey(combo, owner, record("n")));
    }
}

TEST_F(HotkeyRegistrarTest, ReRegisteringReplacesTheOwnersShortcut) {
    registrar->registerHotkey(comboC, ownerA, record("old"));
    registrar->registerHotkey(comboC, ownerA, record("new"));
    // An owner does not conflict with itself. The old registration, id 1, is removed and the new
    // one gets id 2, even though the combination is the same.
    EXPECT_EQ(platformIDs(), (std::vector<std::uint32_t>{2}));
    press(comboC);
    EXPECT_EQ(ran, (std::vector<std::string>{"new"}));

    registrar->registerHotkey(comboD, ownerA, record("D"));
    EXPECT_EQ(center->press(comboC.keyCode, comboC.modifiers), std::nullopt);
    EXPECT_EQ(registrar->combo(ownerA), comboD);
}

TEST_F(HotkeyRegistrarTest, AFailedReplacementLeavesTheOwnerWithoutAShortcut) {
    registrar->registerHotkey(comboC, ownerA, record("A"));
    // Makes the platform refuse D, which the registrar cannot know beforehand. Unlike a conflict
    // between owners, this failure comes after the owner's old shortcut was released, so A ends up
    // with neither C nor D.
    center->takeSystemWide(comboD.keyCode, comboD.modifiers);

    EXPECT_EQ(errorOf([&] { registrar->registerHotkey(comboD, ownerA, record("D")); }),
              AutomationError::hotkeyRegistrationFailed(HotKeyCenter::hotKeyExistsStatus));
    EXPECT_EQ(registrar->combo(ownerA), std::nullopt);
    EXPECT_TRUE(center->registrations().empty());
    // C is free for others now.
    registrar->registerHotkey(comboC, ownerB, record("B"));
    press(comboC);
    EXPECT_EQ(ran, (std::vector<std::string>{"B"}));
}

TEST_F(HotkeyRegistrarTest, UnregisteringFreesTheCombination) {
    registrar->registerHotkey(comboC, ownerA, record("A"));
    registrar->unregister(ownerA);
    EXPECT_TRUE(center->registrations().empty());
    EXPECT_EQ(press(comboC), std::nullopt);

    registrar->registerHotkey(comboC, ownerB, record("B"));
    press(comboC);
    EXPECT_EQ(ran, (std::vector<std::string>{"B"}));

    // Owners without a shortcut, and an empty registrar, are no-ops.
    registrar->unregister(ownerA);
    registrar->unregisterAll();
    EXPECT_TRUE(center->registrations().empty());
    registrar->unregisterAll();
    EXPECT_EQ(registrar->combo(ownerB), std::nullopt);
}

TEST_F(HotkeyRegistrarTest, PlatformRefusalsCarryTheirStatus) {
    center->takeSystemWide(comboC.keyCode, comboC.modifiers);
    EXPECT_EQ(errorOf([&] { registrar->registerHotkey(comboC, ownerA, record("A")); }),
              AutomationError::hotkeyRegistrationFailed(HotKeyCenter::hotKeyExistsStatus));

    center->setRegisterReturnsNoReference(true);
    // The platform reports success here but hands back no reference. Without one the hotkey could
    // not be removed later, so it counts as a failure that carries status 0.
    EXPECT_EQ(errorOf([&] { registrar->registerHotkey(comboD, ownerA, record("A")); }),
              AutomationError::hotkeyRegistrationFailed(0));
    center->setRegisterReturnsNoReference(false);
    EXPECT_EQ(registrar->combo(ownerA), std::nullopt);
}

TEST_F(HotkeyRegistrarTest, AFailedHandlerInstallIsRetriedByTheNextRegistration) {
    center->setInstallHandlerStatus(-108);
    EXPECT_EQ(errorOf([&] { registrar->registerHotkey(comboC, ownerA, record("A")); }),
              AutomationError::hotkeyRegistrationFailed(-108));
    EXPECT_EQ(center->handlerCount(), 0u);

    center->setInstallHandlerStatus(std::nullopt);
    registrar->registerHotkey(comboC, ownerA, record("A"));
    registrar->registerHotkey(comboD, ownerB, record("B"));
    // Both registrations share one event handler; a second one would show up in this count.
    EXPECT_EQ(center->handlerCount(), 1u);
    press(comboD);
    EXPECT_EQ(ran, (std::vector<std::string>{"B"}));
}

TEST_F(HotkeyRegistrarTest, APressAlreadyRoutedStillRunsAfterItsOwnerLeaves) {
    registrar->registerHotkey(comboC, ownerA, record("A"));
    center->press(comboC.keyCode, comboC.modifiers);
    // The press has already put A's handler on the queue, and unregistering does not take it back.
    // Code that unregisters must therefore expect one more run.
    registrar->unregister(ownerA);
    mainQueue->drain();
    EXPECT_EQ(ran, (std::vector<std::string>{"A"}));

    // An id nobody holds any more runs nothing.
    EXPECT_EQ(center->fire(HotKeyID{signature, 1}), HotKeyCenter::noErr);
    // Id 1 was A's. The event handler is still installed and reports noErr, but it finds no owner
    // and posts nothing.
    EXPECT_EQ(mainQueue->drain(), 0u);
}

TEST_F(HotkeyRegistrarTest, AnUnreadableEventRunsNothingAndReturnsTheReadStatus) {
    registrar->registerHotkey(comboC, ownerA, record("A"));
    EXPECT_EQ(center->fireUnreadable(), HotKeyCenter::eventParameterNotFoundStatus);
    EXPECT_EQ(mainQueue->drain(), 0u);
}

TEST_F(HotkeyRegistrarTest, DestroyingTheInstallerRemovesEverythingFromThePlatform) {
    registrar->registerHotkey(comboC, ownerA, record("A"));
    registrar->registerHotkey(comboD, ownerB, record("B"));
    registrar.reset();
    // The registrar leaves its registrations; a press now reaches nobody.
    EXPECT_EQ(center->registrations().size(), 2u);
    press(comboC);
    EXPECT_TRUE(ran.empty());

    // The installer owns the platform side: its destruction removes both hotkeys and the event
    // handler. That is why firing id 1 now gives eventNotHandledStatus, not the noErr an installed
    // handler returns for an unknown id.
    installer.reset();
    EXPECT_TRUE(center->registrations().empty());
    EXPECT_EQ(center->handlerCount(), 0u);
    EXPECT_EQ(center->fire(HotKeyID{signature, 1}), HotKeyCenter::eventNotHandledStatus);
}

TEST_F(HotkeyRegistrarTest, PressesFromAnotherThreadRaceSafelyWithRegistration) {
    std::atomic<bool> done{false};
    std::thread presser([&] {
        while (!done) {
            // The 20 rounds below register two hotkeys each and so use ids 1 to 40. This range
            // covers them all, hitting ids before, during and after their registration.
            for (std::uint32_t id = 1; id <= 40; ++id) {
                center->fire(HotKeyID{signature, id});
            }
        }
    });
    for (int round = 0; round < 20; ++round) {
        registrar->registerHotkey(comboC, ownerA, [] {});
        registrar->registerHotkey(comboD, ownerB, [] {});
        registrar->unregisterAll();
    }
    done = true;
    // Joined before the last drain, so no further press can post to the queue and the thread's
    // references to the fixture are no longer used.
    presser.join();
    mainQueue->drain();
    EXPECT_TRUE(center->registrations().empty());
}
