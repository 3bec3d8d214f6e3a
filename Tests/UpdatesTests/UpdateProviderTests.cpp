/*
 * Runs a FrameworkUpdateProvider against simulated platform pieces and checks what reaches the
 * application, the notification centre and the framework. Each test builds its own Providing, acts
 * on the provider or on the simulated updater controller, then drains a manual queue and advances
 * a manual clock, so that deferred work runs at a known moment. Order matters: a posted check
 * shows no effect before a drain, and the second bring-forward needs a quarter second on the clock
 * and another drain. The last test goes through makeUpdateProvider and tells the chosen provider
 * by its behaviour.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "CoreTypes/Support/Clock.hpp"
#include "CoreTypes/Support/MainQueue.hpp"
#include "Platform/Application/SimulatedApplication.hpp"
#include "Platform/UpdateFramework/SimulatedUpdateFramework.hpp"
#include "Platform/UserNotifications/SimulatedUserNotificationCenter.hpp"
#include "Updates/UpdateProviders.hpp"

using namespace norvane::Updates;
using norvane::CoreTypes::ManualClock;
using norvane::CoreTypes::ManualMainQueue;
using norvane::Platform::ActivationPolicy;
using norvane::Platform::ApplicationWindow;
using norvane::Platform::NotificationAuthorizationOptions;
using norvane::Platform::SimulatedApplication;
using norvane::Platform::SimulatedUpdateFramework;
using norvane::Platform::SimulatedUserNotificationCenter;
using norvane::Platform::UserNotificationRequest;

namespace {

// Members initialise in the order written, so provider has to stay last: its make call takes the
// five pointers above it. The test keeps its own references to the simulations, so they can still
// be asked after the provider is reset.
struct Providing {
    std::shared_ptr<SimulatedUpdateFramework> framework =
        std::make_shared<SimulatedUpdateFramework>();
    std::shared_ptr<SimulatedApplication> application = std::make_shared<SimulatedApplication>();
    std::shared_ptr<SimulatedUserNotificationCenter> notifications =
        std::make_shared<SimulatedUserNotificationCenter>();
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<FrameworkUpdateProvider> provider =
        FrameworkUpdateProvider::make({.framework = framework,
                                       .application = application,
                                       .notifications = notifications,
                                       .mainQueue = queue,
                                       .clock = clock});

    // Making the provider already makes one controller, so index 0 exists in each test; without
    // one, at would throw.
    norvane::Platform::SimulatedUpdaterController& controller() {
        return *framework->controllers().at(0);
    }

    /// Lets the delayed second bring-forward run.
    void settle() {
        // Posted work has to run first, because it may be what starts the quarter-second wait;
        // advancing the clock earlier would leave that wait unexpired. The second drain runs what
        // then came due, and only after it is there a point in waiting for notification answers.
        queue->drain();
        clock->advanceSeconds(0.25);
        queue->drain();
        notifications->waitForAnswers();
    }
};

TEST(FrameworkUpdateProvider, StartsTheFrameworkOnceAndChecksWhenAsked) {
    Providing p;
    ASSERT_EQ(p.framework->controllers().size(), 1u);
    EXPECT_TRUE(p.controller().started());
    EXPECT_EQ(&p.provider->controller(), &p.controller()) << "made once and kept";
    EXPECT_EQ(p.controller().askGentleReminders(), true);
    EXPECT_TRUE(p.provider->canCheckForUpdates());
    EXPECT_FALSE(NoUpdateProvider().canCheckForUpdates());

    // Windows 1 and 2 each have one of the two flags unset, so neither qualifies. Windows 3 and 4
    // have both, and 3 must win because it comes earlier in the list.
    p.application->setWindows(
        {{1, false, true}, {2, true, false}, {3, true, true}, {4, true, true}});
    p.provider->checkForUpdates();
    EXPECT_EQ(p.controller().userChecks(), 0u) << "from the main queue";
    p.queue->drain();
    EXPECT_EQ(p.controller().userChecks(), 1u);
    EXPECT_EQ(p.application->activationPolicy(), ActivationPolicy::regular);
    // The first bring-forward activates the application but leaves the key window alone; a window
    // becomes key only with the second one.
    EXPECT_EQ(p.application->activationCount(), 1u);
    EXPECT_EQ(p.application->keyWindow(), std::nullopt);

    // 0.24 seconds stays just short of the delay and another 0.01 reaches it, so the two steps pin
    // the wait to 0.25 seconds.
    p.clock->advanceSeconds(0.24);
    p.queue->drain();
    EXPECT_EQ(p.application->keyWindow(), std::nullopt);
    p.clock->advanceSeconds(0.01);
    p.queue->drain();
    EXPECT_EQ(p.application->activationCount(), 2u);
    EXPECT_EQ(p.application->keyWindow(), 3u) << "the first visible window that can be key";
}

TEST(FrameworkUpdateProvider, AScheduledUpdateBadgesAndNotifies) {
    Providing p;
    p.controller().showUpdate({"2.1"}, /*userInitiated=*/false);
    p.settle();
    EXPECT_EQ(p.application->activationPolicy(), ActivationPolicy::regular);
    EXPECT_EQ(p.application->dockBadge(), "Update");
    // Comparing with a list of one element checks two things: only alerts are requested, and
    // permission is asked for once.
    EXPECT_EQ(p.notifications->authorizationRequests(),
              std::vector<NotificationAuthorizationOptions>{{.alert = true}});
    EXPECT_EQ(p.notifications->delivered(),
              (std::vector<UserNotificationRequest>{{"norvane-update", "A Norvane update is ready",
                                                     "Open Norvane to review version 2.1."}}));

    // Ending the session has to take back all three traces of the update: the badge, the regular
    // activation policy and the delivered notification.
    p.controller().finishSession();
    EXPECT_EQ(p.application->dockBadge(), "");
    EXPECT_EQ(p.application->activationPolicy(), ActivationPolicy::accessory);
    EXPECT_TRUE(p.notifications->delivered().empty());
}

