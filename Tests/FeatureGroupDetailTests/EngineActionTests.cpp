/*
 * Runs the view model's activate, deactivate, capture and retry actions and checks what each
 * leaves behind in the model, the engine's call list and the store. The actions are held as plain
 * function values, so one table can run several of them through the same steps. A Bench brings the
 * model together with a scripted engine, a store and displays whose errors a test sets and clears.
 * Most tests build a Bench, prepare a state or a failure, run an action to its end and then
 * compare alert, draft, calls and saves. Two tests leave that pattern to control when answers
 * reach the main queue: one changes the selection before the answer, the other lets real threads
 * publish states.
 */
#include <gtest/gtest.h>

#include "ActionTestSupport.hpp"
#include "CoreTypes/Support/SerialQueue.hpp"

using namespace norvane::FeatureGroupDetail;
using namespace norvane::FeatureGroupDetail::testing;
using Kind = GroupDetailAlert::Kind;
using Model = GroupDetailViewModel;
using Severity = norvane::DesignSystem::NVErrorBanner::Severity;
using Action = std::function<void(Model&, Model::Completion)>;

namespace {

// All four wrappers have the signature of Action, so a table row can hold whichever it needs and
// the loop body stays the same.
const Action activate = [](Model& m, Model::Completion done) { m.activateSelected(done); };
const Action deactivate = [](Model& m, Model::Completion done) { m.deactivateActive(done); };
const Action capture = [](Model& m, Model::Completion done) { m.captureCurrentLayout(done); };
const Action retry = [](Model& m, Model::Completion done) { m.retryFailedAction(done); };

// An alert about a monitor control, which none of the engine actions in these tables raises.
// Finding it afterwards means that the action left the alert alone; finding none means that the
// action cleared it.
GroupDetailAlert unrelatedAlert() {
    return GroupDetailAlert::controlWriteFailed(DDCError::unsupported());
}

}  // namespace

// Without a draft, or while the engine is switching, an action changes
// nothing: no engine call, and the alert shown before stays.
TEST(EngineActions, EarlyReturnsLeaveEverythingAsItWas) {
    // The id of group(1, "A"), so the states below are about the group that the bench has
    // selected.
    const auto id = uuid(1);
    const struct {
        const char* name;
        Action action;
        bool hasDraft;
        GroupEngineState state;
        // True when the action reaches the engine. A failed state counts as rest, so activating
        // again goes ahead; deactivating needs no draft, because it is about the active group and
        // not the selected one.
        bool proceeds;
    } table[] = {
        {"activate without a draft", activate, false, GroupEngineState::idle(), false},
        {"activate while settling", activate, true, GroupEngineState::settling(id), false},
        {"activate after a failure", activate, true, GroupEngineState::failed(id, "x"), true},
        {"deactivate while releasing", deactivate, true, GroupEngineState::releasingOld(id),
         false},
        {"deactivate without a draft", deactivate, false, GroupEngineState::active(id), true},
        {"capture without a draft", capture, false, GroupEngineState::idle(), false},
        {"capture while arranging", capture, true, GroupEngineState::arranging(id), false},
        {"capture while active", capture, true, GroupEngineState::active(id), true},
    };
    for (const auto& row : table) {
        // With no groups there is nothing to select, and so no draft. The empty vector spells out
        // its type because both arms of the conditional must agree.
        Bench b(row.hasDraft ? std::vector{group(1, "A")} : std::vector<DisplayGroup>{});
        // The state must be set before load(), which brings it into the model; the checks for a
        // switch in progress look at the model's own copy.
        b.engine->setCurrent(row.state);
        b.m().load();
        // Raised after load(), directly before the action, so whatever became of the alert is the
        // action's doing.
        b.m().raise(unrelatedAlert());
        // Rows that return early must report an ended run too: a caller waiting for the completion
        // would otherwise hang on an action that did nothing.
        EXPECT_TRUE(b.run(row.action)) << row.name;
        EXPECT_EQ(b.engine->calls().size(), row.proceeds ? 1u : 0u) << row.name;
        // The two outcomes are opposites. An action that proceeds and succeeds removes the older
        // alert, one that returns early keeps it.
        EXPECT_EQ(b.m().alert().has_value(), !row.proceeds) << row.name;
    }
}

