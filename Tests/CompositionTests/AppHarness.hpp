/*
 * Lets a test build, start and question the app while deciding itself when the main queue runs.
 * `build` assembles the services from an environment and a user interface made of the harness's
 * own members, `start` runs the launch to its end, and `ask` talks to the running app through its
 * socket. Since work passes back and forth between the pool and the main queue, the waiting
 * helpers run both in turn. The fakes record what they are asked to do, and the tests read the
 * results from them, from `events` or from the stored configuration.
 */
#pragma once

// The whole service graph on the default simulated machine, with a temporary
// home folder, an auto-advancing manual clock, a main queue the test runs and
// recording stand-ins for the user interface.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Automation/Socket/SocketTransport.hpp"
#include "Composition/AppServices.hpp"
#include "CoreTypes/AppIdentity.hpp"
#include "CoreTypes/Support/Clock.hpp"
#include "CoreTypes/Support/MainQueue.hpp"
#include "CoreTypes/Support/TaskPool.hpp"
#include "CoreTypesTests/TempFolder.hpp"
#include "Persistence/ConfigStore.hpp"
#include "Platform/Machine/SimulatedMachine.hpp"
#include "TestSupport/SocketClient.hpp"

namespace norvane::Composition::testing {

using namespace norvane::CoreTypes;
using norvane::testing::ScopedEnv;
using norvane::testing::shortPath;
using norvane::testing::TempFolder;

/// A manual main queue whose test thread can wait for the next post.
class WaitableMainQueue final : public MainQueue {
public:
    void post(std::function<void()> work) override {
        queue_.post(std::move(work));
        // Counted only after the work is in the queue, so a thread woken by the count finds
        // something to drain. The other way round it could drain an empty queue.
        std::lock_guard lock(mutex_);
        ++posted_;
        posts_.notify_all();
    }
    [[nodiscard]] bool isCurrent() const override { return queue_.isCurrent(); }
    std::size_t drain() { return queue_.drain(); }
    /// Waits until something is posted after `seen` posts, or until `until`.
    void waitBeyond(std::size_t seen, std::chrono::steady_clock::time_point until) {
        std::unique_lock lock(mutex_);
        // The condition is checked before any sleep, so a post made between the caller's reading
        // of `posted` and this call returns at once.
        posts_.wait_until(lock, until, [&] { return posted_ > seen; });
    }
    std::size_t posted() {
        std::lock_guard lock(mutex_);
        return posted_;
    }

private:
    ManualMainQueue queue_;
    std::mutex mutex_;
    std::condition_variable posts_;
    std::size_t posted_ = 0;
};

class FakeWindows final : public WindowPresenting {
public:
    void show(Identifier id, const LocalizableText&, Size, bool, RootWidgetFactory) override {
        shown.push_back(std::string(rawValue(id)));
    }
    void showSettings(RootWidgetFactory content) override {
        shown.push_back("settings");
        // The factory is kept and not called, so showing settings builds no widget.
        settingsContent.push_back(std::move(content));
    }
    void showGroups(RootWidgetFactory content) override {
        // The hook runs before the window is recorded, so whatever it shows itself stands ahead of
        // "groups" in `shown`.
        if (hook) {
            hook();
        }
        shown.push_back("groups");
        groupsContent = std::move(content);
    }
    void close(Identifier) override {}
    // No window ever counts as open, even one that has just been shown.
    [[nodiscard]] bool isOpen(Identifier) const override { return false; }
    [[nodiscard]] std::function<void()> beforeShowingGroups() const override { return hook; }
    void setBeforeShowingGroups(std::function<void()> h) override { hook = std::move(h); }

    std::vector<std::string> shown;
    /// What each `showSettings` was handed.
    std::vector<RootWidgetFactory> settingsContent;
    /// What the last `showGroups` was handed.
    RootWidgetFactory groupsContent;
    std::function<void()> hook;
};

class FakePanel final : public ExtraDocks::DockPanelControlling {
public:
    explicit FakePanel(DisplayRef display) : display_(std::move(display)) {}
    [[nodiscard]] DisplayRef displayIdentity() const override { return display_; }
    void update(const ExtraDocks::DockConfig&, const std::set<std::string>& running,
                const ExtraDocks::DockScreen&) override {
        // The parameter hides the member of the same name, hence `this->`.
        this->running = running;
    }
    void close() override { closed = true; }

