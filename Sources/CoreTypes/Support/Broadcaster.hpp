#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "CoreTypes/Support/Channel.hpp"

namespace norvane::CoreTypes {

template <class T>
class Broadcaster;

/// One subscriber's stream. Destroying it unsubscribes and closes the channel.
/// Owned by one thread at a time: to stop a receive blocked on another thread,
/// use its stop token rather than destroying the subscription under it.
template <class T>
class Subscription {
public:
    Subscription() = default;
    Subscription(Subscription&&) noexcept = default;
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            reset();
            state_ = std::move(other.state_);
            channel_ = std::move(other.channel_);
            id_ = other.id_;
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { reset(); }

    [[nodiscard]] Channel<T>& channel() { return *channel_; }
    std::optional<T> receive(std::stop_token stop = {}) {
        return channel_->receive(std::move(stop));
    }
    std::optional<T> receiveFor(std::chrono::milliseconds t) { return channel_->receiveFor(t); }
    std::optional<T> receiveUntil(Clock& clock, Clock::Instant deadline,
                                  std::stop_token stop = {}) {
        return channel_->receiveUntil(clock, deadline, std::move(stop));
    }
    std::optional<T> receiveFor(Clock& clock, Duration timeout, std::stop_token stop = {}) {
        return channel_->receiveFor(clock, timeout, std::move(stop));
    }
    std::optional<T> tryReceive() { return channel_->tryReceive(); }
    [[nodiscard]] explicit operator bool() const { return channel_ != nullptr; }

    /// Unsubscribes now.
    void reset() {
        if (auto state = state_.lock()) {
            state->remove(id_);
        }
        state_.reset();
        if (channel_) {
            channel_->close();
        }
        channel_.reset();
    }

private:
    friend class Broadcaster<T>;
    Subscription(std::weak_ptr<typename Broadcaster<T>::State> state,
                 std::shared_ptr<Channel<T>> ch, std::uint64_t id)
        : state_(std::move(state)), channel_(std::move(ch)), id_(id) {}

    std::weak_ptr<typename Broadcaster<T>::State> state_;
    std::shared_ptr<Channel<T>> channel_;
    std::uint64_t id_ = 0;
};

/// Fans values out to every live subscriber, each on its own unbounded
/// channel. No replay: a subscriber sees only what is broadcast after it
/// subscribed. The lock is never held while delivering, so a subscriber may
/// subscribe, unsubscribe or broadcast in reaction to a value. Each subscriber
/// sees one thread's broadcasts in the order they were made.
template <class T>
class Broadcaster {
public:
    Broadcaster() : state_(std::make_shared<State>()) {}
    ~Broadcaster() { finish(); }
    Broadcaster(const Broadcaster&) = delete;
    Broadcaster& operator=(const Broadcaster&) = delete;

    Subscription<T> subscribe() {
        auto ch = std::make_shared<Channel<T>>();
        std::lock_guard lock(state_->mutex);
        if (state_->finished) {
            ch->close();
            return Subscription<T>(state_, ch, 0);
        }
        const auto id = ++state_->nextID;
        state_->channels.emplace(id, ch);
        return Subscription<T>(state_, ch, id);
    }

    void broadcast(const T& value) {
        std::vector<std::shared_ptr<Channel<T>>> targets;
        {
            std::lock_guard lock(state_->mutex);
            targets.reserve(state_->channels.size());
            for (auto& [id, ch] : state_->channels) {
                targets.push_back(ch);
            }
        }
        for (auto& ch : targets) {
            ch->send(value);
        }
    }

    /// Closes every subscriber's channel; later subscribers get a closed one.
    void finish() {
        std::map<std::uint64_t, std::shared_ptr<Channel<T>>> channels;
        {
            std::lock_guard lock(state_->mutex);
            state_->finished = true;
            channels.swap(state_->channels);
        }
        for (auto& [id, ch] : channels) {
            ch->close();
        }
    }

    [[nodiscard]] std::size_t subscriberCount() const {
        std::lock_guard lock(state_->mutex);
        return state_->channels.size();
    }

private:
    friend class Subscription<T>;
    struct State {
        std::mutex mutex;
        std::map<std::uint64_t, std::shared_ptr<Channel<T>>> channels;
        std::uint64_t nextID = 0;
        bool finished = false;

        void remove(std::uint64_t id) {
            std::lock_guard lock(mutex);
            channels.erase(id);
        }
    };
    std::shared_ptr<State> state_;
};

}  // namespace norvane::CoreTypes