// Each failure must give the right alert and leave the user's unsaved work alone. The table covers
// the wording for each action and the one case that can't be retried.
TEST(EngineActions, FailuresBecomeAlerts) {
    const struct {
        const char* name;
        Action action;
        // Sets the error that the scripted engine will answer with. It runs after the draft was
        // edited and before the action starts.
        std::function<void(ScriptedEngine&)> fail;
        Kind kind;
        std::string title;
        std::string message;
        // Being cancelled rules out a retry only for activation, where a newer switch has taken
        // over. The same error from deactivation stays retryable, as the third row shows.
        bool retryable;
    } table[] = {
        {"cancelled switch", activate,
         [](ScriptedEngine& e) { e.activateError = GroupActivationError::cancelled(); },
         Kind::activationFailed, "This group couldn’t be switched to.",
         "A newer switch replaced this one.", false},
        {"busy engine", activate,
         [](ScriptedEngine& e) { e.activateError = GroupActivationError::engineBusy(); },
         Kind::activationFailed, "This group couldn’t be switched to.",
         "Another switch is already in progress. Wait for it to finish.", true},
        {"switch off", deactivate,
         [](ScriptedEngine& e) { e.deactivateError = GroupActivationError::cancelled(); },
         Kind::deactivationFailed, "This group couldn’t be switched off.",
         "A newer switch replaced this one.", true},
        {"capture", capture,
         [](ScriptedEngine& e) {
             // The reason given here comes back at the end of the expected message, after the
             // fixed sentence.
             e.captureError = GroupActivationError::arrangementFailed("no topology");
         },
         Kind::captureFailed, "The current layout couldn’t be captured.",
         "The displays exist, but they couldn’t be arranged. no topology", true},
    };
    for (const auto& row : table) {
        Bench b({group(1, "A")});
        // The draft is changed away from the stored group, so a failure path that reloaded, reset
        // or saved it would be caught by the checks at the end of the loop.
        auto edited = *b.m().draft();
        edited.name = "edited";
        b.m().draft.set(edited);
        row.fail(*b.engine);
        ASSERT_TRUE(b.run(row.action)) << row.name;
        // An assertion and not an expectation, because the lines below dereference the alert.
        ASSERT_TRUE(b.m().alert()) << row.name;
        const auto& alert = *b.m().alert();
        EXPECT_EQ(alert.kind, row.kind) << row.name;
        EXPECT_EQ(alert.title.resolved(), row.title) << row.name;
        EXPECT_EQ(alert.message->resolved(), row.message) << row.name;
        EXPECT_EQ(alert.severity, Severity::error) << row.name;
        EXPECT_EQ(alert.isRetryable, row.retryable) << row.name;
        EXPECT_EQ(b.m().draft()->name, "edited") << row.name;  // draft and edits kept
        EXPECT_TRUE(b.m().isDirty()) << row.name;
        // Neither the activation nor the failed capture may write. A capture saves only after the
        // engine has delivered a layout.
        EXPECT_EQ(b.store->saves, 0) << row.name;
    }
}

// The engine gets the draft as it is on screen, not the group as stored, so a user can try out
// edits before saving them.
TEST(EngineActions, ActivationTakesTheDraftWithItsEdits) {
    Bench b({group(1, "A")});
    auto edited = *b.m().draft();
    edited.name = "unsaved";
    b.m().draft.set(edited);
    ASSERT_TRUE(b.run(activate));
    ASSERT_EQ(b.engine->activated().size(), 1u);
    // Compares the whole group and not just its name, so no other field may change on the way to
    // the engine.
    EXPECT_EQ(b.engine->activated()[0], edited);
    EXPECT_EQ(b.store->saves, 0);  // nothing is saved first
    EXPECT_FALSE(b.m().alert());
}

