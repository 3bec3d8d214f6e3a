/*
 * Keeps the open dock panels in line with the settings, the screens, full-screen state and the
 * native Dock's position. apply starts the sources on the first mode other than off and then
 * reconciles; later changes arrive through the followers or the native Dock locator's callback and
 * end in reconcile, which compares panels_ with desiredScreens and closes, updates or builds
 * panels. Turning the mode off or calling stop cancels pending work, ends the followers, stops the
 * sources and closes the panels. The members are shared without a lock, so handlers run on the
 * main queue.
 */
#include "ExtraDocks/Coordinator/ExtraDockCoordinator.hpp"

#include <algorithm>
#include <utility>

#include "CoreTypes/Logging/Log.hpp"

namespace norvane::ExtraDocks {

using CoreTypes::DisplayRef;
using CoreTypes::ExtraDockMode;

namespace {

// A reference as the log shows it: the physical display's identifier, or the
// virtual display's UUID in upper case.
std::string logText(const DisplayRef& ref) {
    if (const auto* id = ref.virtualID()) {
        return id->string();
    }
    // The dereference relies on a reference without a virtual ID carrying a ColorSync UUID.
    return *ref.colorSyncUUID();
}

void logReconcile(const std::set<DisplayRef>& desired) {
    std::vector<std::string> texts;
    texts.reserve(desired.size());
    for (const auto& ref : desired) {
        texts.push_back(logText(ref));
    }
    // Sorting the texts themselves makes the line independent of how DisplayRef orders its values;
    // B and A are logged as A,B, and no screens as empty brackets.
    std::sort(texts.begin(), texts.end());
    std::string joined;
    for (const auto& text : texts) {
        if (!joined.empty()) {
            joined += ',';
        }
        joined += text;
    }
    CoreTypes::Log::ui().info("extra docks reconcile screens=[%{public}s]", joined.c_str());
}

// A follower's handler: does its work only while the activation that made it
// is not cancelled and the coordinator still exists.
template <class T, class Work>
std::function<void(const T&)> guarded(std::weak_ptr<ExtraDockCoordinator> weak,
                                      std::shared_ptr<bool> cancelled, Work work) {
    return [weak = std::move(weak), cancelled = std::move(cancelled), work](const T& element) {
        if (*cancelled) {
            return;
        }
        // The locked pointer keeps the coordinator alive until work returns.
        if (auto self = weak.lock()) {
            work(*self, element);
        }
    };
}

}  // namespace

std::shared_ptr<ExtraDockCoordinator> ExtraDockCoordinator::make(
    std::shared_ptr<DockConfigProvider> configProvider,
    std::shared_ptr<RunningAppsTracking> runningApps, std::shared_ptr<DockScreenProviding> screens,
    std::shared_ptr<FullscreenDetecting> fullscreenDetector,
    std::shared_ptr<NativeDockLocator> nativeDockLocator,
    std::shared_ptr<DockPanelBuilding> panelBuilder,
    std::shared_ptr<CoreTypes::MainQueue> mainQueue) {
    // The constructor is private, so make_shared cannot reach it. A shared owner is needed because
    // weak_from_this gives an empty pointer without one.
    return std::shared_ptr<ExtraDockCoordinator>(new ExtraDockCoordinator(
        std::move(configProvider), std::move(runningApps), std::move(screens),
        std::move(fullscreenDetector), std::move(nativeDockLocator), std::move(panelBuilder),
        std::move(mainQueue)));
}

ExtraDockCoordinator::ExtraDockCoordinator(std::shared_ptr<DockConfigProvider> configProvider,
                                           std::shared_ptr<RunningAppsTracking> runningApps,
                                           std::shared_ptr<DockScreenProviding> screens,
                                           std::shared_ptr<FullscreenDetecting> fullscreenDetector,
                                           std::shared_ptr<NativeDockLocator> nativeDockLocator,
                                           std::shared_ptr<DockPanelBuilding> panelBuilder,
                                           std::shared_ptr<CoreTypes::MainQueue> mainQueue)
    : configProvider_(std::move(configProvider)),
      runningApps_(std::move(runningApps)),
      screensProvider_(std::move(screens)),
      fullscreenDetector_(std::move(fullscreenDetector)),
      nativeDockLocator_(std::move(nativeDockLocator)),
      panelBuilder_(std::move(panelBuilder)),
      mainQueue_(std::move(mainQueue)) {}

void ExtraDockCoordinator::apply(const CoreTypes::ExtraDockSettings& settings) {
    // Stored before anything else because reconcile and desiredScreens read settings_, not the
    // argument.
    settings_ = settings;
    if (settings_.mode == ExtraDockMode::off) {
        deactivate();
        return;
    }
    activateIfNeeded();
    reconcile();
}

void ExtraDockCoordinator::stop() {
    settings_ = CoreTypes::ExtraDockSettings::defaults();
    deactivate();
}

std::set<DisplayRef> ExtraDockCoordinator::activePanelDisplays() const {
    std::set<DisplayRef> displays;
    for (const auto& [ref, panel] : panels_) {
        displays.insert(ref);
    }
    return displays;
}

void ExtraDockCoordinator::activateIfNeeded() {
    if (observersAreActive_) {
        return;
    }
    // Set before the sources start, so a nested call returns at once instead of subscribing a
    // second time.
    observersAreActive_ = true;
    runningApps_->start();
    config_ = configProvider_->current();
    runningBundleIdentifiers_ = runningApps_->current();
    screens_ = screensProvider_->current();
    fullscreenDisplays_ = fullscreenDetector_->fullscreenDisplays(screens_);
    startObservationTasks();
    // The Dock file is read off the main thread; its reading arrives through
    // the stream just subscribed.
    configProvider_->start();

    // The callbacks hold the coordinator weakly so that they do not prolong its life. Once it is
    // gone, the first reports no screens and a bottom Dock, and the second does nothing.
    std::weak_ptr<ExtraDockCoordinator> weak = weak_from_this();
    nativeDockLocator_->start(
        [weak]() -> std::pair<std::vector<DockScreen>, DockOrientation> {
            if (auto self = weak.lock()) {
                return {self->screensProvider_->current(), self->config_.orientation};
            }
            return {{}, DockOrientation::bottom};
        },
        [weak](const std::optional<DisplayRef>&) {
            if (auto self = weak.lock()) {
                self->reconcile();
            }
        });
}

void ExtraDockCoordinator::deactivate() {
    // Ending the followers does not withdraw work already posted to the main queue; the flag makes
    // that work return without effect. The reset drops only this reference, as the handlers hold
    // their own.
    if (cancelled_) {
        *cancelled_ = true;
        cancelled_.reset();
    }
    observationTasks_.reset();  // stops and joins the followers
    // Reached even when nothing was activated, for example by apply with mode off as the first
    // call, so the sources must accept stop() without an earlier start().
    configProvider_->stop();
    runningApps_->stop();
    nativeDockLocator_->stop();
    observersAreActive_ = false;
    removeAllPanels();
}

void ExtraDockCoordinator::startObservationTasks() {
    // Every stream is subscribed before any follower runs, so that nothing
    // published after the activation's reads is lost.
    auto configUpdates = configProvider_->updates();
    auto appUpdates = runningApps_->updates();
    auto screenUpdates = screensProvider_->updates();
    auto fullscreenUpdates = fullscreenDetector_->updates();

    if (cancelled_) {
        *cancelled_ = true;
    }
    // Each activation gets its own flag, so work left over from an earlier one stays cancelled
    // when a new one begins.
    cancelled_ = std::make_shared<bool>(false);
    const std::weak_ptr<ExtraDockCoordinator> weak = weak_from_this();
    observationTasks_.reset();
    observationTasks_.emplace(ObservationTasks{
        .config = {std::move(configUpdates), mainQueue_,
                   guarded<DockConfig>(weak, cancelled_,
                                       [](ExtraDockCoordinator& self, const DockConfig& config) {
                                           // Stored before evaluate() because the locator gets the
                                           // orientation from config_ through its callback.
                                           self.config_ = config;
                                           self.nativeDockLocator_->evaluate();
                                           self.reconcile();
                                       })},
        .runningApps = {std::move(appUpdates), mainQueue_,
                        guarded<std::set<std::string>>(
                            weak, cancelled_,
                            [](ExtraDockCoordinator& self, const std::set<std::string>& apps) {
                                self.runningBundleIdentifiers_ = apps;
                                self.reconcile();
                            })},
        .screens = {std::move(screenUpdates), mainQueue_,
                    guarded<std::vector<DockScreen>>(
                        weak, cancelled_,
                        [](ExtraDockCoordinator& self, const std::vector<DockScreen>& screens) {
                            self.screens_ = screens;
                            self.nativeDockLocator_->evaluate();
                            self.reconcile();
                        })},
        .fullscreen = {std::move(fullscreenUpdates), mainQueue_,
                       guarded<FullscreenChange>(
                           weak, cancelled_,
                           [](ExtraDockCoordinator& self, const FullscreenChange&) {
                               // The change itself is not used; reconcile asks the detector again
                               // for the whole set.
                               self.reconcile();
                           })},
    });
}

void ExtraDockCoordinator::reconcile() {
    if (settings_.mode == ExtraDockMode::off) {
        removeAllPanels();
        return;
    }
    // Both are read afresh, the second from the first, so desiredScreens works on screens and
    // full-screen displays that belong together.
    screens_ = screensProvider_->current();
    fullscreenDisplays_ = fullscreenDetector_->fullscreenDisplays(screens_);
    const auto desired = desiredScreens();
    std::set<DisplayRef> desiredSet;
    for (const auto& screen : desired) {
        desiredSet.insert(screen.identity);
    }

    // Panels leave panels_ before close() runs, so a nested call made while closing finds the map
    // already updated and no iterator in use. With panels on A and B, and B and C desired, A is
    // closed, B updated and C built.
    std::vector<std::shared_ptr<DockPanelControlling>> closing;
    for (auto it = panels_.begin(); it != panels_.end();) {
        if (desiredSet.contains(it->first)) {
            ++it;
        } else {
            closing.push_back(std::move(it->second));
            it = panels_.erase(it);
        }
    }
    for (const auto& panel : closing) {
        panel->close();
    }

    for (const auto& screen : desired) {
        if (auto it = panels_.find(screen.identity); it != panels_.end()) {
            const auto panel = it->second;  // kept alive across a re-entrant change
            panel->update(config_, runningBundleIdentifiers_, screen);
        } else {
            // The right side of the assignment is evaluated first, so the map gains its entry only
            // after the builder has returned.
            panels_[screen.identity] =
                panelBuilder_->makePanel(config_, runningBundleIdentifiers_, screen);
        }
    }
    logReconcile(desiredSet);
}

std::vector<DockScreen> ExtraDockCoordinator::desiredScreens() const {
    std::optional<DisplayRef> nativeDock;
    // Asked only when the setting is on; without a reading, nativeDock stays empty and no screen
    // is left out on its account.
    if (settings_.hideOnNativeDockDisplay) {
        nativeDock = nativeDockLocator_->currentDisplay();
    }
    std::vector<DockScreen> desired;
    for (const auto& screen : screens_) {
        if (nativeDock && screen.identity == *nativeDock) {
            continue;
        }
        if (fullscreenDisplays_.contains(screen.identity)) {
            continue;
        }
        // The exclusions above win over the user's choice: a display in enabledDisplays still gets
        // no panel while a full-screen window covers it.
        const bool chosen =
            settings_.mode == ExtraDockMode::allDisplays ||
            (settings_.mode == ExtraDockMode::perDisplay &&
             settings_.enabledDisplays.contains(screen.identity));
        if (chosen) {
            desired.push_back(screen);
        }
    }
    return desired;
}

void ExtraDockCoordinator::removeAllPanels() {
    // Swapping in an empty map first means activePanelDisplays is already empty while the panels
    // close, and a nested change cannot disturb this loop.
    const auto taken = std::exchange(panels_, {});
    for (const auto& [ref, panel] : taken) {
        panel->close();
    }
    logReconcile({});
}

}  // namespace norvane::ExtraDocks
