/*
 * Drives the application delegate through launch, URL commands and termination, with each
 * asynchronous step run by hand. The start is posted to the main queue and is given a callback
 * that ends the launch sequence; URLs opened before that call wait. From then on a single task at
 * a time takes the waiting URLs in order, and termination drops those not yet begun. The tests
 * look at the handler's begin and end events, the number of tasks handed to the executor and the
 * log.
 */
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
#include "CoreTypes/Support/Executor.hpp"
#include "CoreTypes/Support/TaskPool.hpp"

namespace norvane::Composition {
namespace {

using namespace norvane::CoreTypes;

/// Records each command as it begins and ends; `during` runs inside the
/// next one.
class RecordingHandler final : public Automation::CLICommandHandling {
public:
    CLIReply handle(const CLIRequest& request) override {
        const auto* activate = request.as<CLIRequest::Activate>();
        // Anything that is not an activation is recorded as "deactivate", the only other command
        // these tests send.
        const std::string name = activate != nullptr ? activate->group : "deactivate";
        std::function<void()> inside;
        {
            std::lock_guard lock(mutex_);
            events.push_back("begin " + name);
            // Taking the hook out while the mutex is held makes it run for one command only.
            inside = std::exchange(during, nullptr);
            overlapped = overlapped || ++running_ > 1;
        }
        if (inside) {
            // Called without the mutex, since the hook goes back into the delegate. A command
            // handled on this thread from within it would otherwise lock the same mutex twice.
            inside();
        }
        std::lock_guard lock(mutex_);
        --running_;
        events.push_back("end " + name);
        return CLIReply::ok("fine");
    }

    // The tests read this without the mutex, so they do so only when no command is running.
    std::vector<std::string> events;
    std::function<void()> during;
    /// Two commands ran at once.
    bool overlapped = false;

private:
    std::mutex mutex_;
    int running_ = 0;
};

struct DelegateHarness {
    // The hooks and the executor capture `this`, so a harness has to stay where it was made.
    DelegateHarness()
        : delegate(AppDelegate::Hooks{.start =
                                          [this](std::function<void()> ended) {
                                              log.push_back("start");
                                              launched = std::move(ended);
                                          },
                                      .stop = [this] { log.push_back("stop"); },
                                      .urlRouter = Automation::URLCommandRouter(handler)},
                   mainQueue,
                   [this](std::function<void()> task) { tasks.push_back(std::move(task)); }) {}

    /// Runs the start and ends its launch sequence.
    void launch() {
        // The drain has to come before `launched` is called: until the start hook has run,
        // `launched` is empty and calling it would throw.
        delegate.applicationDidFinishLaunching();
        mainQueue->drain();
        launched();
    }

