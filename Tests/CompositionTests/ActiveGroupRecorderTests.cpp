#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Composition/Watchers/ActiveGroupRecorder.hpp"
#include "CoreTypes/Logging/CaptureSink.hpp"
#include "CoreTypes/Support/Broadcaster.hpp"
#include "CoreTypesTests/AwaitableMainQueue.hpp"

using namespace norvane::Composition;
using namespace norvane::CoreTypes;

namespace {

Uuid group(std::uint8_t n) {
    Uuid id;
    id.bytes[6] = 0x40;
    id.bytes[8] = 0x80;
    id.bytes[15] = n;
    return id;
}
const Uuid A = group(0xA);
const Uuid B = group(0xB);

/// The configuration in memory: counts loads and keeps every saved active
/// group, with a switchable save failure.
class RecordingStore final : public ConfigStoring {
public:
    ConfigLoadOutcome load() override {
        ++loads;
        return ConfigLoadOutcome{stored};
    }
    void save(const Config& config) override {
        if (saveError) {
            throw *saveError;
        }
        stored = config;
        saved.push_back(config.activeGroupID);
    }

    Config stored;
    int loads = 0;
    std::vector<std::optional<Uuid>> saved;
    std::optional<PersistenceError> saveError;
};

/// An engine that is only its state: a present value and a stream.
class StateEngine final : public GroupActivating {
public:
    Subscription<GroupEngineState> state() override { return states_.subscribe(); }
    [[nodiscard]] GroupEngineState currentState() const override { return present; }
    void activate(const DisplayGroup&) override {}
    void deactivate() override {}
    DisplayGroup captureCurrent(const DisplayGroup& g) override { return g; }
    bool panicRestore() override { return true; }
    void refreshProtection(const DisplayGroup&) override {}

    void publish(const GroupEngineState& state) {
        present = state;
        states_.broadcast(state);
    }

    GroupEngineState present;

private:
    Broadcaster<GroupEngineState> states_;
};

struct RecorderHarness {
    explicit RecorderHarness(std::optional<Uuid> inFile = std::nullopt) {
        store->stored.activeGroupID = inFile;
    }

    /// Publishes the states and runs what reached the main queue.
    void states(const std::vector<GroupEngineState>& states) {
        for (const auto& state : states) {
            engine->publish(state);
        }
        posts += states.size();
        ASSERT_TRUE(mainQueue->waitForPosts(posts));
        mainQueue->drain();
    }

    std::shared_ptr<StateEngine> engine = std::make_shared<StateEngine>();
    std::shared_ptr<RecordingStore> store = std::make_shared<RecordingStore>();
    std::shared_ptr<norvane::testing::AwaitableMainQueue> mainQueue =
        std::make_shared<norvane::testing::AwaitableMainQueue>();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    ActiveGroupRecorder recorder{engine, store, mainQueue, clock};
    std::size_t posts = 0;

