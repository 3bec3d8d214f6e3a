/*
 * Tests the menu's view model as a whole. A command passes an optional confirmation, then an
 * executor that calls the engine, and both the engine's states and the command's outcome come back
 * through the main queue. The fixture runs the executor inline while states arrive from the
 * observer's thread, so a test calls settle() before it reads a result that depends on them. The
 * model also keeps its own copy of the configuration, and several tests turn on how that copy and
 * the store may differ. The last test uses a thread pool to vary the order of arrival.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CoreTypes/Logging/CaptureSink.hpp"
#include "CoreTypes/Support/TaskPool.hpp"
#include "FeatureMenuBar/ViewModel/MenuBarViewModel.hpp"
#include "MenuBarFakes.hpp"
#include "MenuBarTestSupport.hpp"

using namespace norvane::FeatureMenuBar;
using namespace norvane::FeatureMenuBar::Testing;
using namespace norvane::CoreTypes;

namespace {

using K = MenuBarErrorKind;
using State = GroupEngineState;

class MenuBarViewModelTest : public ::testing::Test {
protected:
    MenuBarViewModelTest() {
        // Filled before a model exists, because makeModel() also starts the model, and its first
        // content comes from this store.
        store->stored = configWith({work, home});
        // The fraction is there for the capture tests, which expect it to be cut off.
        wallClock->set(Date{1000.75});
    }

    std::shared_ptr<MenuBarViewModel> makeModel(MenuBarViewModel::Executor executor = nullptr) {
        // By default the command runs inside the call that started it, so the engine has been
        // called by the time activate() returns; what the command reports back still needs
        // settle().
        if (!executor) {
            executor = [](std::function<void()> work) { work(); };
        }
        MenuBarViewModel::Callbacks callbacks;
        callbacks.confirm = [this](const MenuBarConfirmation& c, std::function<void(bool)> done) {
            asked.push_back(c);
            // With `answer` set, the question is answered before the callback returns. When it is
            // empty the reply function is kept, so a test can answer long after activate() has
            // returned.
            if (answer) {
                done(*answer);
            } else {
                pendingAnswer = std::move(done);
            }
        };
        callbacks.openSettings = [this] { calls.push_back("settings"); };
        callbacks.quit = [this] { calls.push_back("quit"); };
        auto model = MenuBarViewModel::make(
            {engine, store, queue, std::move(executor), wallClock}, std::move(callbacks));
        model->start();
        return model;
    }

    /// Runs the main queue until every published state has been applied.
    void settle() {
        for (;;) {
            // A fatal assertion leaves only this helper, so after a timeout the calling test goes
            // on to its own checks and may report more failures.
            ASSERT_TRUE(queue->waitForForeignPosts(engine->published()));
            // One empty drain is not enough: a state may have been published since the wait above,
            // and work that was just run may have posted more. Returning needs both an empty queue
            // and posts that have caught up with the engine.
            if (queue->drain() == 0 && queue->foreignPosts() >= engine->published()) {
                return;
            }
        }
    }

    std::optional<MenuBarError> shownError() { return model->content().error; }
    std::string shownTitle() {
        const auto e = shownError();
        return e ? MenuBarStrings::errorTitle(*e).resolved() : std::string("(none)");
    }

    DisplayGroup work = group("Work", "briefcase");
    DisplayGroup home = group("Home", "house");
    std::shared_ptr<FakeEngine> engine = std::make_shared<FakeEngine>();
    std::shared_ptr<FakeStore> store = std::make_shared<FakeStore>();
    std::shared_ptr<CountingMainQueue> queue = std::make_shared<CountingMainQueue>();
    std::shared_ptr<ManualWallClock> wallClock = std::make_shared<ManualWallClock>();
    std::vector<MenuBarConfirmation> asked;
    // Accepting by default lets tests that are not about confirmation run straight through.
    std::optional<bool> answer = true;
    std::function<void(bool)> pendingAnswer;
    std::vector<std::string> calls;
    ScopedLogCapture logs;
    std::shared_ptr<MenuBarViewModel> model;
};

TEST_F(MenuBarViewModelTest, StartsFromTheEngineStateAndTheStoredGroups) {
    engine->setCurrent(State::active(home.id));
    model = makeModel();
    const auto& content = model->content();
    ASSERT_EQ(content.groups.size(), 2U);
    EXPECT_FALSE(content.groups[0].isActive);
    EXPECT_TRUE(content.groups[1].isActive);
    // The third value is false because configWith() leaves the label setting off; the name is
    // still carried along.
    EXPECT_EQ(model->label(), (MenuBarLabel{"house", "Home", false, true}));
    // Nothing has been attached to the model yet, so the optional actions must report that they
    // are unavailable.
    EXPECT_FALSE(model->canCheckForUpdates());
    EXPECT_EQ(model->availableUpdateVersion(), std::nullopt);
    EXPECT_FALSE(model->canSleepDisplays());
    EXPECT_FALSE(model->canOpenGroups());
}

TEST_F(MenuBarViewModelTest, StartTakesAStateTheEngineReachedAfterTheModelWasMade) {
    model = makeModel();
    engine->setCurrent(State::active(work.id));  // a launch switch, before the menu starts
    // makeModel() has started the model once already. setCurrent() announces nothing, so the new
    // state can only show up if start() asks the engine for it again.
    model->start();
    const auto& content = model->content();
    ASSERT_EQ(content.groups.size(), 2U);
    EXPECT_TRUE(content.groups[0].isActive);
    EXPECT_TRUE(content.canDeactivate);
    EXPECT_EQ(model->label(), (MenuBarLabel{"briefcase", "Work", false, true}));
    model->stop();
}

TEST_F(MenuBarViewModelTest, UnreadableConfigurationShowsItsLineUntilAReloadSucceeds) {
    store->loadError = PersistenceError::unsupportedSchemaVersion(9);
    model = makeModel();
    // On the first load there is no earlier copy to fall back on, so the list is empty; a later
    // failed reload keeps its two groups.
    EXPECT_TRUE(model->content().groups.empty());
    EXPECT_EQ(shownTitle(), "Couldn’t read your groups");
    EXPECT_EQ(logs->lines("ui"), (std::vector<CapturedLine>{
                                     {"ui", LogLevel::error,
                                      "menu bar could not read config: unsupportedSchemaVersion(9)"}}));

    store->loadError.reset();
    model->reload();
    EXPECT_EQ(shownError(), std::nullopt);
    EXPECT_EQ(model->content().groups.size(), 2U);

    // A failed reload keeps the copy; a later good one clears only its own kind.
    store->loadError = PersistenceError::unreadable("bad");
    model->reload();
    EXPECT_EQ(model->content().groups.size(), 2U);
    model->activate(Uuid::random());
    EXPECT_EQ(shownTitle(), "That group no longer exists");
    store->loadError.reset();
    model->reload();
    EXPECT_EQ(shownTitle(), "That group no longer exists");
}

TEST_F(MenuBarViewModelTest, MissingGroupIsReportedWithoutAskingOrSwitching) {
    store->stored.settings.confirmBeforeSwitch = true;
    model = makeModel();
    // The lookup comes before the question and before the engine: confirmation is on here, yet an
    // unknown id leads straight to the error line, with no name to put in it.
    model->activate(Uuid::random());
    EXPECT_EQ(shownError(), (MenuBarError{K::groupMissing, std::nullopt}));
    EXPECT_TRUE(asked.empty());
    EXPECT_TRUE(engine->activated.empty());
}

TEST_F(MenuBarViewModelTest, ConfirmationGuardsSwitchesAndDeactivationsAlike) {
    store->stored.settings.confirmBeforeSwitch = true;
    model = makeModel();
    // The setting is read from the model's own copy, not from the file.
    store->stored.settings.confirmBeforeSwitch = false;

    model->activate(Uuid::random());  // an error line to keep
    answer = false;
    model->activate(work.id);  // as a group's hot key does
    model->deactivateAll();
    EXPECT_EQ(asked, (std::vector<MenuBarConfirmation>{{MenuBarIntent::activate("Work")},
                                                      {MenuBarIntent::deactivateAll()}}));
    EXPECT_TRUE(engine->activated.empty());
    EXPECT_EQ(engine->deactivations, 0);
    // Declining counts as no command at all, so the line left by the unknown group stays; it is
    // cleared only after an accepted question.
    EXPECT_EQ(shownError(), (MenuBarError{K::groupMissing, std::nullopt}));

    // The answer may come later; accepting clears the line and switches.
    answer.reset();
    model->activate(work.id);
    EXPECT_TRUE(engine->activated.empty());
    // Runs the stored reply after activate() has returned, so the model must have kept what it
    // needs to go on with the switch.
    pendingAnswer(true);
    settle();
    ASSERT_EQ(engine->activated.size(), 1U);
    EXPECT_EQ(engine->activated[0], work);
    EXPECT_EQ(shownError(), std::nullopt);
    EXPECT_TRUE(model->content().groups[0].isActive);
    EXPECT_TRUE(model->content().canCapture);
}

TEST_F(MenuBarViewModelTest, EngineFailuresBecomeTheCommandsErrorLine) {
    // Failures after a stage announce `failed` and the resting state; a
    // refusal or a cancellation announces nothing.
    struct Case {
        GroupActivationError error;
        bool announces;
        std::optional<K> kind;
        std::string title;
    };
    const std::vector<Case> cases = {
        {GroupActivationError::arrangementFailed("x"), true, K::arrangementFailed,
         "That arrangement couldn’t be applied"},
        {GroupActivationError::virtualDisplayFailed("x"), true, K::virtualDisplayFailed,
         "A display in that group couldn’t be created"},
        {GroupActivationError::engineBusy(), false, K::engineBusy,
         "Still switching — try again in a moment"},
        {GroupActivationError::groupNotFound(Uuid::random()), false, K::groupMissing,
         "That group no longer exists"},
        {GroupActivationError::cancelled(), false, std::nullopt, "(none)"},
    };
    model = makeModel();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error.description());
        model->activate(Uuid::random());  // an earlier line, cleared by the command
        engine->onActivate = [&c](FakeEngine& e, const DisplayGroup& g) {
            if (c.announces) {
                e.publish({State::validating(g.id), State::rollingBack(g.id),
                           State::failed(g.id, "r"), State::idle()});
            }
            // Where the failure was also announced, the model hears of it twice: as a `failed`
            // state on the stream and as this exception. The exception must decide the line, since
            // the state alone would give the general "Couldn’t switch to “Work”".
            throw c.error;
        };
        model->activate(work.id);
        settle();
        EXPECT_EQ(shownTitle(), c.title);
        if (c.kind) {
            EXPECT_EQ(shownError(), (MenuBarError{*c.kind, "Work"}));
        }
        EXPECT_FALSE(model->content().isBusy);

        engine->onDeactivate = [&c](FakeEngine&) { throw c.error; };
        // Tells no subscriber, so the check that Home is active below passes only if the model
        // reads the engine's state again after the failed command.
        engine->setCurrent(State::active(home.id));
        model->deactivateAll();
        settle();
        // Deactivating has no group of its own, so the same errors appear here without a name. A
        // cancellation leaves no line in either command.
        EXPECT_EQ(shownError(), c.kind ? std::optional(MenuBarError{*c.kind, std::nullopt})
                                       : std::nullopt);
        // The state is read again from the engine.
        EXPECT_TRUE(model->content().groups[1].isActive);
        // Puts the engine back to rest so that the next row does not begin with Home active.
        engine->setCurrent(State::idle());
    }
}

TEST_F(MenuBarViewModelTest, StreamStatesSetAndClearTheErrorLine) {
    model = makeModel();

    // Mid-switch states leave the line alone; the first failure wins.
    model->activate(Uuid::random());
    engine->publish({State::validating(work.id), State::arranging(work.id),
                     State::rollingBack(work.id), State::failed(work.id, "r")});
    settle();
    // The failed state published above names Work and would read differently, so the old title
    // shows that a line already present is not replaced by a failure from the stream.
    EXPECT_EQ(shownTitle(), "That group no longer exists");
    EXPECT_TRUE(model->content().groups.empty() == false);

    // A resting state that does not follow a failure clears any line.
    for (const auto kind : {K::configUnreadable, K::configUnwritable, K::groupMissing}) {
        SCOPED_TRACE(static_cast<int>(kind));
        // Separates the coming active state from the failure published before the loop. Directly
        // after `failed`, a resting state leaves the line standing, and the first round would not
        // test the clearing.
        engine->publish(State::validating(home.id));
        settle();
        if (kind == K::configUnreadable) {
            store->loadError = PersistenceError::unreadable("x");
            model->reload();
            // Reset at once, so that just the one reload fails and later rounds are not affected.
            store->loadError.reset();
        } else {
            model->activate(Uuid::random());
        }
        ASSERT_TRUE(shownError().has_value());
        engine->publish(State::active(home.id));
        settle();
        EXPECT_EQ(shownError(), std::nullopt);
    }
}

TEST_F(MenuBarViewModelTest, FailureOfASwitchStartedElsewhereStaysUntilALaterSuccess) {
    model = makeModel();
    // A URL command or the socket switched; the engine announced the failure
    // and went straight back to rest.
    engine->publish({State::validating(work.id), State::rollingBack(work.id),
                     State::failed(work.id, "r"), State::idle()});
    settle();
    // The line outlives the idle state because that state came straight after the failure. If any
    // resting state cleared it, the message would vanish in the same batch of updates that brought
    // it.
    EXPECT_EQ(shownTitle(), "Couldn’t switch to “Work”");
    EXPECT_EQ(model->label(), MenuBarLabel::idle());

    engine->publish({State::validating(home.id), State::active(home.id)});
    settle();
    EXPECT_EQ(shownError(), std::nullopt);

    // The same after a failure that names no group, resting on the old group.
    engine->publish({State::failed(std::nullopt, "r"), State::active(home.id)});
    settle();
    EXPECT_EQ(shownTitle(), "Couldn’t switch displays");
    // The menu shows the group the engine came to rest on, although the line still reports the
    // failed switch; the two are tracked apart.
    EXPECT_TRUE(model->content().groups[1].isActive);
}

TEST_F(MenuBarViewModelTest, CaptureSavesTheActiveGroupStampedToTheSecond) {
    engine->setCurrent(State::active(work.id));
    model = makeModel();
    engine->onCapture = [](const DisplayGroup& g) {
        auto copy = g;
        copy.includePhysicalDisplays = true;
        return copy;
    };
    model->captureCurrentLayout();
    settle();
    ASSERT_EQ(engine->captured.size(), 1U);
    EXPECT_EQ(engine->captured[0], work);
    ASSERT_EQ(store->saves, 1);
    auto expected = work;
    expected.includePhysicalDisplays = true;
    // The clock stands at 1000.75 and the stamp drops the fraction, giving 1000.
    expected.modifiedAt = Date{1000};
    EXPECT_EQ(store->stored.groups, (std::vector{expected, home}));
    EXPECT_EQ(shownError(), std::nullopt);
    EXPECT_TRUE(asked.empty());

    // Another capture in the same second is still the later change.
    model->captureCurrentLayout();
    settle();
    ASSERT_EQ(store->saves, 2);
    // The clock has not moved, so the stamp would be 1000 again, equal to the stored one. It is
    // raised by a second to 1001, because equal stamps would hide which capture came later.
    EXPECT_EQ(store->stored.groups[0].modifiedAt, Date{1001});
}

// The menu's copy is as old as its last reload; the capture must not put it
// back over what others wrote since.
TEST_F(MenuBarViewModelTest, CaptureKeepsWhatOthersWroteSinceTheLastReload) {
    engine->setCurrent(State::active(work.id));
    model = makeModel();
    // These edits go to the store alone. The model is not reloaded, so its copy still has the old
    // setting and the old name.
    store->stored.settings.launchAtLogin = !store->stored.settings.launchAtLogin;
    store->stored.groups[1].name = "Home, renamed elsewhere";
    auto elsewhere = store->stored;

    model->captureCurrentLayout();
    settle();
    ASSERT_EQ(store->saves, 1);
    // The default capture returns its argument, so the stamp is the one expected difference. The
    // save must therefore start from what the store holds now and replace a single group in it.
    elsewhere.groups[0].modifiedAt = Date{1000};
    EXPECT_EQ(store->stored, elsewhere);

    // A group deleted meanwhile stays deleted.
    store->stored.groups.erase(store->stored.groups.begin());
    elsewhere = store->stored;
    // Writing back the model's copy would bring the deleted group to life again. The count of
    // saves staying at 1 shows that nothing was written, and the missing group is not reported as
    // an error.
    model->captureCurrentLayout();
    settle();
    EXPECT_EQ(store->saves, 1);
    EXPECT_EQ(store->stored, elsewhere);
    EXPECT_EQ(shownError(), std::nullopt);
}

TEST_F(MenuBarViewModelTest, FailedCaptureSaveKeepsTheCaptureInTheCopyOnly) {
    engine->setCurrent(State::active(work.id));
    model = makeModel();
    engine->onCapture = [](const DisplayGroup& g) {
        auto copy = g;
        // Flipped instead of set, so the captured group differs from the stored one whatever its
        // default is.
        copy.includePhysicalDisplays = !copy.includePhysicalDisplays;
        return copy;
    };
    store->saveError = PersistenceError::writeFailed("disk full");
    const auto before = store->stored;
    model->captureCurrentLayout();
    settle();
    EXPECT_EQ(shownError(), (MenuBarError{K::configUnwritable, "Work"}));
    EXPECT_EQ(shownTitle(), "Couldn’t save the captured layout");
    // The failed write must leave the store as it was; the captured change then lives on in the
    // model's copy, which the second capture reveals.
    EXPECT_EQ(store->stored, before);
    EXPECT_EQ(logs->lines("ui"),
              (std::vector<CapturedLine>{{"ui", LogLevel::error,
                                          "menu bar could not save capture: writeFailed(reason: "
                                          "\"disk full\")"}}));

    // The next capture starts from the copy, which holds the first capture.
    engine->onCapture = nullptr;
    model->captureCurrentLayout();
    settle();
    // What the engine is handed shows what the model holds: the flag and the stamp of the first
    // capture, although the store took neither.
    ASSERT_EQ(engine->captured.size(), 2U);
    EXPECT_TRUE(engine->captured[1].includePhysicalDisplays);
    EXPECT_EQ(engine->captured[1].modifiedAt, Date{1000});
}

TEST_F(MenuBarViewModelTest, CaptureNeedsAnActiveGroupInTheConfiguration) {
    model = makeModel();
    // Nothing is active at this point, and later the active id matches no group. In both cases the
    // capture must stop before it reaches the engine.
    model->captureCurrentLayout();
    engine->publish(State::active(Uuid::random()));
    settle();
    model->activate(Uuid::random());
    model->captureCurrentLayout();
    EXPECT_TRUE(engine->captured.empty());
    EXPECT_EQ(store->saves, 0);
    // A capture that has nothing to work on also leaves the existing line alone, unlike a command
    // that really runs.
    EXPECT_EQ(shownTitle(), "That group no longer exists");
}

TEST_F(MenuBarViewModelTest, CaptureFailureIsNamedAfterTheGroup) {
    engine->setCurrent(State::active(work.id));
    model = makeModel();
    // The return type has to be spelled out: a lambda that only throws would be deduced as void
    // and would not fit a function that returns a group.
    engine->onCapture = [](const DisplayGroup&) -> DisplayGroup {
        throw GroupActivationError::arrangementFailed("the live topology could not be read: x");
    };
    model->captureCurrentLayout();
    settle();
    // A capture error is mapped like an activation error, with the active group's name, and it
    // comes before the save, so the store sees no attempt.
    EXPECT_EQ(shownError(), (MenuBarError{K::arrangementFailed, "Work"}));
    EXPECT_EQ(store->saves, 0);
}

TEST_F(MenuBarViewModelTest, AttachedActionsAreReachedThroughTheModel) {
    model = makeModel();
    // Without an attached action these calls must do nothing, so a caller need not ask first
    // whether the action is available.
    model->sleepDisplays();
    model->checkForUpdates();
    model->openGroups();
    EXPECT_TRUE(calls.empty());

    model->attachSleepDisplays([this] { calls.push_back("sleep"); });
    std::optional<std::string> version;
    // The version is passed as a function and read on each query, so the later change to the local
    // variable shows without attaching again.
    model->attachUpdate({[&version] { return version; }, [this] { calls.push_back("update"); }});
    EXPECT_TRUE(model->canSleepDisplays());
    EXPECT_TRUE(model->canCheckForUpdates());
    EXPECT_EQ(model->availableUpdateVersion(), std::nullopt);
    version = "2.1";
    EXPECT_EQ(model->availableUpdateVersion(), "2.1");

    model->sleepDisplays();
    model->checkForUpdates();
    model->openSettings();
    model->quit();
    EXPECT_EQ(calls, (std::vector<std::string>{"sleep", "update", "settings", "quit"}));
}

TEST_F(MenuBarViewModelTest, ObserverNeitherKeepsTheModelAliveNorOutlivesStop) {
    model = makeModel();
    model->stop();
    engine->publish(State::active(work.id));
    queue->drain();
    EXPECT_FALSE(model->content().groups[0].isActive);

    model->start();
    // The fixture held the only owning pointer besides the model's own parts. If the running
    // observer kept a strong reference, the weak pointer would not expire after the reset.
    std::weak_ptr<MenuBarViewModel> weak = model;
    model.reset();
    EXPECT_TRUE(weak.expired());
    // Publishes once more with the model gone, so whatever the observer left behind must get
    // through without a model to update.
    engine->publish(State::idle());
    queue->drain();
}

// The engine's states and the command's outcome reach the main queue from
// different threads, in either order; the menu must end the same.
TEST(MenuBarViewModelThreads, CommandOutcomeWinsWhicheverOrderTheStatesArriveIn) {
    const auto work = group("Work");
    auto store = std::make_shared<FakeStore>();
    store->stored = configWith({work});
    TaskPool pool(2);
    // The order of arrival is up to the scheduler, so one run would cover only one order. Each
    // round gets its own engine, queue and model, so no state or count carries over.
    for (int run = 0; run < 200; ++run) {
        SCOPED_TRACE(run);
        auto engine = std::make_shared<FakeEngine>();
        engine->onActivate = [run](FakeEngine& e, const DisplayGroup& g) {
            e.publish({State::rollingBack(g.id), State::failed(g.id, "r"), State::idle()});
            // On odd runs the thread gives way before it throws, which makes it likelier that the
            // observer's states arrive first; even runs throw at once.
            if (run % 2 == 1) {
                std::this_thread::yield();
            }
            throw GroupActivationError::virtualDisplayFailed("x");
        };
        auto queue = std::make_shared<CountingMainQueue>();
        MenuBarViewModel::Callbacks callbacks;
        callbacks.confirm = [](const MenuBarConfirmation&, std::function<void(bool)> done) {
            done(true);
        };
        auto model = MenuBarViewModel::make(
            {engine, store, queue, [&pool](std::function<void()> w) { pool.post(std::move(w)); },
             std::make_shared<ManualWallClock>()},
            std::move(callbacks));
        model->start();
        model->activate(work.id);
        // Three states from the observer, one outcome from the pool.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The outcome comes from another thread here too, so counting foreign posts against
        // published states, as settle() does, could take it for a state. The loop waits for the
        // total of four and for a drain that finds nothing. A post is counted only after it is
        // queued, so four counted posts are there to be run.
        while (queue->posts() < 4 || queue->drain() > 0) {
            queue->drain();
            ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        }
        // If the states came first, the outcome must replace the general failure with its own
        // kind; if it came first, the later `failed` and idle states must leave it standing.
        EXPECT_EQ(model->content().error, (MenuBarError{K::virtualDisplayFailed, "Work"}));
        EXPECT_FALSE(model->content().isBusy);
        EXPECT_FALSE(model->content().groups[0].isActive);
        model->stop();
    }
}

}  // namespace
