/*
 * Builds an UpdateCoordinator whose outside calls are lambdas over plain members and a temporary
 * folder, so a test steers it by assigning members. The lambdas read manifestText, feedFailure,
 * image and relaunchError when they are called, so a change takes effect at the next step without
 * rebuilding anything. The constructor first lays out the apps and the offer, then makes the feed
 * and the installer, and last the coordinator that uses both. check, checkQuietly and prepare each
 * start an operation and drain the queue, so its result is there when they return.
 */
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "CoreTypes/Support/MainQueue.hpp"
#include "CoreTypesTests/TempFolder.hpp"
#include "Platform/Process/ProcessRunner.hpp"
#include "Platform/Security/SimulatedCodeSigning.hpp"
#include "Updates/UpdateCoordinator.hpp"
#include "UpdatesTestSupport.hpp"

namespace norvane::testing {

/// A coordinator over a feed and an installer that need no network or disk
/// image: the manifest is text, the image bytes, and the disk-image tool
/// copies a signed app to the mount point. Background work runs inline;
/// results wait on a manual main queue.
struct Coordination {
    static constexpr const char* kImage = "a disk image of Norvane 2.1";

    // Has to come before bundle, whose initialiser asks it for its path. Members are destroyed in
    // reverse order, so the folder also outlives the coordinator.
    TempFolder folder;
    std::shared_ptr<CoreTypes::ManualMainQueue> queue =
        std::make_shared<CoreTypes::ManualMainQueue>();
    std::shared_ptr<Platform::SimulatedCodeSigning> signing =
        std::make_shared<Platform::SimulatedCodeSigning>();
    std::string manifestText;
    std::optional<std::string> feedFailure;
    int fetches = 0;
    // What a download returns. The manifest from offer describes kImage, so assigning other text
    // here makes the size or digest disagree with the offer.
    std::string image = kImage;
    std::filesystem::path bundle = folder.path() / "Applications" / "Norvane.app";
    std::optional<std::string> relaunchError;
    std::vector<std::filesystem::path> relaunched;
    int quits = 0;
    std::shared_ptr<Updates::UpdateCoordinator> coordinator;

    // The lambdas made here capture this, so the object must stay where it was built; those in a
    // copy would still act on the first object.
    Coordination() {
        makeApp(folder.path() / "image" / "Norvane.app", "2.1");
        signing->trust(folder.path() / "image" / "Norvane.app", {"TEAM1", true, true});
        makeApp(bundle, "2.0");
        offer("2.1");
        Updates::UpdateFeed feed("https://updates.norvane.net/stable/release.json",
                                 [this](const std::string&) {
                                     // Counted before the failure is thrown, so a failed fetch
                                     // counts too.
                                     ++fetches;
                                     if (feedFailure) {
                                         throw std::runtime_error(*feedFailure);
                                     }
                                     return bytesOf(manifestText);
                                 });
        Updates::UpdateInstaller installer(
            "TEAM1",
            {.download = [this](const std::string&, std::size_t) { return bytesOf(image); },
             .runProcess =
                 [this](const std::string&, const std::vector<std::string>& args) {
                     // The fake relies on the order of the installer's arguments: the mount point
                     // is number 6 for attach and number 1 for any other call. A shorter list
                     // makes at throw.
                     if (args.at(0) == "attach") {
                         // Links are copied as links because makeApp puts one at Contents/Current.
                         // Without that option the recursive copy would follow it and leave a real
                         // folder in its place.
                         std::filesystem::copy(folder.path() / "image", args.at(6),
                                               std::filesystem::copy_options::recursive |
                                                   std::filesystem::copy_options::copy_symlinks);
                     } else {
                         std::filesystem::remove_all(args.at(1));
                     }
                     return std::string();
                 },
             .codeSigning = signing,
             .fileFault = {}});
        // Both must be set before useSystemVersion, which dereferences them. They are kept so that
        // a test can call it again and get a coordinator over the same feed and installer.
        feed_ = std::move(feed);
        installer_ = std::move(installer);
        useSystemVersion("15.5.0");
    }

    /// Builds the coordinator anew for another running system.
    void useSystemVersion(const std::string& version) {
        // Replaces only the pointer held here: code that took a copy of the earlier one goes on
        // with the earlier coordinator.
        coordinator = Updates::UpdateCoordinator::make(
            *feed_, *installer_, "2.0", version, bundle,
            {.mainQueue = queue,
             .relaunch =
                 [this](const std::filesystem::path& app, auto done) {
                     // Recorded before the answer is given, so an attempt that reports
                     // relaunchError is listed too.
                     relaunched.push_back(app);
                     done(relaunchError);
                 },
             .quit = [this] { ++quits; },
             .background = [](std::function<void()> work) { work(); },
             .workingDirectory = folder.path() / "work"});
    }

    void offer(const std::string& version, const std::string& minimum = "14.0",
               const std::string& url = "Norvane-2.1.dmg",
               const std::optional<std::string>& notes = std::nullopt) {
        auto manifest = manifestFor(kImage, url);
        manifest.version = version;
        manifest.minimumMacOS = minimum;
        manifest.notes = notes;
        // The JSON is joined by hand without escaping, so a quote or backslash in an argument
        // would break it. The notes key is left out altogether when there are no notes.
        manifestText = "{\"version\": \"" + version + "\", \"url\": \"" + url +
                       "\", \"sha256\": \"" + manifest.sha256 +
                       "\", \"bytes\": " + std::to_string(manifest.bytes) +
                       ", \"minimumMacOS\": \"" + minimum +
                       "\", \"signing\": {\"team\": \"TEAM1\", \"notarised\": true}" +
                       (notes ? ", \"notes\": \"" + *notes + "\"" : std::string()) + "}";
    }

    void check() {
        coordinator->check();
        queue->drain();
    }
    std::optional<std::string> checkQuietly(std::optional<std::string> skipping = std::nullopt) {
        // The outer optional tells whether the callback ran, the inner one is its answer. If the
        // drain brought no answer, value throws, so a lost callback cannot pass for a check that
        // found nothing.
        std::optional<std::optional<std::string>> result;
        coordinator->checkInBackground(std::move(skipping),
                                       [&](std::optional<std::string> v) { result = v; });
        queue->drain();
        return result.value();
    }
    void prepare() {
        coordinator->prepare();
        queue->drain();
    }

private:
    // Empty only until the constructor body fills them, once the apps and the manifest text are in
    // place.
    std::optional<Updates::UpdateFeed> feed_;
    std::optional<Updates::UpdateInstaller> installer_;
};

}  // namespace norvane::testing