TEST(FrameworkUpdateProvider, OnlyTheBadgeWithoutAuthorisationAndNothingForAUserCheck) {
    // A refusal and an error while asking must end alike: the badge still appears and no
    // notification is delivered.
    for (const auto decision : {SimulatedUserNotificationCenter::Decision::refuse,
                                SimulatedUserNotificationCenter::Decision::fail}) {
        Providing p;
        p.notifications->setDecision(decision);
        p.controller().showUpdate({"2.1"}, false);
        p.settle();
        EXPECT_EQ(p.application->dockBadge(), "Update");
        EXPECT_TRUE(p.notifications->delivered().empty());
    }

    Providing p;
    p.application->setWindows({{7, true, true}});
    // The same call with userInitiated true takes the other path: permission is not even
    // requested, yet window 7 becomes key once the delay has passed.
    p.controller().showUpdate({"2.1"}, /*userInitiated=*/true);
    p.settle();
    EXPECT_EQ(p.application->dockBadge(), "");
    EXPECT_TRUE(p.notifications->authorizationRequests().empty());
    EXPECT_EQ(p.application->keyWindow(), 7u) << "the update window still comes forward";
}

TEST(FrameworkUpdateProvider, AProviderThatIsGoneDoesNothingLater) {
    Providing p;
    p.application->setWindows({{1, true, true}});
    p.provider->checkForUpdates();
    // The check is only posted so far. That the weak pointer expires after the reset proves the
    // posted work does not own the provider, so the later drain finds nothing to act on.
    std::weak_ptr<FrameworkUpdateProvider> weak = p.provider;
    p.provider.reset();
    EXPECT_TRUE(weak.expired());
    p.settle();
    EXPECT_EQ(p.controller().userChecks(), 0u);

    Providing q;
    q.application->setWindows({{1, true, true}});
    q.provider->bringUpdateWindowForward();
    q.provider.reset();
    q.settle();
    // The one activation comes from the call made before the reset. The delayed second one would
    // have raised the count to 2 and made window 1 key, but its provider is gone by then.
    EXPECT_EQ(q.application->activationCount(), 1u);
    EXPECT_EQ(q.application->keyWindow(), std::nullopt);
    q.controller().showUpdate({"2.1"}, false);
    EXPECT_EQ(q.application->dockBadge(), "") << "the framework holds its delegate weakly";
}

}  // namespace

namespace {

TEST(UpdateProviderChoice, TheFrameworkServesOnlyAFeedOfAKnownVersion) {
    struct Case {
        std::optional<std::string> version;
        std::optional<std::string> feed;
        bool framework;
        bool canCheck;
    };
    // The last three rows each take away one thing, the version, the feed or the framework, and
    // any one of these missing is enough to get a provider that cannot check.
    const std::vector<Case> cases = {
        {"2.0", "https://updates.norvane.net/appcast.xml", true, true},
        {"2.0", "", true, true},
        {std::nullopt, "https://updates.norvane.net/appcast.xml", true, false},
        {"2.0", std::nullopt, true, false},
        {"2.0", "https://updates.norvane.net/appcast.xml", false, false},
    };
    for (const auto& c : cases) {
        Providing p;
        const auto provider = makeUpdateProvider(c.version, c.feed,
                                                 {.framework = c.framework ? p.framework : nullptr,
                                                  .application = p.application,
                                                  .notifications = p.notifications,
                                                  .mainQueue = p.queue,
                                                  .clock = p.clock});
        // The result is dereferenced in each row, so the factory must return a usable provider
        // even when it cannot check, not a null pointer.
        EXPECT_EQ(provider->canCheckForUpdates(), c.canCheck)
            << c.version.value_or("-") << " " << c.feed.value_or("-") << " " << c.framework;
        // The provider inside Providing has already made one controller, so the count starts at 1.
        // A framework-backed choice brings it to 2, and the other choice must leave it at 1.
        EXPECT_EQ(p.framework->controllers().size(), c.canCheck ? 2u : 1u)
            << "the framework starts only for its own provider";
    }
}

}  // namespace
