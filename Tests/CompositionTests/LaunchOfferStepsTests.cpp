/*
 * Runs the two launch offers one after the other over an in-memory settings store and compares a
 * single ordered log of questions, effects and the final completion. The harness answers each
 * question at once, and the second offer starts from the completion of the first, so everything
 * happens inside one call to run. Each test sets up the MemoryStore before it builds the harness,
 * because the harness reloads the settings in its constructor.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Composition/Launch/LaunchOfferSteps.hpp"
#include "CompositionTestSupport.hpp"

namespace norvane::Composition {
namespace {

using namespace norvane::CoreTypes;
using namespace testing;

/// The two offer steps over a settings store in memory whose effects record
/// the changed settings.
struct OfferHarness {
    explicit OfferHarness(std::shared_ptr<MemoryStore> memory) : store(std::move(memory)) {
        settings = std::make_shared<SettingsStore>(store, std::make_shared<SettingsSnapshot>());
        // Logs a field only when its old and new values differ, so a commit that changes nothing
        // leaves no "effect" entry. The callback captures this, so the harness must stay where it
        // was built.
        settings->setEffects([this](const SettingsChange& change, SettingsStore::Done done) {
            if (change.oldValue.launchAtLogin != change.newValue.launchAtLogin) {
                log.push_back("effect launchAtLogin");
            }
            if (change.oldValue.loginWindowService != change.newValue.loginWindowService) {
                log.push_back("effect loginWindowService");
            }
            done();
        });
        settings->reload();
    }

    // The nesting fixes the order: the second offer is made in the completion of the first,
    // whether or not the first one asked anything.
    void run(LaunchAtLoginAnswer first, LoginWindowServiceAnswer second) {
        LaunchOfferSteps::offerLaunchAtLogin(
            settings,
            [this, first](auto answered) {
                log.push_back("offer launchAtLogin");
                answered(first);
            },
            [this, second] {
                LaunchOfferSteps::offerLoginWindowService(
                    settings,
                    [this, second](auto answered) {
                        log.push_back("offer loginWindowService");
                        answered(second);
                    },
                    [this] { log.push_back("done"); });
            });
    }

    std::shared_ptr<MemoryStore> store;
    std::shared_ptr<SettingsStore> settings;
    std::vector<std::string> log;
};

TEST(LaunchOfferSteps, NotNowOnAFirstLaunchSavesWithoutEffectsAndTheSecondOfferFollows) {
    auto store = std::make_shared<MemoryStore>();
    store->isFirstLaunch = true;
    OfferHarness h(store);

    h.run(LaunchAtLoginAnswer::notNow, LoginWindowServiceAnswer::install);

    EXPECT_EQ(h.log, (std::vector<std::string>{"offer launchAtLogin", "offer loginWindowService",
                                               "effect loginWindowService", "done"}));
    // One save for each answer: "not now" is written too, although launchAtLogin stays false and
    // no effect is logged for it.
    EXPECT_EQ(store->saves, 2);
    EXPECT_FALSE(store->stored.settings.launchAtLogin);
    EXPECT_EQ(store->stored.settings.loginWindowService, LoginWindowServiceConsent::wanted);
}

TEST(LaunchOfferSteps, OpenAtLoginIsCommittedWithItsEffect) {
    auto store = std::make_shared<MemoryStore>();
    store->isFirstLaunch = true;
    // A consent already given keeps the second question away, so "done" follows directly on the
    // first effect.
    store->stored.settings.loginWindowService = LoginWindowServiceConsent::declined;
    OfferHarness h(store);

    h.run(LaunchAtLoginAnswer::openAtLogin, LoginWindowServiceAnswer::install);

    EXPECT_EQ(h.log, (std::vector<std::string>{"offer launchAtLogin", "effect launchAtLogin",
                                               "done"}));
    EXPECT_TRUE(store->stored.settings.launchAtLogin);
}

TEST(LaunchOfferSteps, AnAnsweredConsentIsNotAskedAgain) {
    for (const auto consent :
         {LoginWindowServiceConsent::declined, LoginWindowServiceConsent::wanted}) {
        auto store = std::make_shared<MemoryStore>();
        store->stored.settings.loginWindowService = consent;
        OfferHarness h(store);

        h.run(LaunchAtLoginAnswer::notNow, LoginWindowServiceAnswer::install);

        EXPECT_EQ(h.log, (std::vector<std::string>{"done"}));
    }
}

TEST(LaunchOfferSteps, AnAnswerThatCannotBeSavedIsAskedForAgainAtTheNextStart) {
    auto store = std::make_shared<MemoryStore>();
    // With saves failing, the question is asked and "done" still arrives, but no effect runs, and
    // the settings store keeps the failure.
    store->saveError = PersistenceError::writeFailed("disk full");
    OfferHarness first(store);
    first.run(LaunchAtLoginAnswer::notNow, LoginWindowServiceAnswer::notNow);
    EXPECT_EQ(first.log, (std::vector<std::string>{"offer loginWindowService", "done"}));
    EXPECT_TRUE(first.settings->failure());

    store->saveError.reset();
    // A second harness over the same store stands for the next start. The store never took the
    // first answer, so the question comes back, and this time the effect follows.
    OfferHarness next(store);
    next.run(LaunchAtLoginAnswer::notNow, LoginWindowServiceAnswer::notNow);

    EXPECT_EQ(next.log, (std::vector<std::string>{"offer loginWindowService",
                                                  "effect loginWindowService", "done"}));
}

}  // namespace
}  // namespace norvane::Composition
