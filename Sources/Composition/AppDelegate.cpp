/*
 * Passes the application's launch, URL and termination events to the services, and runs URL
 * commands one at a time in the background. URLs go into a shared queue that a single background
 * task drains. beginTurn() is called both when URLs arrive and when the launch sequence ends, so
 * whichever comes last starts that task. Termination closes the queue for good before the services
 * are stopped.
 */
#include "Composition/AppDelegate.hpp"

#include <deque>
#include <mutex>
#include <utility>

#include "CoreTypes/Logging/Log.hpp"

namespace norvane::Composition {

/// The URL commands waiting their turn, shared with the task that runs them.
struct AppDelegate::URLCommands {
    // Guards the queue and the three flags. It is not held while a command runs or a task is
    // handed over.
    std::mutex mutex;
    std::deque<std::string> waiting;
    /// A task of the executor is taking them in turn.
    bool running = false;
    /// The launch sequence has not ended yet: nothing begins.
    bool launching = true;
    /// The app is terminating: nothing more begins.
    bool closed = false;

    /// Hands the waiting commands to a task of `background` unless one takes
    /// them already or they must wait.
    static void beginTurn(const std::shared_ptr<URLCommands>& commands,
                          const Automation::URLCommandRouter& router, const Executor& background) {
        {
            std::lock_guard lock(commands->mutex);
            // The exchange must come last: it is reached only when a task will really be started.
            // Were `running` set while the launch still holds commands back, no later call would
            // start a task.
            if (commands->waiting.empty() || commands->launching || commands->closed ||
                std::exchange(commands->running, true)) {
                return;
            }
        }
        // Called after the lock is released, so an executor that runs the task at once does not
        // block on the mutex. The task shares ownership of the queue and can outlive the delegate.
        background([commands, router] { runInTurn(commands, router); });
    }

    static void runInTurn(const std::shared_ptr<URLCommands>& commands,
                          const Automation::URLCommandRouter& router) {
        for (;;) {
            std::string url;
            {
                std::lock_guard lock(commands->mutex);
                if (commands->waiting.empty() || commands->closed) {
                    // Cleared under the same lock that found the queue empty. A URL added earlier
                    // is still taken by this loop; one added later finds `running` false and
                    // starts a new task.
                    commands->running = false;
                    return;
                }
                url = std::move(commands->waiting.front());
                commands->waiting.pop_front();
            }
            (void)router.handle(url);
        }
    }
};

namespace {

AppDelegate::Hooks hooksOf(const std::shared_ptr<AppServices>& services) {
    // The hooks do not keep the services alive; once those are gone, start and stop do nothing.
    // `services` itself must not be null, since its router is read here.
    const std::weak_ptr<AppServices> root = services;
    return AppDelegate::Hooks{.start =
                                  [root](std::function<void()> launched) {
                                      if (auto s = root.lock()) {
                                          s->start({}, std::move(launched));
                                      }
                                  },
                              .stop =
                                  [root] {
                                      if (auto s = root.lock()) {
                                          s->stop();
                                      }
                                  },
                              .urlRouter = services->urlRouter()};
}

}  // namespace

AppDelegate::AppDelegate(std::shared_ptr<AppServices> services,
                         std::shared_ptr<CoreTypes::MainQueue> mainQueue, Executor background)
    : AppDelegate(hooksOf(services), std::move(mainQueue), std::move(background)) {
    // Moved only now because hooksOf() needs the pointer while the delegated constructor is being
    // called.
    services_ = std::move(services);
}

AppDelegate::AppDelegate(Hooks hooks, std::shared_ptr<CoreTypes::MainQueue> mainQueue,
                         Executor background)
    : hooks_(std::move(hooks)),
      mainQueue_(std::move(mainQueue)),
      background_(std::move(background)),
      urlCommands_(std::make_shared<URLCommands>()) {}

void AppDelegate::applicationDidFinishLaunching() {
    // Captures the queue weakly and not `this`, so a launch that ends after the delegate is gone
    // does nothing.
    auto launched = [weak = std::weak_ptr(urlCommands_), router = hooks_.urlRouter,
                     background = background_] {
        const auto commands = weak.lock();
        if (!commands) {
            return;
        }
        {
            std::lock_guard lock(commands->mutex);
            commands->launching = false;
        }
        URLCommands::beginTurn(commands, router, background);
    };
    mainQueue_->post([start = hooks_.start, launched = std::move(launched)] { start(launched); });
}

void AppDelegate::open(const std::vector<std::string>& urls) {
    {
        std::lock_guard lock(urlCommands_->mutex);
        if (urls.empty() || urlCommands_->closed) {
            return;
        }
        urlCommands_->waiting.insert(urlCommands_->waiting.end(), urls.begin(), urls.end());
    }
    // The running task, if any, takes them in turn.
    URLCommands::beginTurn(urlCommands_, hooks_.urlRouter, background_);
}

void AppDelegate::applicationWillTerminate() {
    if (std::exchange(terminated_, true)) {
        return;
    }
    std::size_t dropped = 0;
    {
        std::lock_guard lock(urlCommands_->mutex);
        // Set in the same locked step that empties the queue, so a running task finds nothing more
        // to take. The count is read before the clearing, and all this precedes stop(), so no
        // further command begins while the services shut down.
        urlCommands_->closed = true;
        dropped = urlCommands_->waiting.size();
        urlCommands_->waiting.clear();
    }
    if (dropped > 0) {
        CoreTypes::Log::app().log("quitting: %ld URL commands not run", static_cast<long>(dropped));
    }
    hooks_.stop();
}

}  // namespace norvane::Composition
