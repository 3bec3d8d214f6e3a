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
        /// Runs the start; called once, on the main thread.
        std::function<void()> start;
        /// Stops the services; called at most once.
        std::function<void()> stop;
        Automation::URLCommandRouter urlRouter;
    };

    /// Over the composition root: its start, its stop and its URL router.
    AppDelegate(std::shared_ptr<AppServices> services,
                std::shared_ptr<CoreTypes::MainQueue> mainQueue, Executor background);
    /// `background` runs the URL tasks, several at once.
    AppDelegate(Hooks hooks, std::shared_ptr<CoreTypes::MainQueue> mainQueue, Executor background);

    /// Posts the start to the main queue and returns at once.
    void applicationDidFinishLaunching();
    /// One background task per URL, in the order given; each reply is dropped (a
    /// rejected URL is logged by the router). No URL waits for another or
    /// for the start.
    void open(const std::vector<std::string>& urls);
    /// Closing the last window never quits the menu-bar app.
    [[nodiscard]] static bool applicationShouldTerminateAfterLastWindowClosed() { return false; }
    /// Stops the services, once however often termination is reported.
    void applicationWillTerminate();

    [[nodiscard]] const std::shared_ptr<AppServices>& services() const { return services_; }

private:
    std::shared_ptr<AppServices> services_;
    Hooks hooks_;
    std::shared_ptr<CoreTypes::MainQueue> mainQueue_;
    Executor background_;
    bool terminated_ = false;
};

}  // namespace norvane::Composition