    /// Another program writes the file, recording `recorded`, and the
    /// recorder hears of it.
    void outsideWrite(std::optional<Uuid> recorded) {
        store->stored.activeGroupID = recorded;
        recorder.fileRecords(recorded);
    }
    /// Runs the retry due now.
    void retry() {
        clock->advance(ActiveGroupRecorder::retryInterval);
        ASSERT_TRUE(mainQueue->waitForPosts(++posts));
        mainQueue->drain();
    }
};

using S = GroupEngineState;

TEST(ActiveGroupRecorder, WritesWhatTheEngineSettlesOn) {
    struct Case {
        const char* what;
        std::optional<Uuid> inFile;
        std::vector<S> states;
        int loads;
        std::vector<std::optional<Uuid>> saved;
    };
    const Case cases[] = {
        {"the file already holds A; the second active(A) does not even load",
         A,
         {S::active(A), S::active(A)},
         1,
         {}},
        {"active then idle", std::nullopt, {S::active(A), S::idle()}, 2, {A, std::nullopt}},
        {"only the first of active, rolling back and failed writes",
         std::nullopt,
         {S::active(A), S::rollingBack(A), S::failed(A, "gone")},
         1,
         {A}},
        {"idle first removes the group the file names", B, {S::idle()}, 1, {std::nullopt}},
        {"stages of an activation are ignored",
         B,
         {S::validating(A), S::creating(A), S::verifying(A), S::arranging(A), S::settling(A),
          S::releasingOld(A), S::failed(std::nullopt, "no")},
         0,
         {}},
        {"a switch from A to B",
         std::nullopt,
         {S::active(A), S::validating(B), S::active(B)},
         2,
         {A, B}},
    };
    for (const auto& c : cases) {
        RecorderHarness h(c.inFile);
        h.recorder.start();
        h.states(c.states);
        EXPECT_EQ(h.store->loads, c.loads) << c.what;
        EXPECT_EQ(h.store->saved, c.saved) << c.what;
    }
}

TEST(ActiveGroupRecorder, StartRecordsAGroupTheLaunchAlreadyActivated) {
    struct Case {
        S present;
        std::vector<std::optional<Uuid>> saved;
    };
    const Case cases[] = {
        {S::active(A), {A}},
        {S::idle(), {}},
        {S::failed(A, "gone"), {}},
    };
    for (const auto& c : cases) {
        RecorderHarness h(B);
        h.engine->present = c.present;
        h.recorder.start();
        EXPECT_EQ(h.store->saved, c.saved);
        EXPECT_EQ(h.store->loads, c.saved.empty() ? 0 : 1);
    }
}

TEST(ActiveGroupRecorder, RestartFollowsAFreshStreamAndRemembersWhatItWrote) {
    RecorderHarness h(B);
    h.engine->present = S::active(A);
    h.recorder.start();
    ASSERT_EQ(h.store->saved, (std::vector<std::optional<Uuid>>{A}));

    h.recorder.stop();
    h.engine->publish(S::idle());  // unseen: nobody follows
    h.engine->present = S::active(A);
    h.recorder.start();
    h.states({S::active(A)});
    EXPECT_EQ(h.store->loads, 1) << "an unchanged target is not loaded or written again";
    h.states({S::idle()});
    EXPECT_EQ(h.store->saved, (std::vector<std::optional<Uuid>>{A, std::nullopt}));
}

TEST(ActiveGroupRecorder, StopWritesWhatTheQueueHasNotDeliveredYet) {
    {
        // A quit right after a switch: the state's post never runs.
        RecorderHarness h(B);
        h.recorder.start();
        h.engine->publish(S::active(A));
        h.recorder.stop();
        EXPECT_EQ(h.store->saved, (std::vector<std::optional<Uuid>>{A}));
        h.mainQueue->drain();
        EXPECT_EQ(h.store->saved.size(), 1u);
    }
    {
        // Nothing owed: a launch that activated nothing keeps the file's group.
        RecorderHarness h(B);
        h.engine->present = S::idle();
        h.recorder.start();
        h.recorder.stop();
        h.recorder.stop();
        EXPECT_EQ(h.store->loads, 0);
        EXPECT_EQ(h.store->stored.activeGroupID, B);
    }
}

TEST(ActiveGroupRecorder, AFailedSaveIsLoggedAndTriedAgain) {
    RecorderHarness h;
    h.recorder.start();
    const auto failure = PersistenceError::writeFailed("disk full");
    h.store->saveError = failure;
    ScopedLogCapture capture;
    h.states({S::active(A)});
    EXPECT_TRUE(capture->contains("app", LogLevel::error,
                                  "could not record the active group: " + failure.description()));
    EXPECT_TRUE(h.store->saved.empty());

    h.store->saveError.reset();
    h.states({S::active(A)});
    EXPECT_EQ(h.store->loads, 2);
    EXPECT_EQ(h.store->saved, (std::vector<std::optional<Uuid>>{A}));
}

// While config.json is out of reach the switch cannot be recorded; a capture
// without a name goes by the record, so it is owed, and tried again until it
// is written, without another switch to prompt it.
TEST(ActiveGroupRecorder, AnOwedRecordIsTriedAgainUntilItIsWritten) {
    RecorderHarness h(A);
    h.recorder.start();
    h.store->saveError = PersistenceError::writeFailed("config.json could not be read");
    h.states({S::active(B)});
    const auto retry = [&h] {
        h.clock->advance(ActiveGroupRecorder::retryInterval);
        ASSERT_TRUE(h.mainQueue->waitForPosts(++h.posts));
        h.mainQueue->drain();
    };
    retry();
    EXPECT_EQ(h.store->loads, 2);
    EXPECT_TRUE(h.store->saved.empty());

    h.store->saveError.reset();
    retry();
    EXPECT_EQ(h.store->saved, (std::vector<std::optional<Uuid>>{B}));
    // Written: nothing more is tried.
    h.clock->advance(ActiveGroupRecorder::retryInterval * 3);
    h.mainQueue->drain();
    EXPECT_EQ(h.store->loads, 3);
}

// A switch back to the group the file names already, while an earlier switch
// is still owed, leaves the file as it is: the owed record is out of date.
TEST(ActiveGroupRecorder, AnOwedRecordGivesWayToALaterState) {
    RecorderHarness h(A);
    h.recorder.start();
    h.states({S::active(A)});  // known to be in the file
    h.store->saveError = PersistenceError::writeFailed("config.json could not be read");
    ScopedLogCapture capture;
    h.states({S::active(B)});
    h.clock->advance(ActiveGroupRecorder::retryInterval);
    ASSERT_TRUE(h.mainQueue->waitForPosts(++h.posts));
    h.mainQueue->drain();
    EXPECT_EQ(capture->messages("app").size(), 1U) << "logged once, not at each try";

    h.states({S::active(A)});
    h.store->saveError.reset();
    h.clock->advance(ActiveGroupRecorder::retryInterval * 3);
    h.mainQueue->drain();
    EXPECT_TRUE(h.store->saved.empty());
    EXPECT_EQ(h.store->stored.activeGroupID, A);
}

// A record still owed when the app quits is tried once more: the next
// launch restores the group the file names. One that still cannot be written
// is logged, naming the group and why.
TEST(ActiveGroupRecorder, ARecordOwedAtQuitIsTriedOnceMoreElseLoggedByGroup) {
    const auto failure = PersistenceError::writeFailed("config.json could not be read");
    struct Case {
        const char* what;
        S owedState;
        std::optional<Uuid> owed;
        bool writableAtQuit;
        std::string logged;  // empty: no error at quit
    };
    const Case cases[] = {
        {"written at quit", S::active(B), B, true, ""},
        {"a group, still out of reach", S::active(B), B, false,
         "the active group " + B.string() +
             " could not be recorded before quitting; the next launch restores the group "
             "recorded before it: " +
             failure.description()},
        {"no group, still out of reach", S::idle(), std::nullopt, false,
         "that no group is active could not be recorded before quitting; the next launch "
         "restores the group recorded before: " +
             failure.description()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RecorderHarness h(A);
        h.recorder.start();
        h.store->saveError = failure;
        h.states({c.owedState});

        if (c.writableAtQuit) {
            h.store->saveError.reset();
        }
        ScopedLogCapture capture;
        h.recorder.stop();
        EXPECT_EQ(h.store->loads, 2) << "tried once more, not again at each stop";
        h.recorder.stop();
        EXPECT_EQ(h.store->loads, 2);
        if (c.writableAtQuit) {
            EXPECT_EQ(h.store->saved, (std::vector<std::optional<Uuid>>{c.owed}));
            EXPECT_TRUE(capture->messages("app").empty());
        } else {
            EXPECT_TRUE(h.store->saved.empty());
            EXPECT_EQ(capture->messages("app"), std::vector<std::string>{c.logged});
            EXPECT_TRUE(capture->contains("app", LogLevel::error, c.logged));
        }
    }
}

// Another program writes config.json (an editor saving an older buffer, a
// file-sync tool carrying another home's file). What it records is noted and
// never answered with a write: two apps sharing one file would rewrite each
// other's record without end. The engine's next state is checked against it.
TEST(ActiveGroupRecorder, AnOutsideRecordIsNotedAndNeverAnsweredWithAWrite) {
    const Uuid C = group(0xC);
    struct Case {
        const char* what;
        std::vector<S> before;
        std::optional<Uuid> outside;
        std::vector<S> after;
        std::vector<std::optional<Uuid>> saved;  // from the outside write on
    };
    const Case cases[] = {
        {"active in A, the file names B", {S::active(A)}, B, {}, {}},
        {"idle after A, the file names B", {S::active(A), S::idle()}, B, {}, {}},
        {"idle since the launch", {}, B, {}, {}},
        {"a switch in flight", {S::active(A), S::validating(B)}, C, {}, {}},
        {"the next switch is written over it",
         {S::active(A)},
         B,
         {S::validating(C), S::active(C)},
         {C}},
        {"a switch back to A is written: the file no longer names A",
         {S::active(A), S::validating(B)},
         B,
         {S::rollingBack(B), S::active(A)},
         {A}},
        {"a switch to what the file names already writes nothing",
         {S::active(A), S::validating(B)},
         B,
         {S::active(B)},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RecorderHarness h;
        h.recorder.start();
        h.states(c.before);
        h.store->saved.clear();
        const int loads = h.store->loads;

        h.outsideWrite(c.outside);
        h.outsideWrite(c.outside);
        EXPECT_EQ(h.store->loads, loads) << "not even loaded";
        h.clock->advance(ActiveGroupRecorder::retryInterval * 3);
        h.mainQueue->drain();
        h.states(c.after);
        EXPECT_EQ(h.store->saved, c.saved);
    }
}

// An outside write while a record is owed: the owed record keeps its retry
// (the engine's own switch is still to be written, once) and is logged once;
// a file that records it already settles it.
TEST(ActiveGroupRecorder, AnOutsideWriteLeavesAnOwedRecordToItsRetryUnlessItRecordsIt) {
    const auto failure = PersistenceError::writeFailed("config.json could not be read");
    {
        RecorderHarness h(A);
        h.recorder.start();
        h.states({S::active(A)});
        h.store->saveError = failure;
        ScopedLogCapture capture;
        h.states({S::active(B)});
        const int loads = h.store->loads;
        h.outsideWrite(group(0xC));
        h.outsideWrite(group(0xC));
        EXPECT_EQ(h.store->loads, loads) << "not tried at each reload";
        h.retry();
        EXPECT_EQ(h.store->loads, loads + 1);
        EXPECT_EQ(capture->messages("app").size(), 1U) << "logged once";

        h.store->saveError.reset();
        h.retry();
        EXPECT_EQ(h.store->saved, (std::vector<std::optional<Uuid>>{B}));
        h.clock->advance(ActiveGroupRecorder::retryInterval * 3);
        h.mainQueue->drain();
        EXPECT_EQ(h.store->loads, loads + 2) << "written: nothing more is tried";
    }
    {
        RecorderHarness h(A);
        h.recorder.start();
        h.states({S::active(A)});
        h.store->saveError = failure;
        h.states({S::active(B)});
        h.outsideWrite(B);
        h.store->saveError.reset();
        const int loads = h.store->loads;
        h.clock->advance(ActiveGroupRecorder::retryInterval * 3);
        h.mainQueue->drain();
        ScopedLogCapture capture;
        h.recorder.stop();
        EXPECT_EQ(h.store->loads, loads) << "nothing owed is tried, not even at quit";
        EXPECT_TRUE(capture->messages("app").empty());
        EXPECT_EQ(h.store->stored.activeGroupID, B);
    }
}

// A capture without a name writes the record itself, beside the recorder.
// Another program recorded B, which was noted; the capture then records A,
// the group the engine is in, and the engine switches to B before the
// file's change is handed in. Whichever the main queue runs first, the
// engine's state or the word of the app's own write, the file ends naming
// the group the engine is in, with no write where it names it already.
TEST(ActiveGroupRecorder, ARecordTheAppWroteItselfIsCheckedAgainstTheEngine) {
    const Uuid C = group(0xC);
    struct Case {
        const char* what;
        bool notifiedFirst;
        std::vector<S> after;
        std::optional<Uuid> recorded;
        std::vector<std::optional<Uuid>> saved;  // from the capture on
    };
    const Case cases[] = {
        {"a switch to B delivered before the word", false, {S::validating(B), S::active(B)}, B, {B}},
        {"a switch to B delivered after the word", true, {S::validating(B), S::active(B)}, B, {B}},
        {"no switch: the capture's record stands", true, {}, A, {}},
        {"turned off before the word", false, {S::idle()}, std::nullopt, {std::nullopt}},
        {"a switch under way at the word waits for its end", true, {S::validating(C)}, A, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RecorderHarness h;
        h.recorder.start();
        h.states({S::active(A)});
        h.outsideWrite(B);
        const auto notify = h.recorder.appRecordNotifier();
        h.store->stored.activeGroupID = A;  // the capture's write
        h.store->saved.clear();
        if (c.notifiedFirst) {
            notify();
            ASSERT_TRUE(h.mainQueue->waitForPosts(++h.posts));
        }
        for (const auto& state : c.after) {
            h.engine->publish(state);
        }
        h.posts += c.after.size();
        ASSERT_TRUE(h.mainQueue->waitForPosts(h.posts));
        if (!c.notifiedFirst) {
            notify();
            ASSERT_TRUE(h.mainQueue->waitForPosts(++h.posts));
        }
        h.mainQueue->drain();
        EXPECT_EQ(h.store->stored.activeGroupID, c.recorded);
        EXPECT_EQ(h.store->saved, c.saved);
    }
    // Stopped or gone, the recorder takes no word.
    std::function<void()> late;
    std::shared_ptr<norvane::testing::AwaitableMainQueue> queue;
    {
        RecorderHarness h(B);
        h.engine->present = S::active(A);
        h.recorder.start();
        h.store->saved.clear();
        late = h.recorder.appRecordNotifier();
        queue = h.mainQueue;
        h.recorder.stop();
        late();
        queue->drain();
        EXPECT_TRUE(h.store->saved.empty()) << "stopped";
    }
    late();
    queue->drain();  // gone: nothing to reach
}

// A change of the file that could not be read writes nothing, and leaves
// what the file records unknown: the next state is checked against the file
// rather than against what was last written.
TEST(ActiveGroupRecorder, AFileThatCouldNotBeReadIsNotWrittenAndIsCheckedAtTheNextState) {
    RecorderHarness h;
    h.recorder.start();
    h.states({S::active(A)});
    ASSERT_EQ(h.store->saved, (std::vector<std::optional<Uuid>>{A}));
    const int loads = h.store->loads;

    h.store->stored.activeGroupID = B;  // written while it could not be read
    h.recorder.fileUnread();
    EXPECT_EQ(h.store->loads, loads);
    h.states({S::active(A)});
    EXPECT_EQ(h.store->saved, (std::vector<std::optional<Uuid>>{A, A}));
}

}  // namespace