// A successful capture is also a save: the layout from the engine and the pending edits go to the
// store together, and the draft ends up clean.
TEST(EngineActions, ACaptureSavesTheDraftWithEditsMadeBeforeIt) {
    Bench b({group(1, "A"), group(2, "B")});
    auto edited = *b.m().draft();
    edited.name = "renamed";
    b.m().draft.set(edited);
    ASSERT_TRUE(b.run(capture));
    EXPECT_FALSE(b.m().alert());
    const auto& stored = b.store->config.groups[0];
    EXPECT_EQ(stored.name, "renamed");
    // The name was typed before the capture and this display comes with the captured layout. Both
    // must be in the stored group, since saving only one would lose the other.
    EXPECT_TRUE(stored.layout.contains(DisplayRef::physical("LIVE")));
    EXPECT_EQ(stored.modifiedAt, Date{1000});
    // Equal to a freshly built group 2, so saving one group leaves its neighbours untouched.
    EXPECT_EQ(b.store->config.groups[1], group(2, "B"));
    EXPECT_FALSE(b.m().isDirty());
    // The draft takes over exactly what was stored. If the two differed, the model would count as
    // dirty straight after the capture.
    EXPECT_EQ(b.m().draft(), stored);
    // One capture gives one notice of changed groups, although it changes both layout and name.
    EXPECT_EQ(b.groupsChanged, 1);
}

// Every action, whatever its outcome, ends by reading the engine's state and
// the displays again; a failing read of the displays replaces its alert.
TEST(EngineActions, EveryActionEndsWithAStateAndTopologyRead) {
    const struct {
        const char* name;
        Action action;
        std::function<void(ScriptedEngine&)> fail;
    } table[] = {
        {"activate", activate, [](ScriptedEngine&) {}},
        {"failed activate", activate,
         [](ScriptedEngine& e) { e.activateError = GroupActivationError::engineBusy(); }},
        {"deactivate", deactivate, [](ScriptedEngine&) {}},
        {"failed deactivate", deactivate,
         [](ScriptedEngine& e) { e.deactivateError = GroupActivationError::engineBusy(); }},
        {"capture", capture, [](ScriptedEngine&) {}},
        {"failed capture", capture,
         [](ScriptedEngine& e) { e.captureError = GroupActivationError::engineBusy(); }},
    };
    // Each row runs twice, with the final read of the displays working and failing.
    for (const bool displaysFail : {false, true}) {
        for (const auto& row : table) {
            Bench b({group(1, "A")});
            row.fail(*b.engine);
            // The engine and the displays change while the action runs; no
            // stream is followed here, so only the final read can see it.
            b.engine->during = [&] {
                b.engine->setCurrent(GroupEngineState::active(uuid(1)));
                b.displays->topology = topologyOf({7});
                // The new topology is set even when the read is going to fail. An empty topology
                // in the model then proves that the failure cleared it, not that there were no
                // displays to find.
                if (displaysFail) {
                    b.displays->error = DisplayError::enumerationFailed();
                }
            };
            ASSERT_TRUE(b.run(row.action)) << row.name;
            // Checked in both passes: a failing read of the displays must not keep the engine's
            // state from being read.
            EXPECT_EQ(b.m().engineState(), GroupEngineState::active(uuid(1))) << row.name;
            if (displaysFail) {
                ASSERT_TRUE(b.m().alert()) << row.name;
                // In the rows that fail, the action has an alert of its own by now, so the kind
                // shows which of the two was kept.
                EXPECT_EQ(b.m().alert()->kind, Kind::displaysUnreadable) << row.name;
                EXPECT_TRUE(b.m().topology().displays.empty()) << row.name;
            } else {
                EXPECT_EQ(b.m().topology(), topologyOf({7})) << row.name;
            }
        }
    }
}