    std::shared_ptr<RecordingHandler> handler = std::make_shared<RecordingHandler>();
    std::shared_ptr<ManualMainQueue> mainQueue = std::make_shared<ManualMainQueue>();
    std::vector<std::function<void()>> tasks;
    std::vector<std::string> log;
    /// What the start was given to call once the launch sequence has ended.
    std::function<void()> launched;
    // Declared last because its constructor uses the handler and the main queue above, which also
    // outlive it this way.
    AppDelegate delegate;
};

TEST(AppDelegate, TheStartIsPostedAndTerminationStopsOnce) {
    DelegateHarness h;

    h.delegate.applicationDidFinishLaunching();
    // The callback itself starts nothing; "start" appears only once the main queue runs.
    EXPECT_TRUE(h.log.empty());
    h.mainQueue->drain();
    h.delegate.applicationWillTerminate();
    h.delegate.applicationWillTerminate();

    EXPECT_EQ(h.log, (std::vector<std::string>{"start", "stop"}));
    EXPECT_FALSE(AppDelegate::applicationShouldTerminateAfterLastWindowClosed());
}

TEST(AppDelegate, URLCommandsRunOneAfterAnotherInTheOrderTheyCame) {
    DelegateHarness h;
    h.launch();

    h.delegate.open({"norvane://activate?group=Work", "norvane://activate?group=Home"});
    // A later launch's URL, which comes while the first command runs, waits
    // for both of the first launch's.
    h.handler->during = [&] { h.delegate.open({"norvane://deactivate"}); };
    // Two URLs, yet one task: the first URL starts it and the second only joins the line.
    ASSERT_EQ(h.tasks.size(), 1U);
    h.tasks[0]();
    EXPECT_EQ(h.tasks.size(), 1U) << "one task takes them in turn";
    EXPECT_EQ(h.handler->events,
              (std::vector<std::string>{"begin Work", "end Work", "begin Home", "end Home",
                                        "begin deactivate", "end deactivate"}));

    // Once none waits, the next URL starts a task of its own.
    h.delegate.open({"norvane://activate?group=Play"});
    ASSERT_EQ(h.tasks.size(), 2U);
    h.tasks[1]();
    EXPECT_EQ(h.handler->events.back(), "end Play");

    // On a pool of several threads too.
    auto handler = std::make_shared<RecordingHandler>();
    // Four threads could run four commands at once, so a task for each URL would show up as
    // overlapping or reordered events.
    CoreTypes::TaskPool pool(4);
    AppDelegate pooled(
        AppDelegate::Hooks{.start = [](const std::function<void()>& launched) { launched(); },
                           .stop = [] {},
                           .urlRouter = Automation::URLCommandRouter(handler)},
        h.mainQueue, CoreTypes::poolExecutor(pool));
    pooled.applicationDidFinishLaunching();
    h.mainQueue->drain();
    std::vector<std::string> expected;
    // Depending on timing, a URL either finds a task still at work or comes after the last one
    // ended and starts another. The order has to hold in both cases.
    for (int i = 0; i < 20; ++i) {
        const std::string group = "G" + std::to_string(i);
        pooled.open({"norvane://activate?group=" + group});
        expected.insert(expected.end(), {"begin " + group, "end " + group});
    }
    // Once the pool is idle, `events` and `overlapped` can be read without the handler's mutex.
    pool.waitIdle();
    EXPECT_EQ(handler->events, expected);
    EXPECT_FALSE(handler->overlapped);
}

TEST(AppDelegate, URLCommandsWaitUntilTheLaunchSequenceHasEnded) {
    DelegateHarness h;

    // Before the start, and while its launch sequence runs.
    h.delegate.open({"norvane://activate?group=Work"});
    h.delegate.applicationDidFinishLaunching();
    h.mainQueue->drain();
    h.delegate.open({"norvane://activate?group=Home"});
    EXPECT_TRUE(h.tasks.empty());

    h.launched();
    // Both waiting URLs go into one task, and the one opened before the start keeps its place in
    // front.
    ASSERT_EQ(h.tasks.size(), 1U);
    h.tasks[0]();
    EXPECT_EQ(h.handler->events,
              (std::vector<std::string>{"begin Work", "end Work", "begin Home", "end Home"}));
    // Afterwards a URL begins at once.
    h.delegate.open({"norvane://deactivate"});
    EXPECT_EQ(h.tasks.size(), 2U);
}

TEST(AppDelegate, TerminationDropsTheURLCommandsNotYetBegun) {
    DelegateHarness h;
    h.launch();
    ScopedLogCapture capture;

    h.delegate.open(
        {"norvane://activate?group=Work", "norvane://activate?group=Home", "norvane://deactivate"});
    // Termination comes in the middle of "Work", which still runs to its end. Of three URLs one
    // has begun, so the log counts 2 as not run.
    h.handler->during = [&] { h.delegate.applicationWillTerminate(); };
    h.tasks[0]();
    // A URL that comes after termination gets no task and is not counted: the line still says 2.
    h.delegate.open({"norvane://activate?group=Late"});

    EXPECT_EQ(h.handler->events, (std::vector<std::string>{"begin Work", "end Work"}));
    EXPECT_EQ(h.tasks.size(), 1U);
    EXPECT_EQ(h.log, (std::vector<std::string>{"start", "stop"}));
    EXPECT_EQ(capture->messages("app"),
              std::vector<std::string>{"quitting: 2 URL commands not run"});

    // Those that wait for the launch sequence when the app quits.
    DelegateHarness early;
    early.delegate.applicationDidFinishLaunching();
    early.mainQueue->drain();
    early.delegate.open({"norvane://activate?group=Work", "norvane://deactivate"});
    early.delegate.applicationWillTerminate();
    // The launch sequence may end after the app has quit; that must not bring the dropped URLs
    // back.
    early.launched();
    EXPECT_TRUE(early.tasks.empty());
    // The capture from the first half is still open, so the second harness adds its line to the
    // first one's.
    EXPECT_EQ(capture->messages("app"),
              (std::vector<std::string>{"quitting: 2 URL commands not run",
                                        "quitting: 2 URL commands not run"}));
}

TEST(AppDelegate, AMalformedURLLeavesOnlyTheRoutersLine) {
    DelegateHarness h;
    h.launch();
    ScopedLogCapture capture;

    h.delegate.open({"norvane://nonsense"});
    // Even a malformed URL is given a task; running it logs the one line expected below and never
    // reaches the handler.
    h.tasks.front()();

    EXPECT_TRUE(h.handler->events.empty());
    EXPECT_EQ(capture->lines().size(), 1U);
    EXPECT_EQ(h.log, std::vector<std::string>{"start"});
}

}  // namespace
}  // namespace norvane::Composition
