/*
 * Takes an update from check to relaunch and publishes each step through state_. A check stores
 * the manifest it finds in offered_, prepare stages that offer into staged_, and install puts
 * staged_ in place, so the calls have to come in that order; one that finds its input missing sets
 * a Failed state. Blocking fetches and staging go through runInBackground, whose work uses copies
 * of the members it needs, while the members themselves are changed only in the callbacks posted
 * to the main queue or in direct calls on the main thread.
 */
#include "Updates/UpdateCoordinator.hpp"

#include "CoreTypes/AppIdentity.hpp"
#include "CoreTypes/Logging/Log.hpp"
#include "CoreTypes/Support/TaskPool.hpp"
#include "CoreTypes/Support/TemporaryFolder.hpp"
#include "Platform/PlatformServices.hpp"
#include "Updates/URLReference.hpp"

namespace norvane::Updates {

using CoreTypes::Log;

namespace {

UpdateState failed(std::string reason) {
    return {UpdateState::Failed{std::move(reason)}};
}

}  // namespace

std::shared_ptr<UpdateCoordinator> UpdateCoordinator::make(
    UpdateFeed feed, UpdateInstaller installer, std::string installedVersion,
    std::string systemVersion, std::filesystem::path bundle, Environment environment) {
    // Only the executor and the working folder get defaults here. The main queue, relaunch and
    // quit are used later without a check, so the caller has to supply them.
    if (!environment.background) {
        environment.background = [](std::function<void()> work) {
            CoreTypes::TaskPool::shared().post(std::move(work));
        };
    }
    if (environment.workingDirectory.empty()) {
        environment.workingDirectory = workingDirectory();
    }
    // The constructor is private, so make_shared cannot reach it. The object must be owned by a
    // shared_ptr from the start, because weak_from_this yields an empty pointer otherwise and each
    // background result would be dropped.
    return std::shared_ptr<UpdateCoordinator>(
        new UpdateCoordinator(std::move(feed), std::move(installer), std::move(installedVersion),
                              std::move(systemVersion), std::move(bundle), std::move(environment)));
}

UpdateCoordinator::UpdateCoordinator(UpdateFeed feed, UpdateInstaller installer,
                                     std::string installedVersion, std::string systemVersion,
                                     std::filesystem::path bundle, Environment environment)
    : feed_(std::move(feed)),
      installer_(std::move(installer)),
      installedVersion_(std::move(installedVersion)),
      systemVersion_(std::move(systemVersion)),
      bundle_(std::move(bundle)),
      environment_(std::move(environment)) {}

CoreTypes::Connection UpdateCoordinator::observeState(
    std::function<void(const UpdateState&)> observer) {
    return state_.observe(std::move(observer));
}

template <class Result>
void UpdateCoordinator::runInBackground(std::function<Result()> work,
                                        std::function<void(UpdateCoordinator&, Result)> apply) {
    // The task holds only a weak pointer, so a slow download does not keep the coordinator alive.
    // The queue is captured separately because it is needed even after the coordinator has gone.
    std::weak_ptr<UpdateCoordinator> weak = weak_from_this();
    environment_.background([work = std::move(work), apply = std::move(apply), weak,
                             queue = environment_.mainQueue]() mutable {
        // The result lives in a shared_ptr so that the posted closure can be copied without
        // copying the result, which is moved out once, on the main queue.
        auto result = std::make_shared<Result>(work());
        queue->post([apply = std::move(apply), weak, result] {
            // The lock keeps the coordinator alive while apply runs. If it fails, apply is
            // skipped, and so is whatever completion apply carries.
            if (auto self = weak.lock()) {
                apply(*self, std::move(*result));
            }
        });
    });
}

std::function<UpdateCoordinator::FeedOutcome()> UpdateCoordinator::fetchManifest() const {
    // The feed is copied into the closure so that the background thread never reads the
    // coordinator's own members.
    return [feed = feed_]() -> FeedOutcome {
        try {
            return feed.manifest();
        } catch (const UpdateFeedError& e) {
            // The error becomes a value of the variant, so it can travel to the main queue like a
            // manifest does.
            return e;
        }
    };
}

void UpdateCoordinator::checkForUpdates() {
    environment_.mainQueue->post([weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            self->check();
        }
    });
}