    std::set<std::string> running;
    bool closed = false;

private:
    DisplayRef display_;
};

class FakePanels final : public ExtraDocks::DockPanelBuilding {
public:
    std::shared_ptr<ExtraDocks::DockPanelControlling> makePanel(
        const ExtraDocks::DockConfig& config, const std::set<std::string>& running,
        const ExtraDocks::DockScreen& screen) override {
        auto panel = std::make_shared<FakePanel>(screen.identity);
        // The first set of running apps goes through `update` like the later ones, so `running`
        // holds the latest set from the moment the panel exists.
        panel->update(config, running, screen);
        made.push_back(panel);
        return panel;
    }
    // `made` keeps each panel alive, so one that was let go without `close` still counts as open
    // here.
    [[nodiscard]] std::vector<std::shared_ptr<FakePanel>> open() const {
        std::vector<std::shared_ptr<FakePanel>> result;
        for (const auto& panel : made) {
            if (!panel->closed) {
                result.push_back(panel);
            }
        }
        return result;
    }

    std::vector<std::shared_ptr<FakePanel>> made;
};

class RecordingDisplay final : public BrightnessOSDPresenting {
public:
    void showBrightness(double level, const std::optional<std::string>& name) override {
        // A missing name is recorded as "", the same as an empty one.
        shown.emplace_back(level, name.value_or(""));
    }
    std::vector<std::pair<double, std::string>> shown;
};

struct AppHarness {
    AppHarness() { std::filesystem::create_directories(supportDirectory()); }
    // The order matters. The services stop first, then the pool finishes and the main queue runs
    // what was posted, all while the services still exist. Only then are they released, and the
    // last wait covers pool work that the release itself set off. A harness that never called
    // `build` passes through with nothing to stop.
    ~AppHarness() {
        if (services) {
            services->stop();
        }
        pool.waitIdle();
        mainQueue->drain();
        services.reset();
        pool.waitIdle();
    }

    static std::filesystem::path supportDirectory() { return AppIdentity::supportDirectoryURL(); }

    // The version is copied here, so a test that wants another `appVersion` sets it before
    // `build`. The pool is lent as a plain pointer and `traceStart` captures `this`, so the
    // services must not outlive the harness.
    AppEnvironment environment() {
        return AppEnvironment{.platform = machine->services(),
                              .clock = clock,
                              .wallClock = SystemWallClock::shared(),
                              .mainQueue = mainQueue,
                              .pool = &pool,
                              .supportDirectory = supportDirectory(),
                              .homeDirectory = home.path(),
                              .appVersion = appVersion,
                              .updateFeedURL = std::nullopt,
                              .traceStart = [this](std::string_view step) {
                                  events.emplace_back(step);
                              }};
    }

    // The two launch answers are read when the offer is made, not now, so a test can still change
    // them after `build`. Each question is answered at once, within the call that asks it.
    AppUserInterface userInterface() {
        return AppUserInterface{
            .windows = windows,
            .offerLaunchAtLogin =
                [this](std::function<void(LaunchAtLoginAnswer)> answered) {
                    events.emplace_back("offer launchAtLogin");
                    answered(launchAtLoginAnswer);
                },
            .offerLoginWindowService =
                [this](std::function<void(LoginWindowServiceAnswer)> answered) {
                    events.emplace_back("offer loginWindowService");
                    answered(loginWindowServiceAnswer);
                },
            .brightnessDisplay = brightnessDisplay,
            .confirmSwitch = [](const FeatureMenuBar::MenuBarConfirmation&,
                                std::function<void(bool)> completion) { completion(true); },
            .quit = [this] { events.emplace_back("quit"); },
            .dockPanels = panels,
            .settingsView = [this](const std::shared_ptr<SettingsWindowModel>& model) -> QWidget* {
                settingsViews.push_back(model);
                // No widget is made; the model recorded above is what a test looks at.
                return nullptr;
            },
            .groupsContent = {}};
    }