// What Try Again does for each kind of alert, with the selection unchanged.
TEST(EngineActions, TryAgainByKind) {
    // The two load rows capture this by reference, which holds because their functions run only
    // inside this test.
    const auto unreadable = PersistenceError::unreadable("gone");
    const struct {
        const char* name;
        // Produces the alert to retry. Most rows then remove the cause, so the retry can succeed
        // and its work can be counted.
        std::function<void(Bench&)> fail;
        std::vector<std::string> engineCalls;  // the failed call included
        int loads;                             // store reads and writes of the retry
        int saves;
        // The kind of alert left after the retry, or nullopt when the retry has to end without
        // one.
        std::optional<Kind> after;
    } table[] = {
        {"load",
         [&](Bench& b) {
             b.store->loadError = unreadable;
             b.m().load();
             b.store->loadError.reset();
         },
         {}, 1, 0, std::nullopt},
        {"load fails again",
         [&](Bench& b) {
             // The error stays set here, so the retry meets it again and must raise the same kind
             // of alert anew.
             b.store->loadError = unreadable;
             b.m().load();
         },
         {}, 1, 0, Kind::loadFailed},
        {"save",
         [](Bench& b) {
             // The retry is expected to read the store once and write it once, because a save
             // starts from what is stored at that moment.
             b.store->saveError = PersistenceError::writeFailed("full");
             b.m().saveDraft();
             b.store->saveError.reset();
         },
         {}, 1, 1, std::nullopt},
        {"activation",
         [](Bench& b) {
             b.engine->activateError = GroupActivationError::engineBusy();
             b.run(activate);
             b.engine->activateError.reset();
         },
         {"activate A", "activate A"}, 0, 0, std::nullopt},
        {"deactivation",
         [](Bench& b) {
             b.engine->deactivateError = GroupActivationError::engineBusy();
             b.run(deactivate);
             b.engine->deactivateError.reset();
         },
         {"deactivate", "deactivate"}, 0, 0, std::nullopt},
        {"capture",
         [](Bench& b) {
             // A retried capture goes the whole way: a second engine call, then one read and one
             // write of the store.
             b.engine->captureError = GroupActivationError::engineBusy();
             b.run(capture);
             b.engine->captureError.reset();
         },
         {"capture A", "capture A"}, 1, 1, std::nullopt},
        {"displays",
         [](Bench& b) {
             b.displays->error = DisplayError::enumerationFailed();
             b.m().refreshTopology();
             b.displays->error.reset();
             b.displays->topology = topologyOf({3});
         },
         {}, 0, 0, std::nullopt},
        {"monitor write", [](Bench& b) { b.m().raise(unrelatedAlert()); }, {}, 0, 0,
         std::nullopt},
        {"refused delete",
         [](Bench& b) {
             // The model must know that the group is active before it refuses the delete, hence
             // the load() in between. Try Again only dismisses such an alert; it doesn't attempt
             // the delete again.
             b.engine->setCurrent(GroupEngineState::active(uuid(1)));
             b.m().load();
             b.m().deleteGroup(uuid(1));
         },
         {}, 0, 0, std::nullopt},
    };
    for (const auto& row : table) {
        Bench b({group(1, "A")});
        auto edited = *b.m().draft();
        // Gives the save something to write. The flag is edited and not the name, because the
        // expected engine calls contain the name, as in "activate A".
        edited.activateOnLaunch = true;
        b.m().draft.set(edited);
        row.fail(b);
        ASSERT_TRUE(b.m().alert()) << row.name;
        // Taken after the failure, so the bench's own loading and the failed attempt don't count
        // towards the retry.
        const int loads = b.store->loads;
        const int saves = b.store->saves;
        ASSERT_TRUE(b.run(retry)) << row.name;
        EXPECT_EQ(b.engine->calls(), row.engineCalls) << row.name;
        EXPECT_EQ(b.store->loads - loads, row.loads) << row.name;
        EXPECT_EQ(b.store->saves - saves, row.saves) << row.name;
        EXPECT_EQ(b.m().alert() ? std::optional(b.m().alert()->kind) : std::nullopt, row.after)
            << row.name;
        // The rows that write, save and capture, must both store the edit made before the failure.
        if (row.saves > 0) {
            EXPECT_TRUE(b.store->config.groups[0].activateOnLaunch) << row.name;
        }
    }
    // The displays case once more on its own, since the table can't tell whether the retry really
    // took over the new topology or only removed the alert.
    Bench b({group(1, "A")});
    b.displays->error = DisplayError::enumerationFailed();
    b.m().refreshTopology();
    b.displays->error.reset();
    b.displays->topology = topologyOf({3});
    ASSERT_TRUE(b.run(retry));
    EXPECT_EQ(b.m().topology(), topologyOf({3}));
}

