#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Automation/URLCommands/URLCommand.hpp"
#include "Composition/AppServices.hpp"
#include "CoreTypes/Support/MainQueue.hpp"
#include "Composition/MainThreadSteps.hpp"

namespace norvane::Composition {

/// What the application object tells the app: launching finished, URLs to
/// open, the last window closed, termination. Owns the composition root for
/// the life of the process. Main thread only.
class AppDelegate {
public:
    struct Hooks {
        /// Runs the start; called once, on the main thread. Calls `launched`
        /// on the main thread once the launch sequence has ended, the
        /// activation of its launch group with it (whether it succeeded,
        /// failed or had no group to activate).
        std::function<void(std::function<void()> launched)> start;
        /// Stops the services; called at most once.
        std::function<void()> stop;
        Automation::URLCommandRouter urlRouter;
    };

    /// Over the composition root: its start, its stop and its URL router.
    AppDelegate(std::shared_ptr<AppServices> services,
                std::shared_ptr<CoreTypes::MainQueue> mainQueue, Executor background);
    /// `background` runs the URL commands (one task of it at a time takes
    /// them in turn); never the main thread.
    AppDelegate(Hooks hooks, std::shared_ptr<CoreTypes::MainQueue> mainQueue, Executor background);

    /// Posts the start to the main queue and returns at once. URL commands
    /// begin once the start's launch sequence has ended.
    void applicationDidFinishLaunching();
    /// Queues the URLs' commands and returns at once. They run through
    /// `background` one after another, each once the one before has ended,
    /// in the order they came: a call's URLs in their order, a later call's
    /// after them. Whoever writes two URLs in a row means them to happen in
    /// that order, and a switch started while another runs would be refused.
    /// The first waits until the launch sequence has ended: whoever names a
    /// group at launch means that group, not the one the launch restores,
    /// and a switch started while the launch's runs would be refused too.
    /// Each reply is dropped (a rejected URL is logged by the router).
    void open(const std::vector<std::string>& urls);
    /// Closing the last window never quits the menu-bar app.
    [[nodiscard]] static bool applicationShouldTerminateAfterLastWindowClosed() { return false; }
    /// Stops the services, once however often termination is reported. URL
    /// commands not yet begun (those waiting for the launch too) are
    /// dropped, with a log line; one that runs ends on its own.
    void applicationWillTerminate();

    [[nodiscard]] const std::shared_ptr<AppServices>& services() const { return services_; }

private:
    struct URLCommands;

    std::shared_ptr<AppServices> services_;
    Hooks hooks_;
    std::shared_ptr<CoreTypes::MainQueue> mainQueue_;
    Executor background_;
    std::shared_ptr<URLCommands> urlCommands_;
    bool terminated_ = false;
};

}  // namespace norvane::Composition
