#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Composition/AppDelegate.hpp"
#include "CoreTypes/Logging/CaptureSink.hpp"

namespace norvane::Composition {
namespace {

using namespace norvane::CoreTypes;

/// Records the URL commands it gets; the first one waits until released.
class BlockingHandler final : public Automation::CLICommandHandling {
public:
    CLIReply handle(const CLIRequest& request) override {
        std::unique_lock lock(mutex_);
        requests.push_back(request);
        changed_.notify_all();
        if (requests.size() == 1) {
            changed_.wait_for(lock, std::chrono::seconds(10), [&] { return released_; });
        }
        return CLIReply::ok("fine");
    }
    bool waitForRequests(std::size_t n) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10),
                                 [&] { return requests.size() >= n; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

    std::vector<CLIRequest> requests;

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool released_ = false;
};

struct DelegateHarness {
    DelegateHarness()
        : delegate(AppDelegate::Hooks{.start = [this] { log.push_back("start"); },
                                      .stop = [this] { log.push_back("stop"); },
                                      .urlRouter = Automation::URLCommandRouter(handler)},
                   mainQueue, [this](std::function<void()> task) {
                       tasks.push_back(std::move(task));
                   }) {}

    std::shared_ptr<BlockingHandler> handler = std::make_shared<BlockingHandler>();
    std::shared_ptr<ManualMainQueue> mainQueue = std::make_shared<ManualMainQueue>();
    std::vector<std::function<void()>> tasks;
    std::vector<std::string> log;
    AppDelegate delegate;
};

TEST(AppDelegate, TheStartIsPostedAndTerminationStopsOnce) {
    DelegateHarness h;

    h.delegate.applicationDidFinishLaunching();
    EXPECT_TRUE(h.log.empty());
    h.mainQueue->drain();
    h.delegate.applicationWillTerminate();
    h.delegate.applicationWillTerminate();

    EXPECT_EQ(h.log, (std::vector<std::string>{"start", "stop"}));
    EXPECT_FALSE(AppDelegate::applicationShouldTerminateAfterLastWindowClosed());
}

TEST(AppDelegate, EachURLIsItsOwnTaskInOrderAndNoneWaitsForAnother) {
    DelegateHarness h;

    h.delegate.open({"norvane://activate?group=A", "norvane://deactivate"});

    ASSERT_EQ(h.tasks.size(), 2U);
    std::thread first(h.tasks[0]);
    ASSERT_TRUE(h.handler->waitForRequests(1));
    h.tasks[1]();  // returns while the first still waits
    EXPECT_EQ(h.handler->requests.size(), 2U);
    h.handler->release();
    first.join();
    EXPECT_TRUE(h.handler->requests[0].is<CLIRequest::Activate>());
    EXPECT_TRUE(h.handler->requests[1].is<CLIRequest::Deactivate>());
}

TEST(AppDelegate, AMalformedURLLeavesOnlyTheRoutersLine) {
    DelegateHarness h;
    ScopedLogCapture capture;

    h.delegate.open({"norvane://nonsense"});
    h.tasks.front()();

    EXPECT_TRUE(h.handler->requests.empty());
    EXPECT_EQ(capture->lines().size(), 1U);
    EXPECT_TRUE(h.log.empty());
}

}  // namespace
}  // namespace norvane::Composition