TEST(EngineActions, ARetryThatMeetsAnEarlyReturnKeepsTheAlert) {
    Bench b({group(1, "A")});
    b.engine->activateError = GroupActivationError::engineBusy();
    ASSERT_TRUE(b.run(activate));
    const auto shown = b.m().alert();
    ASSERT_TRUE(shown);
    // Only the model is told of a switch in progress. The retry therefore stops at the model's own
    // check and the engine isn't asked.
    b.m().engineState.set(GroupEngineState::creating(uuid(2)));
    ASSERT_TRUE(b.run(retry));
    // The alert must survive, or the user would lose the chance to try again once the switch is
    // over.
    EXPECT_EQ(b.m().alert(), shown);
    // The one call is the activation that failed at the start.
    EXPECT_EQ(b.engine->calls().size(), 1u);
}

// A failure about one group, retried after another was selected, is only
// taken away: repeating it would switch to, capture into or save over the
// group on screen now.
TEST(EngineActions, TryAgainAfterSelectingAnotherGroupRepeatsNothing) {
    const struct {
        const char* name;
        std::function<void(Bench&)> fail;
    } table[] = {
        {"activation",
         [](Bench& b) {
             b.engine->activateError = GroupActivationError::engineBusy();
             b.run(activate);
         }},
        {"capture",
         [](Bench& b) {
             b.engine->captureError = GroupActivationError::engineBusy();
             b.run(capture);
         }},
        {"save",
         [](Bench& b) {
             auto edited = *b.m().draft();
             edited.name = "A edited";
             b.m().draft.set(edited);
             b.store->saveError = PersistenceError::writeFailed("full");
             b.m().saveDraft();
         }},
    };
    auto b2 = group(2, "B");
    // Group B gets a layout of its own, so a capture or save that landed in it by mistake would
    // change something visible.
    b2.layout[DisplayRef::physical("MINE")] = Point{5, 5};
    for (const auto& row : table) {
        Bench b({group(1, "A"), b2});
        row.fail(b);
        ASSERT_TRUE(b.m().alert()) << row.name;
        // With all errors gone, a retry that wrongly repeated the action would succeed and show up
        // in the calls, the saves or the configuration.
        b.engine->activateError.reset();
        b.engine->captureError.reset();
        b.store->saveError.reset();
        // Copies, so that later changes in the store or the engine can't alter what is compared.
        const auto before = b.store->config;
        const int saves = b.store->saves;
        const auto calls = b.engine->calls();

        b.m().selectGroup(uuid(2));
        ASSERT_TRUE(b.run(retry)) << row.name;
        // The alert goes away even though nothing was repeated, because it is about a group that
        // is no longer selected.
        EXPECT_FALSE(b.m().alert()) << row.name;
        EXPECT_EQ(b.engine->calls(), calls) << row.name;
        EXPECT_EQ(b.store->saves, saves) << row.name;
        EXPECT_EQ(b.store->config, before) << row.name;
        EXPECT_EQ(b.m().draft(), b2) << row.name;
    }
}

