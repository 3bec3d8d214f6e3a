/*
 * Supplies the engine, the store and the main queue that the menu model's tests run against. The
 * engine records commands and then runs a test's script or a default path, the store keeps a
 * configuration in memory and throws on request, and the queue counts what is posted to it. Two
 * counters tie them together: the engine counts states published to a subscriber, the queue counts
 * posts from other threads, and a test waits for the second to reach the first before it drains.
 */
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "CoreTypes/Protocols/ConfigStoring.hpp"
#include "CoreTypes/Protocols/GroupActivating.hpp"
#include "CoreTypes/Support/Broadcaster.hpp"
#include "CoreTypes/Support/MainQueue.hpp"

namespace norvane::FeatureMenuBar::Testing {

/// An engine whose operations run scripts; `publish` moves its state and
/// tells every subscriber, as the real engine does.
class FakeEngine final : public CoreTypes::GroupActivating {
public:
    using State = CoreTypes::GroupEngineState;

    // Left empty, an activation publishes validating and then active, a deactivation publishes
    // idle, and a capture returns its argument. A script can publish through the engine it is
    // given, and can throw to play a failing command.
    std::function<void(FakeEngine&, const CoreTypes::DisplayGroup&)> onActivate;
    std::function<void(FakeEngine&)> onDeactivate;
    std::function<CoreTypes::DisplayGroup(const CoreTypes::DisplayGroup&)> onCapture;

    std::vector<CoreTypes::DisplayGroup> activated;
    std::vector<CoreTypes::DisplayGroup> captured;
    int deactivations = 0;

    void publish(const State& state) {
        {
            // The lock is released before the broadcast, so a subscriber that calls currentState()
            // in response does not meet a mutex still held here.
            std::lock_guard lock(mutex_);
            current_ = state;
        }
        // A state without a subscriber leads to no post, and counting it would leave a waiting
        // test short by one until its time ran out. The count goes up before the broadcast, so it
        // does not lag behind the post it predicts.
        if (states_.subscriberCount() > 0) {
            ++published_;
        }
        states_.broadcast(state);
    }
    /// Publishes each state in turn.
    void publish(std::initializer_list<State> states) {
        for (const auto& s : states) {
            publish(s);
        }
    }
    // Changes what currentState() returns without telling subscribers, for tests in which the
    // model has to ask for the state itself.
    void setCurrent(const State& state) {
        std::lock_guard lock(mutex_);
        current_ = state;
    }
    [[nodiscard]] std::size_t published() const { return published_; }

    CoreTypes::Subscription<State> state() override { return states_.subscribe(); }
    [[nodiscard]] State currentState() const override {
        std::lock_guard lock(mutex_);
        return current_;
    }
    void activate(const CoreTypes::DisplayGroup& group) override {
        activated.push_back(group);
        if (onActivate) {
            onActivate(*this, group);
        } else {
            publish({State::validating(group.id), State::active(group.id)});
        }
    }
    void deactivate() override {
        ++deactivations;
        if (onDeactivate) {
            onDeactivate(*this);
        } else {
            publish(State::idle());
        }
    }
    CoreTypes::DisplayGroup captureCurrent(const CoreTypes::DisplayGroup& group) override {
        captured.push_back(group);
        return onCapture ? onCapture(group) : group;
    }
    bool panicRestore() override { return true; }
    void refreshProtection(const CoreTypes::DisplayGroup&) override {}

private:
    mutable std::mutex mutex_;
    State current_{};
    std::atomic<std::size_t> published_{0};
    CoreTypes::Broadcaster<State> states_;
};

class FakeStore final : public CoreTypes::ConfigStoring {
public:
    CoreTypes::Config stored{};
    // While set, each load throws it; a test must reset it to make loading work again.
    std::optional<CoreTypes::PersistenceError> loadError;
    std::optional<CoreTypes::PersistenceError> saveError;
    int saves = 0;

    CoreTypes::ConfigLoadOutcome load() override {
        if (loadError) {
            throw *loadError;
        }
        return {stored, std::nullopt, false};
    }
    void save(const CoreTypes::Config& config) override {
        // Counted before the throw, so this is the number of attempts; a failed save leaves
        // `stored` as it was.
        ++saves;
        if (saveError) {
            throw *saveError;
        }
        stored = config;
    }
};

/// A manual main queue that tells work posted from other threads (the state
/// observer's) apart from work posted on the main thread.
class CountingMainQueue final : public CoreTypes::MainQueue {
public:
    void post(std::function<void()> work) override {
        const bool foreign = !queue_.isCurrent();
        // Counted once queued, so a count seen is work that drain() finds.
        queue_.post(std::move(work));
        if (foreign) {
            ++foreignPosts_;
        }
        ++posts_;
    }
    [[nodiscard]] bool isCurrent() const override { return queue_.isCurrent(); }
    std::size_t drain() { return queue_.drain(); }
    [[nodiscard]] std::size_t foreignPosts() const { return foreignPosts_; }
    [[nodiscard]] std::size_t posts() const { return posts_; }

    /// Waits (in real time, bounded) until `n` posts came from other threads.
    bool waitForForeignPosts(std::size_t n) const {
        // Real time is needed because the posting thread does not follow a manual clock. `n` is a
        // total since the queue was made, not a number of new posts, and the bound turns a lost
        // post into a false result instead of a hang.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (foreignPosts_ < n) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::yield();
        }
        return true;
    }

private:
    CoreTypes::ManualMainQueue queue_;
    std::atomic<std::size_t> foreignPosts_{0};
    std::atomic<std::size_t> posts_{0};
};

}  // namespace norvane::FeatureMenuBar::Testing