void UpdateCoordinator::check(std::function<void()> completion) {
    state_.set({UpdateState::Checking{}});
    // The earlier offer is dropped at the start, so after a check that fails or finds nothing,
    // prepare has nothing old to download.
    offered_.reset();
    runInBackground<FeedOutcome>(fetchManifest(), [completion = std::move(completion)](
                                                      UpdateCoordinator& self,
                                                      FeedOutcome outcome) {
        if (const auto* error = std::get_if<UpdateFeedError>(&outcome)) {
            self.state_.set(failed(error->reason()));
        } else {
            const auto& manifest = std::get<ReleaseManifest>(outcome);
            const auto decision =
                UpdateDecision::evaluate(manifest, self.installedVersion_, self.systemVersion_);
            if (const auto* a = std::get_if<UpdateAvailability::Available>(&decision.value)) {
                // The offer is stored before the state changes, so an observer that reacts to
                // Available can already read offeredVersion() or call prepare().
                self.offered_ = a->manifest;
                self.state_.set({UpdateState::Available{a->manifest.version}});
            } else if (const auto* r =
                           std::get_if<UpdateAvailability::RequiresNewerMacOS>(&decision.value)) {
                self.state_.set(failed("version " + r->manifest.version + " needs macOS " +
                                       r->minimum + " or later"));
            } else if (const auto* f = std::get_if<UpdateAvailability::Failed>(&decision.value)) {
                self.state_.set(failed(f->reason));
            } else {
                self.state_.set({UpdateState::UpToDate{}});
            }
        }
        if (completion) {
            completion();
        }
    });
}

// Unlike check, this neither shows Checking nor clears the earlier offer, and it logs failures
// instead of putting them in the state. A failed quiet check therefore leaves both the state and
// the offer as they were.
void UpdateCoordinator::checkInBackground(
    std::optional<std::string> skipping,
    std::function<void(std::optional<std::string>)> completion) {
    runInBackground<FeedOutcome>(fetchManifest(), [skipping = std::move(skipping),
                                                   completion = std::move(completion)](
                                                      UpdateCoordinator& self,
                                                      FeedOutcome outcome) {
        // The lambda is called on the spot, so its early returns all lead to the single completion
        // call below; capturing by reference works because it never outlives this callback.
        const auto announce = [&]() -> std::optional<std::string> {
            if (const auto* error = std::get_if<UpdateFeedError>(&outcome)) {
                Log::app().log("background update check failed: %{public}s",
                               error->reason().c_str());
                return std::nullopt;
            }
            const auto& manifest = std::get<ReleaseManifest>(outcome);
            const auto decision =
                UpdateDecision::evaluate(manifest, self.installedVersion_, self.systemVersion_);
            if (const auto* a = std::get_if<UpdateAvailability::Available>(&decision.value)) {
                self.offered_ = a->manifest;
                self.state_.set({UpdateState::Available{a->manifest.version}});
                // A skipped version is still stored and shown as Available; only the announcement
                // is withheld. With "2.1" skipped, an offer of "2.1" gives the completion nothing,
                // while "2.2" is announced.
                if (skipping && *skipping == a->manifest.version) {
                    Log::app().log("update %{public}s was skipped by the user",
                                   a->manifest.version.c_str());
                    return std::nullopt;
                }
                return a->manifest.version;
            }
            if (const auto* r =
                    std::get_if<UpdateAvailability::RequiresNewerMacOS>(&decision.value)) {
                Log::app().log("update %{public}s needs macOS %{public}s",
                               r->manifest.version.c_str(), r->minimum.c_str());
            } else if (const auto* f = std::get_if<UpdateAvailability::Failed>(&decision.value)) {
                Log::app().log("background update check unusable: %{public}s", f->reason.c_str());
            } else if (std::holds_alternative<UpdateState::Idle>(self.state_.get().value)) {
                self.state_.set({UpdateState::UpToDate{}});
            }
            return std::nullopt;
        }();
        if (completion) {
            completion(announce);
        }
    });
}

