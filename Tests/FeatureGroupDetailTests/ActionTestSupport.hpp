#pragma once

// Fakes for the editor's engine actions, observation and monitor controls.

#include <atomic>
#include <charconv>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "EditorTestSupport.hpp"
#include "TestSupport/DrainUntil.hpp"

namespace norvane::FeatureGroupDetail::testing {

/// An engine whose answers the test sets. It publishes as the real one
/// does: the present state changes, then every stream hears it, one state at
/// a time. Safe to drive from several threads.
class ScriptedEngine final : public GroupActivating {
public:
    std::optional<GroupActivationError> activateError;
    std::optional<GroupActivationError> deactivateError;
    std::optional<GroupActivationError> captureError;
    /// What a capture makes of the group it is given.
    std::function<DisplayGroup(const DisplayGroup&)> capture = [](const DisplayGroup& g) {
        auto captured = g;
        captured.layout[DisplayRef::physical("LIVE")] = Point{0, 0};
        return captured;
    };
    /// Runs inside activate, on the caller's thread, before its answer.
    std::function<void(ScriptedEngine&, const DisplayGroup&)> duringActivate;
    /// Runs inside every call, before its answer (e.g. to change the state).
    std::function<void()> during;
    Broadcaster<GroupEngineState> states;

    explicit ScriptedEngine(GroupEngineState initial = GroupEngineState::idle())
        : current_(std::move(initial)) {}

    void publish(const GroupEngineState& state) {
        std::lock_guard lock(mutex_);
        current_ = state;
        states.broadcast(state);
    }
    void setCurrent(const GroupEngineState& state) {
        std::lock_guard lock(mutex_);
        current_ = state;
    }
    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    std::vector<DisplayGroup> activated() const {
        std::lock_guard lock(mutex_);
        return activated_;
    }

    Subscription<GroupEngineState> state() override { return states.subscribe(); }
    GroupEngineState currentState() const override {
        std::lock_guard lock(mutex_);
        return current_;
    }
    void activate(const DisplayGroup& group) override {
        record("activate " + group.name, &group);
        if (duringActivate) {
            duringActivate(*this, group);
        }
        answer(activateError);
    }
    void deactivate() override {
        record("deactivate");
        answer(deactivateError);
    }
    DisplayGroup captureCurrent(const DisplayGroup& group) override {
        record("capture " + group.name);
        answer(captureError);
        return capture(group);
    }
    bool panicRestore() override { return true; }
    void refreshProtection(const DisplayGroup&) override {}

private:
    void record(std::string call, const DisplayGroup* group = nullptr) {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
        if (group != nullptr) {
            activated_.push_back(*group);
        }
    }
    void answer(const std::optional<GroupActivationError>& error) {
        if (during) {
            during();
        }
        if (error) {
            throw *error;
        }
    }

    mutable std::mutex mutex_;
    GroupEngineState current_;
    std::vector<std::string> calls_;
    std::vector<DisplayGroup> activated_;
};

/// A monitor-control service over a table of displays; logs every call as
/// "capabilities 1", "read brightness 1", "write contrast 40 1", "gamma 0.3 1".
class RecordingDDC final : public DDCControlling {
public:
    std::map<std::uint32_t, DDCCapabilities> displays;
    std::map<std::pair<std::uint32_t, DDCControl>, std::int64_t> values;
    std::set<DDCControl> failingReads;
    std::optional<DDCError> writeError;

    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    void forget() {
        std::lock_guard lock(mutex_);
        calls_.clear();
    }

