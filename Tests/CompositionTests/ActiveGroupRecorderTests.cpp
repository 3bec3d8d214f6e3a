#include <gtest/gtest.h>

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
// is logged, naming the group. Until then, other threads can read which
// record is owed, and why.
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
        EXPECT_EQ(h.recorder.owedRecord()->get(),
                  (ActiveGroupRecorder::OwedRecord{c.owed, failure.description()}));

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
            EXPECT_EQ(h.recorder.owedRecord()->get(), std::nullopt);
            EXPECT_TRUE(capture->messages("app").empty());
        } else {
            EXPECT_TRUE(h.store->saved.empty());
            EXPECT_EQ(capture->messages("app"), std::vector<std::string>{c.logged});
            EXPECT_TRUE(capture->contains("app", LogLevel::error, c.logged));
        }
    }
}

// Another program writes config.json (an editor saving an older buffer, a
// sync tool). Where the file then records another group than the engine is
// in, a capture without a name would refuse until the next switch, so the
// engine's own present state is recorded again; a switch in flight is not.
TEST(ActiveGroupRecorder, AnOutsideRecordThatIsNotTheEnginesIsRecordedAgain) {
    const Uuid C = group(0xC);
    struct Case {
        const char* what;
        std::vector<S> before;
        std::optional<Uuid> outside;
        std::vector<S> after;
        int loads;  // from the outside write on
        std::vector<std::optional<Uuid>> saved;
    };
    const Case cases[] = {
        {"active in A, the file names B", {S::active(A)}, B, {}, 1, {A}},
        {"idle after A, the file names B", {S::active(A), S::idle()}, B, {}, 1, {std::nullopt}},
        {"our own record heard back", {S::active(A)}, A, {S::active(A)}, 0, {}},
        {"idle since the launch: its record is left for the next launch", {}, B, {}, 0, {}},
        {"failed", {S::active(A), S::failed(B, "gone")}, C, {}, 0, {}},
        {"a switch in flight ends where the file points",
         {S::active(A), S::validating(B), S::settling(B)},
         B,
         {S::active(B)},
         0,
         {}},
        {"a switch in flight rolls back: the group it leaves the displays in",
         {S::active(A), S::validating(B)},
         B,
         {S::rollingBack(B), S::active(A)},
         1,
         {A}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RecorderHarness h;
        h.recorder.start();
        h.states(c.before);
        const int loads = h.store->loads;
        h.store->saved.clear();
        DisplayGroup edited;
        edited.id = C;
        edited.name = "from the edit";
        h.store->stored.groups.push_back(edited);

        h.outsideWrite(c.outside);
        h.states(c.after);
        EXPECT_EQ(h.store->loads - loads, c.loads);
        EXPECT_EQ(h.store->saved, c.saved);
        ASSERT_EQ(h.store->stored.groups.size(), 1U) << "the rest of the edit stays";
        EXPECT_EQ(h.store->stored.groups[0].name, "from the edit");
    }
}

// An outside write while a record is owed: the owed record keeps its retry
// (a failed write may itself be heard as a change, and must not become a
// write at each reload) and is logged once; a file that records it already
// settles it.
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
        EXPECT_EQ(h.recorder.owedRecord()->get(), std::nullopt);
    }
    {
        RecorderHarness h(A);
        h.recorder.start();
        h.states({S::active(A)});
        h.store->saveError = failure;
        h.states({S::active(B)});
        h.outsideWrite(B);
        EXPECT_EQ(h.recorder.owedRecord()->get(), std::nullopt);
        h.store->saveError.reset();
        const int loads = h.store->loads;
        h.clock->advance(ActiveGroupRecorder::retryInterval * 3);
        h.mainQueue->drain();
        EXPECT_EQ(h.store->loads, loads) << "nothing owed is tried";
        EXPECT_EQ(h.store->stored.activeGroupID, B);
    }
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