std::optional<std::string> UpdateCoordinator::offeredVersion() const {
    if (!offered_) {
        return std::nullopt;
    }
    return offered_->version;
}

std::optional<std::string> UpdateCoordinator::offeredNotesURL() const {
    if (!offered_ || !offered_->notes) {
        return std::nullopt;
    }
    return resolveURLReference(feed_.manifestURL(), *offered_->notes);
}

void UpdateCoordinator::prepare(std::function<void()> completion) {
    // Capturing completion by reference is enough, as finish is used only in the early exits,
    // before completion is moved into the background callback.
    const auto finish = [&] {
        if (completion) {
            completion();
        }
    };
    if (!offered_) {
        state_.set(failed("there is nothing to download"));
        return finish();
    }
    const auto image = feed_.imageURL(*offered_);
    if (!image) {
        state_.set(failed("there is nothing to download"));
        return finish();
    }
    // A copy is taken because a new check may reset or replace offered_ while this release is
    // still being staged.
    const auto manifest = *offered_;
    state_.set({UpdateState::Preparing{manifest.version}});
    using Outcome = std::variant<UpdateInstaller::StagedUpdate, UpdateInstallFailure>;
    runInBackground<Outcome>(
        [installer = installer_, manifest, image = *image,
         directory = environment_.workingDirectory]() -> Outcome {
            try {
                return installer.stage(manifest, image, directory);
            } catch (const UpdateInstallFailure& f) {
                return f;
            }
        },
        [completion = std::move(completion)](UpdateCoordinator& self, Outcome outcome) {
            if (const auto* f = std::get_if<UpdateInstallFailure>(&outcome)) {
                self.state_.set(failed(f->reason()));
            } else {
                auto staged = std::get<UpdateInstaller::StagedUpdate>(std::move(outcome));
                // The version is read first because the next line moves staged away. staged_ is
                // then filled before Ready is shown, so install() called from an observer finds
                // it.
                const auto version = staged.version;
                self.staged_ = std::move(staged);
                self.state_.set({UpdateState::Ready{version}});
            }
            if (completion) {
                completion();
            }
        });
}

void UpdateCoordinator::install() {
    if (!staged_) {
        state_.set(failed("there is nothing ready to install"));
        return;
    }
    // The replacement runs on the calling thread. If it fails, the app is not relaunched and
    // staged_ is kept, so install() can be called again.
    try {
        installer_.replace(bundle_, *staged_);
    } catch (const UpdateInstallFailure& f) {
        state_.set(failed(f.reason()));
        return;
    }
    // The relaunch callback may arrive on any thread, so it only posts to the main queue. quit is
    // captured by value, so a successful start ends this app even if the coordinator no longer
    // exists; only the error path needs it.
    environment_.relaunch(bundle_, [weak = weak_from_this(), queue = environment_.mainQueue,
                                    quit = environment_.quit](std::optional<std::string> error) {
        queue->post([weak, quit, error = std::move(error)] {
            // Quitting after a failed start would leave no app running.
            if (!error) {
                quit();
            } else if (auto self = weak.lock()) {
                self->state_.set(
                    failed("the new version is installed but could not be started: " + *error));
            }
        });
    });
}

std::string UpdateCoordinator::currentSystemVersion() {
    const auto v = Platform::current().osVersion;
    return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
}

std::filesystem::path UpdateCoordinator::workingDirectory() {
    // A TMPDIR this process cannot write in (read-only, another user's) is
    // passed over as one that names no folder is.
    const auto temporary = CoreTypes::findTemporaryFolder().path.value_or("/tmp");
    // The name is fixed, so later runs with the same temporary folder come back to the same
    // working folder.
    return temporary / (std::string(CoreTypes::AppIdentity::bundleID) + ".update");
}

}  // namespace norvane::Updates