    DDCCapabilities capabilities(std::uint32_t id) override {
        log("capabilities " + std::to_string(id));
        const auto it = displays.find(id);
        return it == displays.end() ? DDCCapabilities{} : it->second;
    }
    std::int64_t read(DDCControl control, std::uint32_t id) override {
        log("read " + std::string(caseName(control)) + " " + std::to_string(id));
        if (failingReads.contains(control)) {
            throw DDCError::readFailed(control);
        }
        return values[{id, control}];
    }
    void write(DDCControl control, std::int64_t value, std::uint32_t id) override {
        log("write " + std::string(caseName(control)) + " " + std::to_string(value) + " " +
            std::to_string(id));
        if (writeError) {
            throw *writeError;
        }
        values[{id, control}] = value;
    }
    void setSoftwareBrightness(double level, std::uint32_t id) override {
        // %g's digits in every locale: the view's toolkit sets the C
        // library's from the environment.
        char level6[32];
        const auto end = std::to_chars(level6, level6 + sizeof level6, level,
                                       std::chars_format::general, 6).ptr;
        log("gamma " + std::string(level6, end) + " " + std::to_string(id));
        if (writeError) {
            throw *writeError;
        }
    }

private:
    void log(std::string call) {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
};

/// An executor that holds its work until the test runs it, one piece at a
/// time.
class HeldWork {
public:
    Executor executor() {
        return [this](std::function<void()> work) {
            std::lock_guard lock(mutex_);
            work_.push_back(std::move(work));
        };
    }
    std::size_t pending() const {
        std::lock_guard lock(mutex_);
        return work_.size();
    }
    bool runOne() { return run(false); }
    /// Runs the work handed over last, as a pool of threads may.
    bool runNewest() { return run(true); }

private:
    bool run(bool newest) {
        std::function<void()> next;
        {
            std::lock_guard lock(mutex_);
            if (work_.empty()) {
                return false;
            }
            if (newest) {
                next = std::move(work_.back());
                work_.pop_back();
            } else {
                next = std::move(work_.front());
                work_.pop_front();
            }
        }
        next();
        return true;
    }

    mutable std::mutex mutex_;
    std::deque<std::function<void()>> work_;
};

/// A main queue for tests that also counts what other threads post.
class CountingMainQueue final : public MainQueue {
public:
    /// Counted once queued, so that a drain after the count is seen runs it.
    void post(std::function<void()> work) override {
        const bool foreign = !inner_.isCurrent();
        inner_.post(std::move(work));
        if (foreign) {
            ++foreignPosts_;
        }
    }
    bool isCurrent() const override { return inner_.isCurrent(); }
    std::size_t drain() { return inner_.drain(); }
    std::size_t foreignPosts() const { return foreignPosts_; }

private:
    ManualMainQueue inner_;
    std::atomic<std::size_t> foreignPosts_{0};
};

using norvane::testing::drainUntil;

inline LiveDisplay live(std::uint32_t id) {
    LiveDisplay d;
    d.displayID = id;
    d.ref = DisplayRef::physical("D" + std::to_string(id));
    return d;
}

inline DisplayTopology topologyOf(std::initializer_list<std::uint32_t> ids) {
    DisplayTopology t;
    for (const auto id : ids) {
        t.displays.push_back(live(id));
    }
    return t;
}

/// The editor over the scripted engine, the recording monitor service and a
/// store in memory, on a manual main queue; the executor is inline unless
/// given.
struct Bench {
    std::shared_ptr<FakeStore> store = std::make_shared<FakeStore>();
    std::shared_ptr<ScriptedEngine> engine = std::make_shared<ScriptedEngine>();
    std::shared_ptr<FakeDisplays> displays = std::make_shared<FakeDisplays>();
    std::shared_ptr<RecordingDDC> ddc = std::make_shared<RecordingDDC>();
    std::shared_ptr<CountingMainQueue> main = std::make_shared<CountingMainQueue>();
    int groupsChanged = 0;
    std::shared_ptr<GroupDetailViewModel> model;

    explicit Bench(std::vector<DisplayGroup> groups = {}, Executor executor = inlineExecutor()) {
        store->config.groups = std::move(groups);
        model = GroupDetailViewModel::make({.engine = engine,
                                            .store = store,
                                            .catalog = nullptr,
                                            .ddc = ddc,
                                            .displays = displays,
                                            .screens = nullptr,
                                            .mainQueue = main,
                                            .executor = std::move(executor),
                                            .wallClock = std::make_shared<ManualWallClock>(
                                                Date{1000}),
                                            .onGroupsChanged = [this] { ++groupsChanged; }});
        model->load();
    }
    GroupDetailViewModel& m() { return *model; }
    /// Runs `action` with a completion and drains the main queue; true when
    /// the action ended.
    bool run(const std::function<void(GroupDetailViewModel&, GroupDetailViewModel::Completion)>&
                 action) {
        bool ended = false;
        action(*model, [&ended] { ended = true; });
        main->drain();
        return ended;
    }
};

}  // namespace norvane::FeatureGroupDetail::testing
