/*
 * Runs an update coordinator through checking, preparing, installing and relaunching, and compares
 * the states, log lines and quit counts that come out. A Coordination object supplies the
 * surroundings: a test changes what the site offers, what fails or what the image holds, then runs
 * the step that reads it. Left alone, it offers 2.1. Order matters, because preparing needs an
 * offer from an earlier check and installing needs a staged update. The outcome of a check or a
 * relaunch arrives through a queue, so a test that calls the coordinator directly drains that
 * queue before looking for it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "CoreTypes/Logging/CaptureSink.hpp"
#include "CoreTypes/Support/MainQueue.hpp"
#include "CoreTypesTests/TempFolder.hpp"
#include "Platform/PlatformServices.hpp"
#include "Platform/Security/SimulatedCodeSigning.hpp"
#include "TestSupport/TestEnvironment.hpp"
#include "Updates/UpdateCoordinator.hpp"
#include "UpdatesCoordination.hpp"

using namespace norvane::Updates;
using norvane::testing::Coordination;
namespace fs = std::filesystem;

namespace {

// Failed states are compared by their whole reason text, so rewording a message in the
// coordinator, the feed or the installer breaks the cases that quote it.
UpdateState failed(std::string reason) {
    return {UpdateState::Failed{std::move(reason)}};
}

TEST(UpdateCoordinator, MovesThroughItsStates) {
    using S = UpdateState;
    // One scenario: the steps run on a fresh fixture, and only the state they end in is compared.
    // Return values along the way are checked inside the steps.
    struct Case {
        const char* name;
        std::function<void(Coordination&)> steps;
        UpdateState expected;
    };
    const std::vector<Case> cases = {
        {"newer", [](Coordination& c) { c.check(); }, {S::Available{"2.1"}}},
        {"same version",
         [](Coordination& c) {
             // 2.0 counts as the running version, so an equal offer gives UpToDate rather than
             // Available.
             c.offer("2.0");
             c.check();
         },
         {S::UpToDate{}}},
        {"needs a newer system",
         [](Coordination& c) {
             // Both versions are compared by their numbers: 13.6.1 is below 14.0, so the newer
             // release is reported as a failure instead of being offered.
             c.offer("3.0", "14.0");
             c.useSystemVersion("13.6.1");
             c.check();
         },
         failed("version 3.0 needs macOS 14.0 or later")},
        {"unreadable offer",
         [](Coordination& c) {
             // A version with a suffix is not readable as a version, and this must end in a
             // failure rather than pass as 3.0 or as up to date.
             c.offer("3.0-beta");
             c.check();
         },
         failed("the site is offering a version this app cannot read")},
        {"site down",
         [](Coordination& c) {
             c.feedFailure = "The request timed out.";
             c.check();
         },
         failed("the update site could not be reached: The request timed out.")},
        {"garbage",
         [](Coordination& c) {
             c.manifestText = "<html>";
             c.check();
         },
         failed("the update site said something unreadable: dataCorrupted: The given data was not "
                "valid JSON.")},
        {"prepare without an offer", [](Coordination& c) { c.prepare(); },
         failed("there is nothing to download")},
        {"prepare after up to date",
         [](Coordination& c) {
             // The first check leaves 2.1 on offer and the second finds 2.0. Preparing then has to
             // fail, which shows that the second check dropped the earlier offer instead of
             // leaving it downloadable.
             c.check();
             c.offer("2.0");
             c.check();
             c.prepare();
         },
         failed("there is nothing to download")},
        {"prepare without an image address",
         [](Coordination& c) {
             // The spaces keep this from resolving to an address. The release has a readable
             // version, but there is no image to fetch, so preparing ends as if nothing were
             // offered.
             c.offer("2.1", "14.0", "not an address.dmg");
             c.check();
             c.prepare();
         },
         failed("there is nothing to download")},
        {"prepared",
         [](Coordination& c) {
             c.check();
             c.prepare();
         },
         {S::Ready{"2.1"}}},
        {"prepare fails",
         [](Coordination& c) {
             // The word is 9 bytes long while the manifest still states 27, so the size comparison
             // rejects the download.
             c.image = "truncated";
             c.check();
             c.prepare();
         },
         failed("the download is 9 bytes, and the site said 27")},
        {"install without a staged update", [](Coordination& c) { c.coordinator->install(); },
         failed("there is nothing ready to install")},
        {"quiet and up to date from idle",
         [](Coordination& c) {
             c.offer("2.0");
             EXPECT_EQ(c.checkQuietly(), std::nullopt);
         },
         {S::UpToDate{}}},
        {"quiet and up to date after a failure",
         [](Coordination& c) {
             // Preparing without an offer puts the coordinator into Failed. The quiet check that
             // follows finds nothing new and must not replace that message, whereas from idle the
             // same result does move the state to UpToDate.
             c.prepare();
             c.offer("2.0");
             EXPECT_EQ(c.checkQuietly(), std::nullopt);
         },
         failed("there is nothing to download")},
        {"quiet failure keeps the state",
         [](Coordination& c) {
             // The offer found by the first check has to survive a quiet check that cannot reach
             // the site; the caller just gets nullopt.
             c.check();
             c.feedFailure = "offline";
             EXPECT_EQ(c.checkQuietly(), std::nullopt);
         },
         {S::Available{"2.1"}}},
        {"quiet finds a release over a staged one",
         [](Coordination& c) {
             // The quiet check returns the version to announce and moves the state from Ready back
             // to Available, even though the release it found is the one already staged.
             c.check();
             c.prepare();
             EXPECT_EQ(c.checkQuietly(), "2.1");
         },
         {S::Available{"2.1"}}},
        {"quiet finds a skipped release",
         [](Coordination& c) { EXPECT_EQ(c.checkQuietly("2.1"), std::nullopt); },
         {S::Available{"2.1"}}},
    };
    for (const auto& c : cases) {
        // A new fixture for each case keeps an offer or failure left by one scenario from deciding
        // the next.
        Coordination setup;
        c.steps(setup);
        EXPECT_EQ(setup.coordinator->state(), c.expected) << c.name;
    }
}

TEST(UpdateCoordinator, ShowsCheckingAndClearsTheOfferWhileItChecks) {
    Coordination setup;
    // A first completed check is needed so that there is an offer for the second one to clear.
    setup.check();
    ASSERT_EQ(setup.coordinator->offeredVersion(), "2.1");
    std::vector<UpdateState> seen;
    // Subscribing after the first check shows that observers hear about changes only: the
    // Available state already in force is not replayed, so it is absent from the list compared
    // below.
    auto connection =
        setup.coordinator->observeState([&](const UpdateState& s) { seen.push_back(s); });
    // Called on the coordinator itself, without the fixture's check(), which returns with the
    // outcome already in place. The result stays queued here, and that leaves Checking visible
    // until the queue is drained.
    setup.coordinator->check();
    EXPECT_EQ(setup.coordinator->state(), UpdateState{UpdateState::Checking{}});
    EXPECT_EQ(setup.coordinator->offeredVersion(), std::nullopt);
    setup.queue->drain();
    EXPECT_EQ(seen, (std::vector<UpdateState>{{UpdateState::Checking{}},
                                              {UpdateState::Available{"2.1"}}}));

    // The notes address is relative and resolves against the folder of the feed's address, so
    // notes/2.1.html ends up under /stable/.
    setup.offer("2.1", "14.0", "Norvane-2.1.dmg", "notes/2.1.html");
    setup.check();
    EXPECT_EQ(setup.coordinator->offeredNotesURL(),
              "https://updates.norvane.net/stable/notes/2.1.html");
}

TEST(UpdateCoordinator, LogsWhatQuietChecksFind) {
    // Collects everything logged while the steps run, as "category: message". The expectations
    // compare the complete list, so one additional log line from a quiet check fails the test too.
    const auto linesOf = [](const std::function<void(Coordination&)>& steps) {
        auto sink = std::make_shared<norvane::CoreTypes::CaptureSink>();
        // Installed before the fixture is built, so that whatever the coordinator logs from its
        // construction onwards is captured.
        norvane::CoreTypes::ScopedLogSink scoped(sink);
        Coordination setup;
        steps(setup);
        std::vector<std::string> lines;
        for (const auto& e : sink->entries()) {
            lines.push_back(e.category + ": " + e.message);
        }
        return lines;
    };
    EXPECT_EQ(linesOf([](Coordination& c) { c.checkQuietly("2.1"); }),
              std::vector<std::string>{"app: update 2.1 was skipped by the user"});
    EXPECT_EQ(
        linesOf([](Coordination& c) {
            c.feedFailure = "offline";
            c.checkQuietly();
        }),
        std::vector<std::string>{
            "app: background update check failed: the update site could not be reached: offline"});
    EXPECT_EQ(linesOf([](Coordination& c) {
                  // The fixture's system is older than 16.0, so the release cannot be offered. A
                  // quiet check logs that in its own wording, without the failure prefix used for
                  // an unreachable site.
                  c.offer("3.0", "16.0");
                  c.checkQuietly();
              }),
              std::vector<std::string>{"app: update 3.0 needs macOS 16.0"});
    EXPECT_EQ(linesOf([](Coordination& c) {
                  c.offer("x");
                  c.checkQuietly();
              }),
              std::vector<std::string>{"app: background update check unusable: the site is "
                                       "offering a version this app cannot read"});
}

TEST(UpdateCoordinator, QuitsOnlyOnceTheNewVersionHasStarted) {
    for (const bool starts : {false, true}) {
        Coordination setup;
        // nullopt stands for a successful launch; a string is the reason the launch failed.
        setup.relaunchError =
            starts ? std::nullopt
                   : std::optional<std::string>("The application could not be launched.");
        setup.check();
        setup.prepare();
        setup.coordinator->install();
        setup.queue->drain();
        // The replacement happens before the relaunch and is not undone when that fails: the
        // bundle holds 2.1 in both rounds, and one relaunch was requested.
        EXPECT_EQ(norvane::testing::readFile(setup.bundle / "Contents/MacOS/Norvane"), "#!2.1");
        EXPECT_EQ(setup.relaunched, std::vector<fs::path>{setup.bundle});
        // Quitting after a failed launch would leave the user with no running app, so the old
        // process stays and reports the reason.
        EXPECT_EQ(setup.quits, starts ? 1 : 0);
        EXPECT_EQ(
            setup.coordinator->state(),
            starts
                ? UpdateState{UpdateState::Ready{"2.1"}}
                : failed("the new version is installed but could not be started: The application "
                         "could not be launched."));
    }
}

TEST(UpdateCoordinator, AFailedInstallCanBeTriedAgain) {
    Coordination setup;
    setup.check();
    setup.prepare();
    // Puts a plain file where the folder containing the app should be. Nothing can be created
    // beneath a file whatever the permissions, so the replacement fails even when the tests run as
    // root.
    fs::remove_all(setup.bundle.parent_path());
    norvane::testing::writeFile(setup.bundle.parent_path(), "not a folder");
    // The queue is not drained here: a failure to put the app in place shows in the state as soon
    // as install() returns.
    setup.coordinator->install();
    const auto& state = setup.coordinator->state();
    ASSERT_TRUE(std::holds_alternative<UpdateState::Failed>(state.value));
    EXPECT_TRUE(std::get<UpdateState::Failed>(state.value)
                    .reason.starts_with("the update could not be put in place: "));

    // With a real folder back, install() is called again with no new check or download, so the
    // staged update must have outlived the failure. No old app exists at this point, and the
    // replacement has to cope with that too.
    fs::remove(setup.bundle.parent_path());
    fs::create_directories(setup.bundle.parent_path());
    setup.coordinator->install();
    setup.queue->drain();
    EXPECT_EQ(setup.quits, 1);
}

TEST(UpdateCoordinator, ResultsForAGoneCoordinatorAreDropped) {
    Coordination setup;
    // Left undrained on purpose, so that a result is still pending when the coordinator goes away.
    setup.coordinator->check();
    std::weak_ptr<UpdateCoordinator> weak = setup.coordinator;
    setup.coordinator.reset();
    EXPECT_TRUE(weak.expired()) << "pending work does not keep it alive";
    // The pending work still runs, once, and has to notice that its coordinator no longer exists
    // instead of touching it.
    EXPECT_EQ(setup.queue->drain(), 1u);
}

TEST(UpdateCoordinator, DescribesTheRunningSystem) {
    norvane::Platform::ScopedPlatform platform({.osVersion = {14, 5, 0}});
    // All three parts are printed, including a zero patch number: {14, 5, 0} gives 14.5.0 and not
    // 14.5.
    EXPECT_EQ(UpdateCoordinator::currentSystemVersion(), "14.5.0");
    EXPECT_EQ(UpdateCoordinator::workingDirectory().filename(), "net.norvane.app.update");
}

TEST(UpdateCoordinator, StagesInTmpWhereTMPDIRNamesAFile) {
    const norvane::testing::TempFolder folder;
    const auto file = folder.path() / "file";
    // The temporary stream is closed at the end of this statement, so the file is on disk before
    // TMPDIR points to it.
    std::ofstream(file) << "not a folder";
    const norvane::testing::ScopedEnv tmpdir("TMPDIR", file.string());
    // A TMPDIR that exists but is not a folder cannot hold the working folder, so the path falls
    // back to /tmp with the same folder name.
    EXPECT_EQ(UpdateCoordinator::workingDirectory(), "/tmp/net.norvane.app.update");
}

}  // namespace
