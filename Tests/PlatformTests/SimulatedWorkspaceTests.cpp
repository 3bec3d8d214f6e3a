/*
 * Drives the simulated workspace through its launches, terminations, settings and lookups, and
 * checks the results in three places: the state it returns, the notifications it posts, and the
 * text log kept by calls(). Four tests take the workspace from a whole SimulatedMachine, while the
 * posting test builds a bare one over a centre it owns. Observers are added before the action they
 * should see. The checks follow straight after each action with nothing drained in between, so
 * posts and completions have to arrive before the call returns.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CoreTypes/Support/Clock.hpp"
#include "Platform/Machine/SimulatedMachine.hpp"

using namespace norvane::Platform;
using norvane::CoreTypes::ManualClock;
using norvane::CoreTypes::Rect;

namespace {

TEST(SimulatedWorkspace, DefaultMachineRunsTwoOfItsApplications) {
    auto machine = SimulatedMachine::makeDefault(std::make_shared<ManualClock>());
    const auto services = machine->services();
    // The services must hand out the same workspace and screens as the machine itself. Otherwise a
    // change made through the machine would not be seen by code that holds only the services.
    ASSERT_EQ(services.workspace, machine->workspace());
    EXPECT_EQ(services.workspace->notificationCenter(), services.workspaceNotifications);
    // The two centres are distinct, so it matters which one an observer joins: launches are
    // followed on the workspace's own centre, display options on the general one.
    EXPECT_NE(services.workspaceNotifications, services.notifications);
    EXPECT_EQ(services.screens, machine->screens());

    EXPECT_GT(machine->workspace()->installedApplications().size(), 2u);
    const auto running = services.workspace->runningApplications();
    // Asserted rather than expected because running[0] is read below, and an empty list would be
    // indexed past its end.
    ASSERT_EQ(running.size(), 2u);
    for (const auto& app : running) {
        EXPECT_TRUE(app.bundleIdentifier.has_value());
        EXPECT_EQ(app.activationPolicy, ActivationPolicy::regular);
    }
    ASSERT_TRUE(services.workspace->frontmostApplication().has_value());
    EXPECT_EQ(services.workspace->frontmostApplication()->processIdentifier,
              running[0].processIdentifier);
    ASSERT_TRUE(services.workspace->onScreenWindows().has_value());
    EXPECT_FALSE(services.workspace->onScreenWindows()->empty());
}

TEST(SimulatedWorkspace, ChangesPostOnTheWorkspaceCentre) {
    auto center = std::make_shared<NotificationCenter>();
    SimulatedWorkspace workspace(center);
    std::vector<std::string> posted;
    // Declared after `posted`, which its callbacks write to, so it is destroyed first.
    ObserverRegistration observation(center);
    for (const auto name : {WorkspaceNotification::didLaunchApplication,
                            WorkspaceNotification::didTerminateApplication,
                            WorkspaceNotification::didActivateApplication,
                            WorkspaceNotification::activeSpaceDidChange,
                            WorkspaceNotification::sessionDidResignActive,
                            WorkspaceNotification::sessionDidBecomeActive}) {
        // `name` is captured by value because the callback runs long after this loop step has
        // ended, while `posted` is shared by all six observers so that the order across names is
        // kept.
        observation.add(std::string(name), [&posted, name] { posted.emplace_back(name); });
    }

    // Launching does not activate: the expected list holds two launches in a row, and its single
    // activation comes from activate(7).
    workspace.launch({.processIdentifier = 7, .bundleIdentifier = "org.example.A"});
    // Process 8 has no bundle identifier, which is how the check after the termination recognises
    // it as the survivor.
    workspace.launch({.processIdentifier = 8, .activationPolicy = ActivationPolicy::background});
    EXPECT_TRUE(workspace.activate(7));
    // An unknown process is refused with false, and the refusal posts nothing.
    EXPECT_FALSE(workspace.activate(99));
    workspace.switchSpace();
    EXPECT_TRUE(workspace.setSessionActive(false));
    EXPECT_FALSE(workspace.setSessionActive(false)) << "no change, no post";
    EXPECT_FALSE(workspace.isSessionActive());
    EXPECT_TRUE(workspace.setSessionActive(true));
    EXPECT_EQ(workspace.frontmostApplication()->processIdentifier, 7);
    EXPECT_TRUE(workspace.terminate(7));
    EXPECT_FALSE(workspace.terminate(7));
    // No other application moves to the front by itself, although process 8 is still running.
    EXPECT_EQ(workspace.frontmostApplication(), std::nullopt) << "the frontmost app ended";
    ASSERT_EQ(workspace.runningApplications().size(), 1u);
    EXPECT_EQ(workspace.runningApplications()[0].bundleIdentifier, std::nullopt);

    // Ten calls give seven posts. The three that change nothing add none: activate(99), the second
    // setSessionActive(false) and the second terminate(7).
    const std::vector<std::string> expected{
        "workspace.didLaunchApplication", "workspace.didLaunchApplication",
        "workspace.didActivateApplication", "workspace.activeSpaceDidChange",
        "workspace.sessionDidResignActive", "workspace.sessionDidBecomeActive",
        "workspace.didTerminateApplication"};
    EXPECT_EQ(posted, expected);

    // The space switch after the removal must leave the log at seven entries, and the count of
    // zero shows that the observer is really gone.
    observation.removeAll();
    workspace.switchSpace();
    EXPECT_EQ(posted.size(), expected.size());
    EXPECT_EQ(center->observerCount(WorkspaceNotification::activeSpaceDidChange), 0u);
}

TEST(SimulatedWorkspace, WindowListMayBeMissingOrIncomplete) {
    // The three windows go from complete to empty, because a window may lack any of its
    // properties.
    auto machine = SimulatedMachine::fromDescription(
        R"({"workspace": {"windows": [
              {"ownerProcessIdentifier": 3, "layer": 0, "bounds": [0, 0, 10, 20]},
              {"layer": 25},
              {}
            ]}})",
        std::make_shared<ManualClock>());
    auto& workspace = *machine->workspace();
    const auto windows = workspace.onScreenWindows();
    ASSERT_TRUE(windows.has_value());
    ASSERT_EQ(windows->size(), 3u);
    // The four bounds numbers are read as two pairs, so [0, 0, 10, 20] becomes {0, 0} and {10,
    // 20}.
    EXPECT_EQ((*windows)[0], (WindowInfo{3, 0, Rect{{0, 0}, {10, 20}}}));
    EXPECT_EQ((*windows)[1], (WindowInfo{std::nullopt, 25, std::nullopt}));
    // An empty object still counts as a window with nothing known about it. It is not dropped,
    // hence the size of three.
    EXPECT_EQ((*windows)[2], WindowInfo{});
    // The description names no running applications, and nothing is filled in from the default
    // machine, which has two.
    EXPECT_TRUE(workspace.runningApplications().empty());
    EXPECT_EQ(workspace.frontmostApplication(), std::nullopt);

    workspace.setWindowListAvailable(false);
    // An unavailable list is nullopt, not an empty vector, so callers can tell "cannot know" from
    // "no windows".
    EXPECT_EQ(workspace.onScreenWindows(), std::nullopt);

    // An unknown policy word rejects the whole description instead of falling back to a default
    // policy.
    EXPECT_THROW((void)SimulatedMachine::fromDescription(
                     R"({"workspace": {"running": [{"processIdentifier": 1,
                                                    "activationPolicy": "daemon"}]}})",
                     std::make_shared<ManualClock>()),
                 MachineDescriptionError);
}

}  // namespace

namespace {

// Collects notification names in the order they are posted. The callback holds `this`, so a log
// must stay where it is once it follows a centre, and must outlive any post of the names it
// follows.
struct PostLog {
    std::vector<std::string> names;
    void follow(NotificationCenter& center, std::string_view name) {
        // The callback copies the view, not its text, so `name` must refer to storage that
        // outlasts the observer, as the WorkspaceNotification names passed here do.
        center.addObserver(std::string(name), [this, name] { names.emplace_back(name); });
    }
};

TEST(SimulatedWorkspace, LaunchAddsARunningAppAndAnswersThroughTheCompletion) {
    auto machine = SimulatedMachine::makeDefault(std::make_shared<ManualClock>());
    auto& workspace = *machine->workspace();
    PostLog posts;
    for (const auto name : {WorkspaceNotification::didLaunchApplication,
                            WorkspaceNotification::didActivateApplication}) {
        posts.follow(*workspace.notificationCenter(), name);
    }

    std::vector<std::optional<std::string>> answers;
    // The path ends in a slash, yet the call log below shows it without one. Empty options mean
    // activates=1 and addsToRecentItems=1 in that log.
    workspace.openApplication("/Applications/Mail.app/", {}, [&](auto e) { answers.push_back(e); });
    // The completion has already run by now, and nullopt as its answer means success.
    ASSERT_EQ(answers, (std::vector<std::optional<std::string>>{std::nullopt}));
    // A new application goes to the end of the running list.
    const auto launched = workspace.runningApplications().back();
    EXPECT_EQ(launched.bundleIdentifier, "org.example.Mail");
    EXPECT_EQ(workspace.frontmostApplication(), launched);
    EXPECT_EQ(posts.names, (std::vector<std::string>{"workspace.didLaunchApplication",
                                                     "workspace.didActivateApplication"}));

    // A path with no bundle, and an injected failure, answer with a description.
    workspace.openApplication("/Applications/Gone.app", {}, [&](auto e) { answers.push_back(e); });
    workspace.setLaunchFailure("The application is damaged.");
    // Notes would be launched without coming to the front, but the injected failure answers first.
    workspace.openApplication("/Applications/Notes.app", {.activates = false},
                              [&](auto e) { answers.push_back(e); });
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[1], "No application is installed at /Applications/Gone.app.");
    EXPECT_EQ(answers[2], "The application is damaged.");
    // Two default applications and Mail make three. The failed launches add no application and no
    // post, though the log below still records them.
    EXPECT_EQ(workspace.runningApplications().size(), 3u);
    EXPECT_EQ(posts.names.size(), 2u);
    EXPECT_EQ(workspace.calls(),
              (std::vector<std::string>{
                  "openApplication /Applications/Mail.app activates=1 addsToRecentItems=1",
                  "openApplication /Applications/Gone.app activates=1 addsToRecentItems=1",
                  "openApplication /Applications/Notes.app activates=0 addsToRecentItems=1"}));
}

TEST(SimulatedWorkspace, ActionsAreRecordedAndTerminateMayBeRefused) {
    auto machine = SimulatedMachine::makeDefault(std::make_shared<ManualClock>());
    auto& workspace = *machine->workspace();
    PostLog posts;
    posts.follow(*workspace.notificationCenter(), WorkspaceNotification::didTerminateApplication);

    EXPECT_TRUE(workspace.activateApplication(402, ActivationOptions::allWindows));
    EXPECT_EQ(workspace.frontmostApplication()->processIdentifier, 402);
    workspace.setRefusesTermination(401, true);
    // A refused termination returns false and posts nothing, just like the later one for a process
    // that has already ended. The return value alone cannot tell the two apart.
    EXPECT_FALSE(workspace.terminateApplication(401));
    EXPECT_TRUE(posts.names.empty());
    EXPECT_TRUE(workspace.terminateApplication(402));
    EXPECT_EQ(posts.names.size(), 1u);
    EXPECT_FALSE(workspace.terminateApplication(402));
    EXPECT_TRUE(workspace.openURL("file:///Users/me/Downloads/"));
    workspace.activateFileViewerSelecting({"file:///Applications/Mail.app/"});
    // Attempts are logged whatever their outcome, so 402 appears twice under terminateApplication
    // although only the first ended it.
    EXPECT_EQ(workspace.calls(),
              (std::vector<std::string>{"activateApplication 402 allWindows",
                                        "terminateApplication 401", "terminateApplication 402",
                                        "terminateApplication 402",
                                        "openURL file:///Users/me/Downloads/",
                                        "activateFileViewerSelecting file:///Applications/Mail.app/"}));
}

TEST(SimulatedWorkspace, BundleIdentifiersIconsAndReduceTransparency) {
    auto machine = SimulatedMachine::makeDefault(std::make_shared<ManualClock>());
    auto& workspace = *machine->workspace();
    EXPECT_EQ(workspace.bundleIdentifier("/Applications/Utilities/Terminal.app/"),
              "org.example.Terminal");
    EXPECT_EQ(workspace.bundleIdentifier("/Applications/Gone.app"), std::nullopt);

    // Set without a trailing slash and looked up with one below: both spellings have to reach the
    // same entry. Documents has no icon of its own and gets the general "folder".
    workspace.setFileIcon("/Users/me/Downloads", "folder-download");
    EXPECT_EQ(workspace.iconForFile("/Applications/Mail.app/"), "application-x-executable");
    EXPECT_EQ(workspace.iconForFile("/Users/me/Downloads/"), "folder-download");
    EXPECT_EQ(workspace.iconForFile("/Users/me/Documents"), "folder");
    EXPECT_EQ(workspace.iconForFile("/Users/me/notes.txt"), "text-x-generic");
    // Each of the four lookups is counted, and setFileIcon is not.
    EXPECT_EQ(workspace.iconLookupCount(), 4u);

    PostLog posts;
    posts.follow(*machine->services().notifications,
                 WorkspaceNotification::accessibilityDisplayOptionsDidChange);
    EXPECT_FALSE(workspace.accessibilityDisplayShouldReduceTransparency());
    // The second call repeats the value already set, so it must not post again.
    workspace.setReduceTransparency(true);
    workspace.setReduceTransparency(true);
    EXPECT_TRUE(workspace.accessibilityDisplayShouldReduceTransparency());
    EXPECT_EQ(posts.names.size(), 1u) << "posted on the default centre, once per change";
}

}  // namespace