    std::shared_ptr<AppServices>& build() {
        services = AppServices::make(environment(), userInterface());
        return services;
    }

    /// Runs the pool and the main queue until `done` holds, or fails after
    /// ten seconds.
    bool runUntil(const std::function<bool()>& done) {
        // Real time, not the harness's manual clock: the limit has to run out even when simulated
        // time stands still or leaps ahead.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            pool.waitIdle();
            // Read before the drain so that no post is missed. With 5 posts seen and a sixth
            // arriving during the drain, `waitBeyond(5)` returns at once and the next round runs
            // it.
            const std::size_t seen = mainQueue->posted();
            mainQueue->drain();
            if (done()) {
                return true;
            }
            if (std::chrono::steady_clock::now() >= until) {
                ADD_FAILURE() << "timed out";
                return false;
            }
            // `done` can become true without any post, as in `ask`, where another thread finishes,
            // so a wait lasts at most 20 ms before it is checked again. Near the end it is
            // shorter: with 5 ms left, it waits 5.
            mainQueue->waitBeyond(seen, std::min(until, std::chrono::steady_clock::now() +
                                                            std::chrono::milliseconds(20)));
        }
    }
    /// Runs the pool and the main queue until both are quiet.
    void settle() {
        for (;;) {
            pool.waitIdle();
            // Work just drained may have started pool tasks that post again, so only a drain that
            // finds nothing, right after the pool was idle, ends the loop. Work that keeps posting
            // more would keep it going.
            if (mainQueue->drain() == 0) {
                return;
            }
        }
    }

    // Needs `build` first. A launch that does not end in time is reported as a failure by
    // `runUntil`, and the test goes on.
    void start() {
        bool started = false;
        services->start([&] { started = true; });
        runUntil([&] { return started; });
    }

    void writeConfig(const Config& config) {
        Persistence::ConfigStore(supportDirectory()).save(config);
    }
    // A new store on the same folder reads what has really been saved, not what the running
    // services hold.
    Config storedConfig() { return Persistence::ConfigStore(supportDirectory()).load().config; }

    /// The socket's reply to `request`. The pool and the main queue keep
    /// running meanwhile, as in the app.
    std::string ask(std::string_view request) {
        // The exchange blocks until the reply is there, and the reply may need the main queue,
        // which only this thread runs. It therefore goes to a thread of its own, with its own copy
        // of the request and the line end added.
        auto reply = std::async(std::launch::async, [line = std::string(request) + "\n"] {
            return Automation::testing::exchange(Automation::CLISocket::defaultURL(), line);
        });
        // A wait of zero seconds only asks whether the reply has come.
        runUntil([&] { return reply.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
        return reply.get();
    }

    TempFolder home{shortPath};
    // Set ahead of the members below, so that paths taken from HOME while they are built lead into
    // the temporary folder. Being destroyed in reverse order, those members are gone before the
    // variable and the folder are.
    ScopedEnv homeVariable{"HOME", home.path().string()};
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(/*autoAdvance=*/true);
    std::shared_ptr<Platform::SimulatedMachine> machine =
        Platform::SimulatedMachine::makeDefault(clock);
    Platform::ScopedPlatform platform{machine->services()};
    std::shared_ptr<WaitableMainQueue> mainQueue = std::make_shared<WaitableMainQueue>();
    TaskPool pool{4};
    std::optional<std::string> appVersion = "1.2.3";
    std::vector<std::string> events;
    LaunchAtLoginAnswer launchAtLoginAnswer = LaunchAtLoginAnswer::notNow;
    LoginWindowServiceAnswer loginWindowServiceAnswer = LoginWindowServiceAnswer::notNow;
    std::shared_ptr<FakeWindows> windows = std::make_shared<FakeWindows>();
    std::shared_ptr<FakePanels> panels = std::make_shared<FakePanels>();
    std::shared_ptr<RecordingDisplay> brightnessDisplay = std::make_shared<RecordingDisplay>();
    /// The model of each settings view the user interface was asked for.
    std::vector<std::shared_ptr<SettingsWindowModel>> settingsViews;
    std::shared_ptr<AppServices> services;
};

}  // namespace norvane::Composition::testing
