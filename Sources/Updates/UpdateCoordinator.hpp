#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "CoreTypes/Protocols/UpdateProviding.hpp"
#include "CoreTypes/Support/MainQueue.hpp"
#include "CoreTypes/Support/Observable.hpp"
#include "Updates/ReleaseManifest.hpp"
#include "Updates/UpdateFeed.hpp"
#include "Updates/UpdateInstaller.hpp"

namespace norvane::Updates {

/// What the updater shows.
struct UpdateState {
    struct Idle {
        bool operator==(const Idle&) const = default;
    };
    /// An interactive check is running.
    struct Checking {
        bool operator==(const Checking&) const = default;
    };
    struct UpToDate {
        bool operator==(const UpToDate&) const = default;
    };
    struct Available {
        std::string version;
        bool operator==(const Available&) const = default;
    };
    /// Downloading, checking and mounting.
    struct Preparing {
        std::string version;
        bool operator==(const Preparing&) const = default;
    };
    /// Staged and ready to install.
    struct Ready {
        std::string version;
        bool operator==(const Ready&) const = default;
    };
    struct Failed {
        std::string reason;
        bool operator==(const Failed&) const = default;
    };
    using Case = std::variant<Idle, Checking, UpToDate, Available, Preparing, Ready, Failed>;

    Case value;
    bool operator==(const UpdateState&) const = default;
};

/// The app's own updater: checks the feed, offers a newer release, stages
/// it and installs it in place of the running app, then relaunches.
///
/// Main thread only. Feed and installer block, so they run in the
/// background; their results are applied on the main queue, and only while
/// the coordinator still exists. Operations that wait take a completion,
/// called on the main thread once the result is applied.
class UpdateCoordinator final : public CoreTypes::UpdateProviding,
                                public std::enable_shared_from_this<UpdateCoordinator> {
public:
    /// Opens the app at a bundle as a new instance; `done` runs on any thread
    /// with nothing on success or the error's description.
    using Relauncher =
        std::function<void(const std::filesystem::path& bundle,
                           std::function<void(std::optional<std::string> error)> done)>;
    using Executor = std::function<void(std::function<void()> work)>;

    struct Environment {
        std::shared_ptr<CoreTypes::MainQueue> mainQueue{};
        Relauncher relaunch{};
        /// Ends the app; called on the main thread.
        std::function<void()> quit{};
        /// Runs blocking work off the main thread; empty: the shared task pool.
        Executor background{};
        /// Where releases are staged; empty: `workingDirectory()`.
        std::filesystem::path workingDirectory{};
    };

    /// `installedVersion`: the running build's short version text;
    /// `systemVersion`: as `currentSystemVersion()` gives it; `bundle`: the
    /// running app, which `install()` replaces and relaunches.
    static std::shared_ptr<UpdateCoordinator> make(UpdateFeed feed, UpdateInstaller installer,
                                                   std::string installedVersion,
                                                   std::string systemVersion,
                                                   std::filesystem::path bundle,
                                                   Environment environment);

    [[nodiscard]] bool canCheckForUpdates() const override { return true; }
    /// Runs `check()` from the main queue; returns at once.
    void checkForUpdates() override;

    [[nodiscard]] const UpdateState& state() const { return state_.get(); }
    /// Called on each change of `state`.
    [[nodiscard]] CoreTypes::Connection observeState(
        std::function<void(const UpdateState&)> observer);

    /// The interactive check: shows `checking`, then the outcome.
    void check(std::function<void()> completion = {});
    /// The quiet check: never shows an error; `completion` gets the version
    /// to announce, absent for nothing new, a failure or a skipped version.
    void checkInBackground(std::optional<std::string> skipping,
                           std::function<void(std::optional<std::string>)> completion);
    [[nodiscard]] std::optional<std::string> offeredVersion() const;
    /// The offer's notes resolved against the manifest's address.
    [[nodiscard]] std::optional<std::string> offeredNotesURL() const;
    /// Stages the offered release.
    void prepare(std::function<void()> completion = {});
    /// Puts the staged release in place and relaunches; the app quits only
    /// once the new one has started.
    void install();

    /// The running system's major.minor.patch, patch always written.
    static std::string currentSystemVersion();
    /// The temporary folder + the bundle identifier + ".update".
    static std::filesystem::path workingDirectory();

private:
    UpdateCoordinator(UpdateFeed feed, UpdateInstaller installer, std::string installedVersion,
                      std::string systemVersion, std::filesystem::path bundle,
                      Environment environment);

    /// Runs `work` in the background and `apply` with its result on the main
    /// queue if this coordinator still exists; `completion` runs after it either way.
    template <class Result>
    void runInBackground(std::function<Result()> work,
                         std::function<void(UpdateCoordinator&, Result)> apply);

    using FeedOutcome = std::variant<ReleaseManifest, UpdateFeedError>;
    [[nodiscard]] std::function<FeedOutcome()> fetchManifest() const;

    CoreTypes::Property<UpdateState> state_{UpdateState{UpdateState::Idle{}}};
    UpdateFeed feed_;
    UpdateInstaller installer_;
    std::string installedVersion_;
    std::string systemVersion_;
    std::filesystem::path bundle_;
    std::optional<ReleaseManifest> offered_;
    std::optional<UpdateInstaller::StagedUpdate> staged_;
    Environment environment_;
};

}  // namespace norvane::Updates
