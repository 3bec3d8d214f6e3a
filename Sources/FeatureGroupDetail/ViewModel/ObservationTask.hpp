#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "CoreTypes/Support/Broadcaster.hpp"
#include "CoreTypes/Support/MainQueue.hpp"
#include "CoreTypes/Support/MainQueueFollower.hpp"

namespace norvane::FeatureGroupDetail {

/// A long-lived follower of one stream, run by the editor while it is shown.
/// Cancel it, or destroy it, on the main thread.
class ObservationTask {
public:
    virtual ~ObservationTask() = default;
    /// Ends the task; elements already posted are not handled.
    virtual void cancel() = 0;
    [[nodiscard]] virtual bool isRunning() const = 0;

    /// Hands each element of `subscription` to `handler` on the main queue.
    /// `onCancel` runs once when the task is cancelled or destroyed.
    template <class T>
    static std::unique_ptr<ObservationTask> following(
        CoreTypes::Subscription<T> subscription, std::shared_ptr<CoreTypes::MainQueue> mainQueue,
        std::function<void(const T&)> handler, std::function<void()> onCancel = nullptr);
};

namespace detail {

template <class T>
class FollowingTask final : public ObservationTask {
public:
    FollowingTask(CoreTypes::Subscription<T> subscription,
                  std::shared_ptr<CoreTypes::MainQueue> mainQueue,
                  std::function<void(const T&)> handler, std::function<void()> onCancel)
        : follower_(std::move(subscription), std::move(mainQueue), std::move(handler)),
          onCancel_(std::move(onCancel)) {}
    ~FollowingTask() override { cancel(); }

    void cancel() override {
        follower_.stop();
        if (auto onCancel = std::exchange(onCancel_, nullptr)) {
            onCancel();
        }
    }
    [[nodiscard]] bool isRunning() const override { return follower_.isRunning(); }

private:
    CoreTypes::MainQueueFollower<T> follower_;
    std::function<void()> onCancel_;
};

}  // namespace detail

template <class T>
std::unique_ptr<ObservationTask> ObservationTask::following(
    CoreTypes::Subscription<T> subscription, std::shared_ptr<CoreTypes::MainQueue> mainQueue,
    std::function<void(const T&)> handler, std::function<void()> onCancel) {
    return std::make_unique<detail::FollowingTask<T>>(
        std::move(subscription), std::move(mainQueue), std::move(handler), std::move(onCancel));
}

}  // namespace norvane::FeatureGroupDetail
