/*
 * Stages releases and swaps them into place on a simulated machine, checking what is left on disk
 * and which tool calls were made. Staging downloads the image into a private working folder,
 * compares it with the manifest, attaches it and checks the signature of the app inside. The image
 * then stays mounted, because replacing copies the app from it and detaches it only after
 * succeeding. The Installation fixture holds the HTTPS server, folders, tool and signing records
 * that both steps share. Faults injected into single file operations show that a working app
 * survives a failed replacement.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "CoreTypesTests/TempFolder.hpp"
#include "Platform/Process/ProcessRunner.hpp"
#include "Platform/Process/SimulatedProcessRunner.hpp"
#include "Platform/Security/SimulatedCodeSigning.hpp"
#include "TestHttpsServer.hpp"
#include "TestSupport/ThrownError.hpp"
#include "Updates/UpdateInstaller.hpp"
#include "UpdatesTestSupport.hpp"

using namespace norvane::Updates;
using norvane::CoreTypes::ManualClock;
using norvane::CoreTypes::seconds;
using norvane::CoreTypes::SystemClock;
using norvane::Platform::PosixProcessRunner;
using norvane::Platform::ProcessOutput;
using norvane::Platform::SimulatedCodeSigning;
using norvane::Platform::SimulatedProcessRunner;
using norvane::testing::makeApp;
using norvane::testing::manifestFor;
using norvane::testing::readFile;
using norvane::testing::TempFolder;
using norvane::testing::TestHttpsServer;
using norvane::testing::thrownError;
using norvane::testing::writeFile;
namespace fs = std::filesystem;

namespace {

// 27 bytes long, which is the size the refused downloads are measured against. The simulated
// disk-image tool also compares an image with this text before attaching it.
constexpr const char* kImage = "a disk image of Norvane 2.1";
using Invocation = SimulatedProcessRunner::Invocation;

// A machine whose disk-image tool "mounts" the folder `imageContents` by
// copying it to the mount point, when the image file holds kImage.
struct Installation {
    TestHttpsServer server;
    // Declared ahead of the paths below, because members are initialised in declaration order and
    // those paths are built from folder.path().
    TempFolder folder;
    std::shared_ptr<SimulatedProcessRunner> processes =
        std::make_shared<SimulatedProcessRunner>(std::make_shared<ManualClock>(true));
    std::shared_ptr<SimulatedCodeSigning> signing = std::make_shared<SimulatedCodeSigning>();
    fs::path imageContents = folder.path() / "image";
    // Not created by the fixture: staging makes it, and some tests put something else there first.
    fs::path work = folder.path() / "work";
    fs::path installed = folder.path() / "Applications" / "Norvane.app";
    // Empty means that no file operation fails. It is looked up at the moment of each operation,
    // so a test can set or clear it between staging and replacing.
    UpdateInstaller::FileFault fileFault;

    Installation() {
        makeApp(imageContents / "Norvane.app", "2.1");
        // A hidden folder beside the app, so that staging has to pick the application out of the
        // image instead of taking whatever entry it meets.
        writeFile(imageContents / ".background/b.png", "png");
        signing->trust(imageContents / "Norvane.app", {"TEAM1", true, true});
        makeApp(installed, "2.0");
        server.route("/Norvane-2.1.dmg", TestHttpsServer::Route::respond(200, kImage));
        processes->installTool(UpdateInstaller::kDiskImageTool,
                               [](const std::vector<std::string>& args) {
                                   (void)args;
                                   return ProcessOutput{1, "unexpected"};
                               });
        useImage(imageContents);
    }

    void useImage(const fs::path& contents) {
        // The folder is captured by value, since the tool keeps running this function after the
        // argument is gone.
        processes->installTool(
            UpdateInstaller::kDiskImageTool, [contents](const std::vector<std::string>& args) {
                // The seven arguments follow the order in attachCall(): args[1] is the image file
                // and args[6], after -mountpoint, is the mount point. A change to the installer's
                // command line has to be made in both places.
                if (args.size() == 7 && args[0] == "attach") {
                    // Checking the file's content shows that the downloaded bytes were completely
                    // written before the tool was started.
                    if (readFile(args[1]) != kImage) {
                        return ProcessOutput{1, "hdiutil: attach failed - image not recognized\n"};
                    }
                    // Symbolic links are copied as links. Following them would turn
                    // Contents/Current into an ordinary entry, and the check that the installed
                    // app keeps its link would fail.
                    fs::copy(contents, args[6],
                             fs::copy_options::recursive | fs::copy_options::copy_symlinks);
                    return ProcessOutput{0, "/dev/disk4\t\t" + args[6] + "\n"};
                }
                if (args.size() == 3 && args[0] == "detach") {
                    // Deleting the copied tree stands in for unmounting, so a mount folder that is
                    // still there means the image was not detached.
                    fs::remove_all(args[1]);
                    return ProcessOutput{0, ""};
                }
                return ProcessOutput{1, "hdiutil: unknown verb\n"};
            });
    }

    // Builds a new installer on each call, with the same process runner and signing records.
    // Staging and replacing therefore go through different objects, so what links them must be on
    // disk or in the StagedUpdate.
    UpdateInstaller installer(std::string team = "TEAM1") {
        return UpdateInstaller(
            std::move(team),
            {.download = UpdateInstaller::fetch(
                 {.stallTimeout = seconds(10), .trustedCertificates = server.certificate()}),
             .runProcess = UpdateInstaller::run(processes),
             .codeSigning = signing,
             .fileFault = [this](std::string_view step, const fs::path& path) {
                 // Captures the fixture itself and not a copy of the fault, which is how later
                 // changes to fileFault take effect. The fixture has to outlive the installer. A
                 // default error code means that the operation goes ahead.
                 return fileFault ? fileFault(step, path) : std::error_code();
             }});
    }

    // Joins the manifest's url directly to the server's root, so a test selects a route through
    // the file name in its manifest.
    UpdateInstaller::StagedUpdate stage(const ReleaseManifest& manifest) {
        return installer().stage(manifest, server.url("/" + manifest.url), work);
    }

    // The exact call expected for attaching. The read-only flag and the fixed mount point are part
    // of what is compared, as is the time limit.
    [[nodiscard]] Invocation attachCall() const {
        return {UpdateInstaller::kDiskImageTool,
                {"attach", (work / "update.dmg").string(), "-nobrowse", "-readonly", "-quiet",
                 "-mountpoint", (work / "mount").string()},
                UpdateInstaller::kToolTimeout};
    }
    [[nodiscard]] Invocation detachCall() const {
        return {UpdateInstaller::kDiskImageTool,
                {"detach", (work / "mount").string(), "-quiet"},
                UpdateInstaller::kToolTimeout};
    }
};

TEST(UpdateInstaller, StagesAVerifiedReleaseAndPutsItInPlace) {
    Installation setup;
    const auto staged = setup.stage(manifestFor(kImage));
    EXPECT_EQ(staged, (UpdateInstaller::StagedUpdate{setup.work / "mount" / "Norvane.app",
                                                     setup.work / "mount", "2.1"}));
    EXPECT_EQ(readFile(setup.work / "update.dmg"), kImage);
    struct stat info {};
    ASSERT_EQ(::stat(setup.work.c_str(), &info), 0);
    // The mask keeps just the permission bits: 0700 lets the owner in and shuts out group and
    // others.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // No detach yet: the staged app lives on the mounted image and has to stay readable until it
    // is copied.
    EXPECT_EQ(setup.processes->invocations(), std::vector<Invocation>{setup.attachCall()});

    setup.installer().replace(setup.installed, staged);
    EXPECT_EQ(readFile(setup.installed / "Contents/MacOS/Norvane"), "#!2.1");
    // The app in the image contains this link, and it has to arrive as a link rather than as a
    // copy of its target.
    EXPECT_TRUE(fs::is_symlink(setup.installed / "Contents/Current"));
    EXPECT_FALSE(fs::exists(setup.installed.parent_path() / "Norvane.app.old-2.1"));
    // Exactly one entry, the app itself, so neither the set-aside copy nor the temporary new copy
    // was left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(setup.installed.parent_path()), {}), 1);
    EXPECT_EQ(setup.processes->invocations(),
              (std::vector<Invocation>{setup.attachCall(), setup.detachCall()}));
    EXPECT_FALSE(fs::exists(setup.work / "mount"));
}

TEST(UpdateInstaller, RefusesWhatTheManifestDoesNotVouchFor) {
    Installation setup;
    setup.server.route("/short.dmg", TestHttpsServer::Route::respond(200, "a disk image"));
    // Sends a body without an end, so the test finishes only if the download stops by itself.
    setup.server.route("/endless.dmg", TestHttpsServer::Route::endless());
    auto endless = manifestFor(kImage, "endless.dmg");
    // Raised from 27 so that the cut-off is seen well into a longer transfer.
    endless.bytes = 100000;
    const auto wrongSize = [](std::int64_t expected, std::int64_t actual) {
        return UpdateInstallFailure(UpdateInstallFailure::Rejected{
            UpdateVerificationFailure(UpdateVerificationFailure::WrongSize{expected, actual})});
    };

    struct Case {
        const char* name;
        ReleaseManifest manifest;
        UpdateInstallFailure failure;
    };
    // In "short" the 12 bytes of "a disk image" arrive instead of 27. A missing file is judged by
    // size as well: the 9 bytes are the body of the server's error answer. The endless download is
    // cut off at 100001 bytes, one more than announced, which is enough to know that it is too
    // long.
    const std::vector<Case> cases = {
        {"short", manifestFor(kImage, "short.dmg"), wrongSize(27, 12)},
        {"404", manifestFor(kImage, "missing.dmg"), wrongSize(27, 9)},
        {"endless", endless, wrongSize(100000, 100001)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(thrownError<UpdateInstallFailure>([&] { (void)setup.stage(c.manifest); }),
                  c.failure)
            << c.name;
        // The size is settled before the working folder is created, which also lets the cases
        // share one fixture without affecting each other.
        EXPECT_FALSE(fs::exists(setup.work)) << c.name << ": nothing is written";
    }
    EXPECT_EQ(cases[0].failure.reason(), "the download is 12 bytes, and the site said 27");
    EXPECT_TRUE(setup.processes->invocations().empty());
}

TEST(UpdateInstaller, RefusesImagesWithoutATrustedApplication) {
    // Besides returning the reason, this checks that a refused image was attached and then
    // detached, in that order and once each. The call list covers the fixture's whole life, so
    // each block below needs a new one.
    const auto reasonOf = [](Installation& setup, const ReleaseManifest& manifest) {
        const auto failure =
            thrownError<UpdateInstallFailure>([&] { (void)setup.stage(manifest); });
        EXPECT_EQ(setup.processes->invocations(),
                  (std::vector<Invocation>{setup.attachCall(), setup.detachCall()}))
            << "the image is detached again";
        return failure ? failure->reason() : std::string("staged");
    };
    {
        Installation setup;
        fs::remove_all(setup.imageContents / "Norvane.app");
        EXPECT_EQ(reasonOf(setup, manifestFor(kImage)),
                  "the downloaded disk image could not be opened: the image holds no application");
    }
    {
        // Validly signed by the team the manifest names, which is not ours.
        Installation setup;
        setup.signing->trust(setup.imageContents / "Norvane.app", {"TEAM2", true, true});
        auto manifest = manifestFor(kImage);
        // The manifest and the signature now agree with each other. The refusal therefore has to
        // come from comparing the manifest's team with the one the installer was built with.
        manifest.signing.team = "TEAM2";
        EXPECT_EQ(reasonOf(setup, manifest),
                  "the download is not a notarised build from this developer: the manifest names "
                  "team \"TEAM2\", but this app trusts only \"TEAM1\"");
    }
    {
        Installation setup;
        // The last flag is the notarisation: the team matches, but a build without it is still
        // refused.
        setup.signing->trust(setup.imageContents / "Norvane.app", {"TEAM1", true, false});
        EXPECT_TRUE(
            reasonOf(setup, manifestFor(kImage))
                .starts_with("the download is not a notarised build from this developer: it "
                             "is not notarised by Apple"));
    }
}

TEST(UpdateInstaller, AToolThatFailsMakesTheImageUnusable) {
    Installation setup;
    setup.processes->installTool(
        UpdateInstaller::kDiskImageTool, [](const std::vector<std::string>&) {
            // The tool's output ends up in the reason through the error's description, which is
            // why the expected text has quotes around it and shows the line break as a visible \n.
            return ProcessOutput{1, "hdiutil: attach failed - no mountable file systems\n"};
        });
    const auto failure =
        thrownError<UpdateInstallFailure>([&] { (void)setup.stage(manifestFor(kImage)); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(
        failure->reason(),
        "the downloaded disk image could not be opened: imageUnusable(reason: "
        "\"/usr/bin/hdiutil exited 1: hdiutil: attach failed - no mountable file systems\\n\")");

    // This machine has no disk-image tool at all.
    const auto onLinux = UpdateInstaller(
        "TEAM1", {.download = [](const std::string&,
                                 std::size_t) { return norvane::testing::bytesOf(kImage); },
                  .runProcess = UpdateInstaller::run(
                      std::make_shared<PosixProcessRunner>(SystemClock::shared())),
                  .codeSigning = setup.signing});
    // The real process runner tries to start /usr/bin/hdiutil and gets errno 2, so this
    // expectation holds only where that tool is absent. It is a failure to start, not an exit
    // status, yet it is reported as an unusable image too. The address is never contacted, since
    // the download function returns the bytes itself.
    EXPECT_EQ(thrownError<UpdateInstallFailure>(
                  [&] { (void)onLinux.stage(manifestFor(kImage), "https://x/a.dmg", setup.work); }),
              UpdateInstallFailure(
                  UpdateInstallFailure::ImageUnusable{"No such file or directory (errno 2)"}));
}

TEST(UpdateInstaller, UsesAnExistingWorkingFolderOnlyWhenItIsPrivate) {
    // Prepares the working folder before staging and returns the refusal, or "staged" when nothing
    // was thrown.
    const auto reasonOf = [](const std::function<void(Installation&)>& prepare) {
        Installation setup;
        prepare(setup);
        const auto failure =
            thrownError<UpdateInstallFailure>([&] { (void)setup.stage(manifestFor(kImage)); });
        return failure ? failure->reason() : std::string("staged");
    };
    const auto refusal = [](const Installation& setup) {
        return "the update could not be downloaded: the working folder " + setup.work.string() +
               " is not a private folder of this user";
    };
    // An existing folder with mode 0700 that belongs to this user is accepted, so a working folder
    // from an earlier run can be used again.
    EXPECT_EQ(reasonOf([](Installation& s) {
                  fs::create_directory(s.work);
                  fs::permissions(s.work, fs::perms::owner_all);
              }),
              "staged");
    // Filled in by the preparing step, because the path is known only once that fixture exists.
    // The comparison takes this variable by reference and reads it after reasonOf has finished.
    std::string expected;
    EXPECT_EQ(reasonOf([&](Installation& s) {
                  fs::create_directory(s.work);
                  // Others cannot write with 0755, but they can list and read the folder, and that
                  // is enough to refuse it.
                  fs::permissions(s.work, fs::perms(0755));
                  expected = refusal(s);
              }),
              expected);
    EXPECT_EQ(reasonOf([&](Installation& s) {
                  // The link's target would pass on its own. The refusal shows that the link
                  // itself is examined; following it would let the working folder lead somewhere
                  // else.
                  fs::create_directory(s.folder.path() / "elsewhere");
                  fs::permissions(s.folder.path() / "elsewhere", fs::perms::owner_all);
                  fs::create_directory_symlink(s.folder.path() / "elsewhere", s.work);
                  expected = refusal(s);
              }),
              expected);
    EXPECT_EQ(reasonOf([&](Installation& s) {
                  writeFile(s.work, "a file");
                  expected = refusal(s);
              }),
              expected);
    // Placed after the cases that any user can run, so skipping the rest does not skip those.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "every case ran but a private folder of another user's, which only "
                        "root can give away: that one runs as root";
    }
    EXPECT_EQ(reasonOf([&](Installation& s) {
                  fs::create_directory(s.work);
                  fs::permissions(s.work, fs::perms::owner_all);
                  // The mode is still 0700 and root could write here anyway, so ownership is the
                  // one thing that can cause this refusal.
                  ASSERT_EQ(::chown(s.work.c_str(), 65534, 65534), 0);
                  expected = refusal(s);
              }),
              expected);
}

TEST(UpdateInstaller, ReplacingNeverLosesTheOnlyGoodApp) {
    // The set-aside name carries the version being installed, not the one it holds: with 2.1
    // coming in, the old 2.0 app waits in Norvane.app.old-2.1.
    const auto setAsideOf = [](const Installation& s) {
        return s.installed.parent_path() / "Norvane.app.old-2.1";
    };
    // makeApp writes "#!" and the version into the executable, so its content tells which version
    // is in a given place.
    const auto marker = [](const fs::path& app) {
        return readFile(app / "Contents/MacOS/Norvane");
    };
    struct Case {
        const char* name;
        std::function<void(Installation&)> prepare;
        /// Fails the n-th consultation of `step` (counting from 1) whose path ends in `name`.
        std::string step;
        // The file name a fault is matched against, while the field called name only labels the
        // case in messages.
        std::string name_;
        // Zero selects a different rule, applied in the loop: every rename fails except the one
        // that moves Norvane.app aside.
        int nth = 1;
        // nullopt means that the replacement must succeed.
        std::optional<std::string> reasonStart;
        // Empty means that no app is left at the installed path.
        std::string installedMarker;
        bool setAsideLeft = false;
    };
    const std::string copyFailed =
        "the update could not be put in place: the new app could not be copied into place: ";
    // The cases follow the order of a replacement: the new app is copied to Norvane.app.new-2.1,
    // the installed one is moved aside, and the copy is renamed into its place. Up to the second
    // step the old app is untouched. If the last rename fails, the old app is moved back, so 2.0
    // is in place again. When moving back fails as well, the installed path is empty and 2.0
    // remains under its set-aside name.
    const std::vector<Case> cases = {
        {"an earlier set-aside copy", [&](Installation& s) { makeApp(setAsideOf(s), "1.0"); }, "",
         "", 1, std::nullopt, "#!2.1"},
        {"copy fails at once", {}, "copy", "Norvane.app.new-2.1", 1, copyFailed, "#!2.0"},
        {"copy fails part-way", {}, "copy", "Norvane", 1, copyFailed, "#!2.0"},
        {"moving aside fails",
         {},
         "rename",
         "Norvane.app",
         1,
         "the update could not be put in place: the installed app could not be moved aside: ",
         "#!2.0"},
        {"renaming in fails", {}, "rename", "Norvane.app.new-2.1", 1, copyFailed, "#!2.0"},
        {"renaming in and moving back fail", {}, "rename", "", 0, copyFailed, "", true},
    };
    for (const auto& c : cases) {
        Installation setup;
        if (c.prepare) {
            c.prepare(setup);
        }
        const auto staged = setup.stage(manifestFor(kImage));
        int seen = 0;
        setup.fileFault = [&](std::string_view step, const fs::path& path) {
            // A rename is identified by its source. Moving the installed app aside has the source
            // Norvane.app and is let through, while renaming the new copy in and moving the old
            // app back both fail.
            const bool both = c.nth == 0 && step == "rename" && path.filename() != "Norvane.app";
            // The counter comes last in the condition, so it advances only for a matching step and
            // file name. With nth at 1, the first match fails and later ones pass.
            if (both || (step == c.step && path.filename() == c.name_ && ++seen == c.nth)) {
                return std::make_error_code(std::errc::no_space_on_device);
            }
            return std::error_code();
        };
        const auto failure = thrownError<UpdateInstallFailure>(
            [&] { setup.installer().replace(setup.installed, staged); });
        if (!c.reasonStart) {
            EXPECT_FALSE(failure) << c.name;
        } else {
            ASSERT_TRUE(failure) << c.name;
            EXPECT_TRUE(failure->reason().starts_with(*c.reasonStart))
                << c.name << ": " << failure->reason();
            // The single call is the attach made by staging. Detaching after a failure would
            // remove the app that a second attempt has to copy.
            EXPECT_EQ(setup.processes->invocations().size(), 1u)
                << c.name << ": the image stays mounted";
        }
        // Holds for success and failure alike: a partial copy must be cleaned up even when the
        // copying stopped half-way.
        EXPECT_FALSE(fs::exists(setup.installed.parent_path() / "Norvane.app.new-2.1")) << c.name;
        if (c.installedMarker.empty()) {
            EXPECT_FALSE(fs::exists(setup.installed)) << c.name;
            // With no app in its usual place, the message has to tell the user where the previous
            // version can be found.
            EXPECT_TRUE(failure->reason().ends_with("; the previous version is at " +
                                                    setAsideOf(setup).string()))
                << failure->reason();
        } else {
            EXPECT_EQ(marker(setup.installed), c.installedMarker) << c.name;
        }
        // A set-aside copy may remain only when it is the last good app. In the first case an
        // older 1.0 copy occupies that name beforehand, and it must not block the update or
        // outlast it.
        EXPECT_EQ(fs::exists(setAsideOf(setup)), c.setAsideLeft) << c.name;
        if (c.setAsideLeft) {
            EXPECT_EQ(marker(setAsideOf(setup)), "#!2.0") << c.name;
        }

        if (!failure) {
            continue;
        }
        // Whatever failed, trying again with the same staged update works
        // and leaves only the new app.
        setup.fileFault = {};
        setup.installer().replace(setup.installed, staged);
        EXPECT_EQ(marker(setup.installed), "#!2.1") << c.name;
        EXPECT_EQ(std::distance(fs::directory_iterator(setup.installed.parent_path()), {}), 1)
            << c.name;
    }
}

}  // namespace
