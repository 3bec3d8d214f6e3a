#pragma once

#include <functional>
#include <memory>
#include <stop_token>
#include <thread>
#include <utility>

#include "CoreTypes/Support/Broadcaster.hpp"
#include "CoreTypes/Support/MainQueue.hpp"

namespace norvane::CoreTypes {

/// Follows a stream on a thread of its own and posts each element to the main
/// queue, in order, one post per element. The handler runs on the main thread.
/// Stop or destroy the follower on the main thread: afterwards no handler
/// runs, even for elements already posted, so a handler may capture its owner
/// by reference as long as the owner stops the follower first.
///
/// Subscribe before starting work that publishes, then hand the subscription
/// over: nothing published in between is lost.
template <class T>
class MainQueueFollower {
public:
    using Handler = std::function<void(const T&)>;

    MainQueueFollower() = default;
    MainQueueFollower(Subscription<T> subscription, std::shared_ptr<MainQueue> mainQueue,
                      Handler handler)
        : live_(std::make_shared<Live>()) {
        live_->handler = std::move(handler);
        thread_ = std::jthread([subscription = std::move(subscription), queue = std::move(mainQueue),
                                live = live_](std::stop_token stop) mutable {
            while (auto element = subscription.receive(stop)) {
                queue->post([live, value = std::move(*element)] {
                    if (auto handler = live->current()) {
                        handler(value);
                    }
                });
            }
        });
    }
    MainQueueFollower(MainQueueFollower&&) noexcept = default;
    MainQueueFollower& operator=(MainQueueFollower&& other) noexcept {
        if (this != &other) {
            stop();
            live_ = std::move(other.live_);
            thread_ = std::move(other.thread_);
        }
        return *this;
    }
    ~MainQueueFollower() { stop(); }

    /// Ends the thread and drops elements already posted but not yet handled.
    void stop() {
        if (live_) {
            live_->cancel();
        }
        if (thread_.joinable()) {
            thread_.request_stop();
            thread_.join();
        }
        live_.reset();
    }

    [[nodiscard]] bool isRunning() const { return live_ != nullptr; }

private:
    struct Live {
        std::mutex mutex;
        Handler handler;
        void cancel() {
            std::lock_guard lock(mutex);
            handler = nullptr;
        }
        Handler current() {
            std::lock_guard lock(mutex);
            return handler;
        }
    };

    std::shared_ptr<Live> live_;
    std::jthread thread_;
};

}  // namespace norvane::CoreTypes
