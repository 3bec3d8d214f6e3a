/*
 * Checks who holds a key combination, which handlers and taps see an event and in what order, and
 * what result goes back to the sender. Handlers and taps are plain functions that get their state
 * through a user-data pointer; here that state names the receiver and points at a shared list, so
 * the list shows the order of delivery. A tap gets events once it is created, added to the main
 * run loop and enabled.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Platform/Input/SimulatedEventTapHost.hpp"
#include "Platform/Input/SimulatedHotKeyCenter.hpp"

using namespace norvane::Platform;

namespace {

struct Log {
    std::vector<std::string> seen;
};

// The status is what the handler answers after logging. With eventNotHandledStatus the press goes
// on to the next older handler.
struct NamedHandler {
    Log* log;
    std::string name;
    std::int32_t status;
};

// If the ID cannot be read, the handler returns that status before it logs anything. An empty log
// together with an error status therefore means the event was unreadable.
std::int32_t hotKeyHandler(const HotKeyEvent* event, void* userData) {
    auto* h = static_cast<NamedHandler*>(userData);
    HotKeyID id;
    if (const auto status = event->readHotKeyID(id); status != HotKeyCenter::noErr) {
        return status;
    }
    h->log->seen.push_back(h->name + ":" + std::to_string(id.id));
    return h->status;
}

}  // namespace

TEST(SimulatedHotKeyCenter, ACombinationCanBeHeldOnlyOnce) {
    SimulatedHotKeyCenter center;
    const auto first = center.registerHotKey(2, 0x100, {1, 1});
    EXPECT_EQ(first.status, HotKeyCenter::noErr);
    EXPECT_NE(first.ref, 0u);
    // The key code and modifiers together make the combination. A different hot key ID does not
    // help, but other modifiers on the same key, as in the next line, are free.
    EXPECT_EQ(center.registerHotKey(2, 0x100, {1, 2}).status, HotKeyCenter::hotKeyExistsStatus);
    EXPECT_EQ(center.registerHotKey(2, 0x200, {1, 3}).status, HotKeyCenter::noErr);

    // A combination taken elsewhere in the system is refused with the same status as one held by
    // this center, so a caller cannot tell the two apart.
    center.takeSystemWide(5, 0x100);
    EXPECT_EQ(center.registerHotKey(5, 0x100, {1, 4}).status, HotKeyCenter::hotKeyExistsStatus);
    center.releaseSystemWide(5, 0x100);
    EXPECT_EQ(center.registerHotKey(5, 0x100, {1, 5}).status, HotKeyCenter::noErr);

    EXPECT_EQ(center.unregisterHotKey(first.ref), HotKeyCenter::noErr);
    EXPECT_FALSE(center.isTaken(2, 0x100));
    // A reference is valid for one unregister; the second call is refused.
    EXPECT_EQ(center.unregisterHotKey(first.ref), SimulatedHotKeyCenter::invalidReferenceStatus);
}

TEST(SimulatedHotKeyCenter, PressesReachTheNewestHandlerFirstAndPassOnWhenNotHandled) {
    SimulatedHotKeyCenter center;
    Log log;
    NamedHandler older{&log, "older", HotKeyCenter::noErr};
    NamedHandler newer{&log, "newer", HotKeyCenter::eventNotHandledStatus};
    center.installApplicationHandler(&hotKeyHandler, &older);
    const auto newerRef = center.installApplicationHandler(&hotKeyHandler, &newer).ref;
    center.registerHotKey(2, 0x100, {7, 9});

    // The newest handler logs first and declines, so the older one runs as well and its noErr
    // becomes the result.
    EXPECT_EQ(center.press(2, 0x100), HotKeyCenter::noErr);
    EXPECT_EQ(log.seen, (std::vector<std::string>{"newer:9", "older:9"}));
    // No hot key is registered for key 3, so there is no status at all.
    EXPECT_EQ(center.press(3, 0x100), std::nullopt);

    // Only the older handler is left. It would answer noErr, so the error below can come only from
    // its failed attempt to read the ID.
    center.removeApplicationHandler(newerRef);
    log.seen.clear();
    EXPECT_EQ(center.fireUnreadable(), HotKeyCenter::eventParameterNotFoundStatus);
    EXPECT_TRUE(log.seen.empty());
}

namespace {

struct TapState {
    std::vector<std::string>* seen;
    std::string name;
    bool swallow;
};

// Returning null swallows the event; returning it passes it on to older taps and then to the
// system.
TapEvent* tapHandler(std::uint32_t type, TapEvent* event, void* userData) {
    auto* t = static_cast<TapState*>(userData);
    t->seen->push_back(t->name + ":" + std::to_string(type));
    return t->swallow ? nullptr : event;
}

EventTapRequest systemDefinedTap(std::uint32_t options = EventTapRequest::defaultOptions) {
    EventTapRequest r;
    r.options = options;
    // The mask has one bit per event type. systemDefined is 14, as the logged "b:14" shows, so
    // this is 1 << 14 = 16384.
    r.eventMask = 1ULL << EventTapEventType::systemDefined;
    return r;
}

}  // namespace

TEST(SimulatedEventTapHost, OnlyEnabledTapsOnTheRunLoopSeeEventsNewestFirst) {
    SimulatedEventTapHost host;
    host.setTrusted(true);
    std::vector<std::string> seen;
    TapState a{&seen, "a", false};
    TapState b{&seen, "b", true};
    const auto tapA = host.createTap(systemDefinedTap(), &tapHandler, &a);
    const auto tapB = host.createTap(systemDefinedTap(), &tapHandler, &b);

    // Created taps are disabled and off the run loop.
    EXPECT_TRUE(host.postSystemDefined(8, 0));
    host.addToMainRunLoop(tapA);
    host.enableTap(tapA, true);
    const auto sourceB = host.addToMainRunLoop(tapB);
    host.enableTap(tapB, true);

    // Tap b is newer and swallows the event, so tap a never sees it and the post reports that it
    // did not get through.
    EXPECT_FALSE(host.postSystemDefined(8, 0));
    EXPECT_EQ(seen, (std::vector<std::string>{"b:14"}));
    // Types outside the mask are not shown to the taps.
    EXPECT_TRUE(host.postUnreadable(10));

    // Tap b is still enabled, but off the run loop it gets nothing, and tap a now sees the event.
    host.removeFromMainRunLoop(sourceB);
    seen.clear();
    EXPECT_TRUE(host.postSystemDefined(8, 0));
    EXPECT_EQ(seen, (std::vector<std::string>{"a:14"}));
    // The three postSystemDefined calls are recorded, including the swallowed one and the one sent
    // before any tap was active. The unreadable event is not among them.
    EXPECT_EQ(host.systemEvents().size(), 3u);
}

TEST(SimulatedEventTapHost, DisablingTellsTheTapAndLetsEventsPass) {
    SimulatedEventTapHost host;
    host.setTrusted(true);
    std::vector<std::string> seen;
    TapState t{&seen, "t", true};
    const auto tap = host.createTap(systemDefinedTap(), &tapHandler, &t);
    host.addToMainRunLoop(tap);
    host.enableTap(tap, true);

    host.disableTapsByTimeout();
    // 0xFFFFFFFE is the Core Graphics event type for a tap disabled by timeout. The tap is told
    // although the type is not in its mask.
    EXPECT_EQ(seen, (std::vector<std::string>{"t:" + std::to_string(0xFFFFFFFEu)}));
    EXPECT_FALSE(host.taps().at(0).enabled);
    // This tap swallows what it sees, so the event getting through shows that it is no longer
    // called.
    EXPECT_TRUE(host.postSystemDefined(8, 0));

    host.releaseTap(tap);
    EXPECT_TRUE(host.taps().empty());
}

TEST(SimulatedEventTapHost, ActiveTapsNeedTrust) {
    SimulatedEventTapHost host;
    std::vector<std::string> seen;
    TapState t{&seen, "t", false};
    EXPECT_FALSE(host.isProcessTrusted());
    EXPECT_EQ(host.createTap(systemDefinedTap(), &tapHandler, &t), 0u);
    // Option 1 makes a tap that only listens and cannot change events, so it is granted without
    // trust, while the default kind is refused with 0.
    const std::uint32_t listenOnly = 1;
    EXPECT_NE(host.createTap(systemDefinedTap(listenOnly), &tapHandler, &t), 0u);
}