// A capture whose answer comes after another group was selected is dropped:
// the layout is not that group's.
TEST(EngineActions, ALateCaptureIsDropped) {
    auto b2 = group(2, "B");
    b2.layout[DisplayRef::physical("MINE")] = Point{5, 5};
    Bench b({group(1, "A"), b2});
    const auto before = b.store->config;
    bool ended = false;
    // Called directly and not through the bench's run, so the selection can change between the
    // request and its answer.
    b.m().captureCurrentLayout([&] { ended = true; });  // its answer waits on the main queue
    b.m().selectGroup(uuid(2));
    b.main->drain();
    // Dropping the result must not drop the completion; whoever started the capture still learns
    // that it ended.
    EXPECT_TRUE(ended);
    // The engine was asked while A was selected, so the call itself is expected and only its
    // result is thrown away.
    EXPECT_EQ(b.engine->calls(), std::vector<std::string>{"capture A"});
    EXPECT_EQ(b.store->saves, 0);
    EXPECT_EQ(b.store->config, before);
    EXPECT_EQ(b.m().draft(), b2);
    EXPECT_FALSE(b.m().isDirty());
    EXPECT_FALSE(b.m().alert());
}

// The engine publishes its states and answers on a worker while the editor
// follows the stream: however the two interleave on the main queue, the
// model ends on the engine's present state.
TEST(EngineActions, TheStateEndsAsTheEngineLeftItUnderThreads) {
    // Declared before the bench, so it is destroyed after it: the bench's engine hands its work to
    // this queue.
    norvane::CoreTypes::SerialQueue worker("engine calls");
    Bench b({group(1, "A")}, [&worker](std::function<void()> work) {
        worker.async(std::move(work));
    });
    // Counts up on the worker and on the second thread at once, hence atomic. The wait below
    // compares it with the posts that reached the main queue.
    std::atomic<std::size_t> published{0};
    auto publish = [&](ScriptedEngine& e, const GroupEngineState& s) {
        e.publish(s);
        ++published;
    };
    // One activation publishes five states and finishes idle, although the call itself fails with
    // the error set below.
    b.engine->duringActivate = [&](ScriptedEngine& e, const DisplayGroup& g) {
        publish(e, GroupEngineState::validating(g.id));
        publish(e, GroupEngineState::creating(g.id));
        publish(e, GroupEngineState::rollingBack(g.id));
        publish(e, GroupEngineState::failed(g.id, "no"));
        publish(e, GroupEngineState::idle());
    };
    b.engine->activateError = GroupActivationError::virtualDisplayFailed("no");
    b.m().startObserving();
    std::size_t ownPosts = 0;
    // Many rounds, because each gives the threads another chance to interleave differently.
    for (int round = 0; round < 200; ++round) {
        // Someone else switches meanwhile, on a thread of its own.
        std::thread other([&] {
            publish(*b.engine, GroupEngineState::releasingOld(uuid(9)));
            // Odd rounds end with the other party's group active, even rounds idle. The last state
            // of a round thus differs, depending also on which thread publishes last.
            publish(*b.engine, round % 2 ? GroupEngineState::active(uuid(9))
                                         : GroupEngineState::idle());
        });
        bool ended = false;
        b.m().activateSelected([&] { ended = true; });
        ++ownPosts;  // the action's answer
        // Joined before the wait, so this thread's two states are already in the count and its
        // references to locals of this round are no longer used.
        other.join();
        // Waits for the completion and for every post. Round 0 has five states from the
        // activation, two from the other thread and one answer, so eight posts; after round 1 the
        // total is sixteen.
        ASSERT_TRUE(drainUntil(*b.main, [&] {
            return ended && b.main->foreignPosts() == published + ownPosts;
        })) << round;
        b.main->drain();  // what was posted last
        // Compared with the engine's current state and not with a fixed value, because either
        // thread may have been the last to publish.
        ASSERT_EQ(b.m().engineState(), b.engine->currentState()) << round;
        // The next round starts from rest.
        b.engine->setCurrent(GroupEngineState::idle());
        // The model is reset directly, along with the engine. Neither step goes through publish,
        // so the running count still matches the posts.
        b.m().engineState.set(GroupEngineState::idle());
    }
    b.m().stopObserving();
}
