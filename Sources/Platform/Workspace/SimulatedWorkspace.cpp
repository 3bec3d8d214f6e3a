/*
 * Keeps an in-memory model of a desktop session: installed bundles, running applications, the
 * frontmost process, windows and a few switches. One mutex guards that state, and queries return
 * copies taken under it. Methods that announce a change edit the state in an inner scope, let the
 * lock go, and only then post, so an observer that calls back in sees the new state and does not
 * block on the mutex. The action methods also append a text line to a call log, whether or not the
 * action succeeds. Bundle paths pass through one normalising helper before they are compared or
 * used as keys.
 */
#include "Platform/Workspace/SimulatedWorkspace.hpp"

#include <algorithm>
#include <utility>

#include "CoreTypes/Coding/JsonCoding.hpp"

namespace norvane::Platform {

using CoreTypes::CodingPath;
using CoreTypes::Json;
namespace Coding = CoreTypes::Coding;

namespace {

// Matches the exact lower-case words, with "regular" as the fallback handed to the reader. Any
// other text throws with the path of the key, so a misspelt policy is reported instead of being
// taken as regular.
ActivationPolicy decodePolicy(const Coding::ObjectReader& r) {
    const auto text = r.value<std::string>("activationPolicy", "regular");
    if (text == "regular") {
        return ActivationPolicy::regular;
    }
    if (text == "accessory") {
        return ActivationPolicy::accessory;
    }
    if (text == "background") {
        return ActivationPolicy::background;
    }
    Coding::throwDataCorrupted(r.pathFor("activationPolicy"),
                               "Unknown activation policy \"" + text + "\".");
}

// Each element of an optional array member, read by `read`.
template <class T, class Read>
std::vector<T> decodeList(const Coding::ObjectReader& r, std::string_view key, Read read) {
    // An absent key and an explicit null both give an empty list, while any other value that is
    // not an array throws. Each element gets a reader whose path includes its index, so an error
    // inside it names the element that failed.
    std::vector<T> out;
    const Json* list = r.find(key);
    if (list == nullptr || list->is_null()) {
        return out;
    }
    const CodingPath path = r.pathFor(key);
    if (!list->is_array()) {
        Coding::throwTypeMismatch(path, "an array", *list);
    }
    for (std::size_t i = 0; i < list->size(); ++i) {
        out.push_back(read(Coding::ObjectReader((*list)[i], Coding::appendingIndex(path, i))));
    }
    return out;
}

// Bundle paths compare without "." and ".." and without a trailing slash,
// as a bundle URL's path and the recorded path may differ in those.
std::filesystem::path normalBundlePath(const std::filesystem::path& path) {
    // Works on the text alone and never touches the disk, so the path need not exist and symbolic
    // links are not resolved. For example "/Applications/Old/../Mail.app/" first becomes
    // "/Applications/Mail.app/".
    auto normal = path.lexically_normal();
    // A path that ends in a slash has an empty filename, and its parent is the same path without
    // the slash: "/Applications/Mail.app/" gives "/Applications/Mail.app". The root also has no
    // filename, and is left as it is.
    if (!normal.has_filename() && normal.has_parent_path() && normal != normal.root_path()) {
        normal = normal.parent_path();
    }
    return normal;
}

}  // namespace

// The default centre may be null, in which case changes of the transparency switch go unannounced.
// The first centre is used without a check, so it must be set before a method that posts on it is
// called.
SimulatedWorkspace::SimulatedWorkspace(std::shared_ptr<NotificationCenter> center,
                                       std::shared_ptr<NotificationCenter> defaultCenter)
    : center_(std::move(center)), defaultCenter_(std::move(defaultCenter)) {}

// Decodes the whole section into locals before taking the lock, so a section that throws leaves
// the earlier state untouched. The four parts are replaced, not merged: a section without
// "running" empties the list of running applications. Switches, icons, injected failures and the
// call log keep their values.
void SimulatedWorkspace::applyDescription(const Json& section) {
    const Coding::ObjectReader r(section, CodingPath{"workspace"});
    auto installed = decodeList<InstalledApplication>(r, "applications", [](const auto& a) {
        return InstalledApplication{a.template required<std::string>("bundleIdentifier"),
                                    a.template required<std::string>("bundlePath")};
    });
    auto running = decodeList<RunningApplication>(r, "running", [](const auto& a) {
        RunningApplication app;
        app.processIdentifier = a.template required<std::int32_t>("processIdentifier");
        app.bundleIdentifier = a.template optional<std::string>("bundleIdentifier");
        if (auto path = a.template optional<std::string>("bundlePath")) {
            app.bundlePath = std::move(*path);
        }
        app.activationPolicy = decodePolicy(a);
        return app;
    });
    auto windows = decodeList<WindowInfo>(r, "windows", [](const auto& w) {
        WindowInfo window;
        window.ownerProcessIdentifier = w.template optional<std::int32_t>("ownerProcessIdentifier");
        window.layer = w.template optional<std::int64_t>("layer");
        if (auto b = w.template optional<std::vector<double>>("bounds")) {
            // Exactly four numbers are needed, since they are read by index below. [10, 20, 300,
            // 200] becomes a rectangle with its origin at (10, 20) and a size of 300 by 200.
            if (b->size() != 4) {
                Coding::throwDataCorrupted(w.pathFor("bounds"),
                                           "Expected [x, y, width, height].");
            }
            window.bounds = CoreTypes::Rect{{(*b)[0], (*b)[1]}, {(*b)[2], (*b)[3]}};
        }
        return window;
    });
    const auto frontmost = r.optional<std::int32_t>("frontmost");

    std::lock_guard lock(mutex_);
    installed_ = std::move(installed);
    running_ = std::move(running);
    windows_ = std::move(windows);
    frontmost_ = frontmost;
}

std::vector<RunningApplication> SimulatedWorkspace::runningApplications() const {
    std::lock_guard lock(mutex_);
    return running_;
}

// The stored identifier may name a process that is not in the running list, as neither a
// description nor setFrontmost checks it. Such an identifier gives no application here, the same
// as when none is set.
std::optional<RunningApplication> SimulatedWorkspace::frontmostApplication() const {
    std::lock_guard lock(mutex_);
    if (!frontmost_) {
        return std::nullopt;
    }
    const auto it = std::find_if(running_.begin(), running_.end(), [&](const auto& app) {
        return app.processIdentifier == *frontmost_;
    });
    if (it == running_.end()) {
        return std::nullopt;
    }
    return *it;
}

// No value means that the list is unavailable; an empty vector means that it is available and
// holds no windows. The stored windows survive while the list is switched off.
std::optional<std::vector<WindowInfo>> SimulatedWorkspace::onScreenWindows() const {
    std::lock_guard lock(mutex_);
    if (!windowListAvailable_) {
        return std::nullopt;
    }
    return windows_;
}

void SimulatedWorkspace::launch(RunningApplication application) {
    {
        std::lock_guard lock(mutex_);
        running_.push_back(std::move(application));
    }
    center_->post(WorkspaceNotification::didLaunchApplication);
}

// Removes each entry with this identifier, as launch does not reject duplicates. An empty
// frontmost value never equals an identifier, so it needs no check of its own.
bool SimulatedWorkspace::terminate(std::int32_t processIdentifier) {
    {
        std::lock_guard lock(mutex_);
        const auto removed = std::erase_if(running_, [&](const auto& app) {
            return app.processIdentifier == processIdentifier;
        });
        if (removed == 0) {
            return false;
        }
        if (frontmost_ == processIdentifier) {
            frontmost_.reset();
        }
    }
    center_->post(WorkspaceNotification::didTerminateApplication);
    return true;
}

// Checks and sets under one lock, so the process cannot leave the running list in between.
// Activating the process that is already frontmost still posts.
bool SimulatedWorkspace::activate(std::int32_t processIdentifier) {
    {
        std::lock_guard lock(mutex_);
        const bool runs = std::any_of(running_.begin(), running_.end(), [&](const auto& app) {
            return app.processIdentifier == processIdentifier;
        });
        if (!runs) {
            return false;
        }
        frontmost_ = processIdentifier;
    }
    center_->post(WorkspaceNotification::didActivateApplication);
    return true;
}

void SimulatedWorkspace::switchSpace() {
    center_->post(WorkspaceNotification::activeSpaceDidChange);
}

bool SimulatedWorkspace::setSessionActive(bool active) {
    {
        std::lock_guard lock(mutex_);
        if (sessionActive_ == active) {
            return false;
        }
        sessionActive_ = active;
    }
    center_->post(active ? WorkspaceNotification::sessionDidBecomeActive
                         : WorkspaceNotification::sessionDidResignActive);
    return true;
}

bool SimulatedWorkspace::isSessionActive() const {
    std::lock_guard lock(mutex_);
    return sessionActive_;
}

void SimulatedWorkspace::setWindows(std::vector<WindowInfo> windows) {
    std::lock_guard lock(mutex_);
    windows_ = std::move(windows);
}

void SimulatedWorkspace::setWindowListAvailable(bool available) {
    std::lock_guard lock(mutex_);
    windowListAvailable_ = available;
}

void SimulatedWorkspace::setFrontmost(std::optional<std::int32_t> processIdentifier) {
    std::lock_guard lock(mutex_);
    frontmost_ = processIdentifier;
}

std::vector<InstalledApplication> SimulatedWorkspace::installedApplications() const {
    std::lock_guard lock(mutex_);
    return installed_;
}

void SimulatedWorkspace::record(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
}

// Runs the whole launch on the calling thread: log the call, change the state under the lock,
// post, then report. The call is logged before the outcome is known, so failed launches appear in
// the log too.
void SimulatedWorkspace::openApplication(const std::filesystem::path& bundlePath,
                                         const OpenConfiguration& configuration,
                                         LaunchCompletion completion) {
    const auto path = normalBundlePath(bundlePath);
    std::optional<std::string> error;
    bool activates = configuration.activates;
    {
        std::lock_guard lock(mutex_);
        // Appends to the log directly because the lock is already held; record() would lock the
        // same non-recursive mutex again.
        calls_.push_back("openApplication " + path.string() +
                         " activates=" + (configuration.activates ? "1" : "0") +
                         " addsToRecentItems=" + (configuration.addsToRecentItems ? "1" : "0"));
        const auto installed = std::find_if(installed_.begin(), installed_.end(), [&](const auto& a) {
            return normalBundlePath(a.bundlePath) == path;
        });
        // An injected failure wins over the check for an installed bundle, so its description is
        // reported even for a path where nothing is installed.
        if (launchFailure_) {
            error = launchFailure_;
        } else if (installed == installed_.end()) {
            error = "No application is installed at " + path.string() + ".";
        } else {
            // Starts at 1000 and goes one past the highest identifier running. With 400 and 1200
            // running the new process gets 1201; with only 400 running it gets 1000.
            std::int32_t pid = 1000;
            for (const auto& app : running_) {
                pid = std::max(pid, app.processIdentifier + 1);
            }
            running_.push_back({.processIdentifier = pid,
                                .bundleIdentifier = installed->bundleIdentifier,
                                .bundlePath = installed->bundlePath,
                                .activationPolicy = ActivationPolicy::regular});
            // The new application comes to the front only if the configuration asks for it;
            // otherwise the frontmost process stays and no activation is posted.
            if (activates) {
                frontmost_ = pid;
            }
        }
    }
    if (!error) {
        center_->post(WorkspaceNotification::didLaunchApplication);
        if (activates) {
            center_->post(WorkspaceNotification::didActivateApplication);
        }
    }
    // Called last and outside the lock, so the completion may use the workspace and finds the
    // launch already announced. An empty error means success, and an empty completion is skipped.
    if (completion) {
        completion(std::move(error));
    }
}

// The options only change the logged text, not what is activated. record() gives the lock back
// before activate() takes it.
bool SimulatedWorkspace::activateApplication(std::int32_t processIdentifier,
                                             ActivationOptions options) {
    record("activateApplication " + std::to_string(processIdentifier) +
           (options == ActivationOptions::allWindows ? " allWindows" : " none"));
    return activate(processIdentifier);
}

// A refusal applies to this request only: calling terminate() directly still ends the process. The
// request is logged even when it is refused or the process does not run.
bool SimulatedWorkspace::terminateApplication(std::int32_t processIdentifier) {
    record("terminateApplication " + std::to_string(processIdentifier));
    {
        std::lock_guard lock(mutex_);
        if (refusingTermination_.contains(processIdentifier)) {
            return false;
        }
    }
    return terminate(processIdentifier);
}

bool SimulatedWorkspace::openURL(const std::string& url) {
    record("openURL " + url);
    return true;
}

void SimulatedWorkspace::activateFileViewerSelecting(const std::vector<std::string>& urls) {
    std::string call = "activateFileViewerSelecting";
    for (const auto& url : urls) {
        call += " " + url;
    }
    record(std::move(call));
}

std::optional<std::string> SimulatedWorkspace::bundleIdentifier(
    const std::filesystem::path& bundlePath) const {
    const auto path = normalBundlePath(bundlePath);
    std::lock_guard lock(mutex_);
    for (const auto& app : installed_) {
        if (normalBundlePath(app.bundlePath) == path) {
            return app.bundleIdentifier;
        }
    }
    return std::nullopt;
}

// Counts the lookup first, so one answered by a set icon counts as well. The counter is mutable
// because this method is const.
std::string SimulatedWorkspace::iconForFile(const std::filesystem::path& path) const {
    const auto normal = normalBundlePath(path);
    std::lock_guard lock(mutex_);
    ++iconLookups_;
    if (const auto it = fileIcons_.find(normal); it != fileIcons_.end()) {
        return it->second;
    }
    const auto extension = normal.extension().string();
    if (extension == ".app") {
        return "application-x-executable";
    }
    return extension.empty() ? "folder" : "text-x-generic";
}

bool SimulatedWorkspace::accessibilityDisplayShouldReduceTransparency() const {
    std::lock_guard lock(mutex_);
    return reduceTransparency_;
}

void SimulatedWorkspace::installApplication(InstalledApplication application) {
    std::lock_guard lock(mutex_);
    installed_.push_back(std::move(application));
}

void SimulatedWorkspace::setLaunchFailure(std::optional<std::string> description) {
    std::lock_guard lock(mutex_);
    launchFailure_ = std::move(description);
}

void SimulatedWorkspace::setRefusesTermination(std::int32_t processIdentifier, bool refuses) {
    std::lock_guard lock(mutex_);
    if (refuses) {
        refusingTermination_.insert(processIdentifier);
    } else {
        refusingTermination_.erase(processIdentifier);
    }
}

void SimulatedWorkspace::setFileIcon(const std::filesystem::path& path, std::string iconName) {
    std::lock_guard lock(mutex_);
    // Stored under the normalised path, the same form that iconForFile looks up, so "/tmp/a/" and
    // "/tmp/a" share one icon.
    fileIcons_[normalBundlePath(path)] = std::move(iconName);
}

void SimulatedWorkspace::setReduceTransparency(bool reduce) {
    {
        std::lock_guard lock(mutex_);
        // Setting the value it already has returns early, so observers hear of real changes only.
        if (reduceTransparency_ == reduce) {
            return;
        }
        reduceTransparency_ = reduce;
    }
    if (defaultCenter_) {
        defaultCenter_->post(WorkspaceNotification::accessibilityDisplayOptionsDidChange);
    }
}

std::vector<std::string> SimulatedWorkspace::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

void SimulatedWorkspace::clearCalls() {
    std::lock_guard lock(mutex_);
    calls_.clear();
}

std::size_t SimulatedWorkspace::iconLookupCount() const {
    std::lock_guard lock(mutex_);
    return iconLookups_;
}

}  // namespace norvane::Platform
