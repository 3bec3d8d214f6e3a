// Quitting on a real X desktop while one of the app's windows is open: each
// window only hides when it is closed, and neither SIGTERM nor "Quit
// Norvane" may be held up by that.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "CoreTypes/Model/Config.hpp"
#include "CoreTypesTests/TempFolder.hpp"
#include "DesktopSession.hpp"
#include "Persistence/ConfigStore.hpp"

namespace norvane::testing {
namespace {

using Milliseconds = std::chrono::duration<double, std::milli>;

// Launches the app afresh for each run, opens one of its windows from the tray menu, asks it to
// quit and times how long the process takes to end. One desktop, one session and one saved
// configuration serve all the runs. The steps that lead up to the quit are assertions that end the
// whole test when they fail, while a quit that goes wrong is only noted, so the remaining runs
// still take place and the failures are reported together for each pairing of window and way to
// quit.
TEST(QuitOnTheDesktop, SigtermAndTheMenuEndTheAppWhateverWindowIsOpen) {
    const TempFolder home(shortPath, colonFree);
    // Room for the editor's whole window below the tray.
    Desktop desktop(home.path(), "1280x960x24");
    ASSERT_TRUE(desktop.start());
    DesktopSession session(desktop, home.path());
    ASSERT_TRUE(session.start());

    // Saved once, before the first launch. The edit made further down is never saved here, so each
    // run with an edit looks for the name "Home" in the list again.
    CoreTypes::Config config = CoreTypes::Config::empty();
    config.settings.loginWindowService = CoreTypes::LoginWindowServiceConsent::declined;
    CoreTypes::DisplayGroup group;
    group.id = CoreTypes::Uuid::random();
    group.name = "Home";
    group.includePhysicalDisplays = true;
    config.groups.push_back(group);
    Persistence::ConfigStore(supportFolder(home.path())).save(config);
    // Serves twice in a run: an answer on it shows that the app is up, and the file still being
    // there after a clean exit counts as a failure.
    const fs::path socket = supportFolder(home.path()) / "nvctl.sock";

    struct Case {
        const char* name;
        const char* menuItem;
        const char* title;
        bool unsavedEdit;
    };
    const std::vector<Case> windows = {
        {"the editor", "Display Groups\u2026", "Display Groups", false},
        {"the editor with unsaved edits", "Display Groups\u2026", "Display Groups", true},
        {"the settings window", "Settings\u2026", "Norvane Settings", false},
    };
    // Per pairing: three cases, two ways to quit and ten runs make 60 launches.
    constexpr int runs = 10;
#if defined(__SANITIZE_ADDRESS__)
    // The sanitised app tears down more slowly; a quit that is ignored
    // still shows as one that never ends.
    constexpr auto quitBound = 6s;
#else
    // Stricter than the 10 s wait for the exit: a quit of 3 s is seen to end but still fails as
    // too slow, and one past 10 s is reported as still running.
    constexpr auto quitBound = 2s;
#endif

    {
        // Set before the client is made, which needs the session's variables to find its
        // accessibility bus. The enclosing block destroys the client and restores the environment
        // before the session is ended.
        const ScopedEnvironment here(session.env());
        AccessibilityClient client;
        ASSERT_TRUE(client.isReady());
        std::vector<std::string> focused;
        client.onFocus([&](const Accessible& object) { focused.push_back(object.name()); });

        for (const Case& c : windows) {
            for (const bool byMenu : {false, true}) {
                const std::string how = std::string(byMenu ? "\"Quit Norvane\"" : "SIGTERM") +
                                        " with " + c.name + " open";
                SCOPED_TRACE(how);
                std::vector<std::string> failures;
                Milliseconds slowest{0};
                for (int run = 0; run < runs; ++run) {
                    ChildProcess app({appPath()}, session.appEnvironment(home.path()),
                                     (home.path() / "app.log").string());
                    ASSERT_TRUE(poll([&] { return ask(socket, R"({"status":{}})").has_value(); },
                                     after(20s)));
                    // Looked up by process id as well as name, since every run starts another
                    // process called "Norvane".
                    const auto norvane = client.application("Norvane", app.pid(), after(20s));
                    ASSERT_TRUE(norvane) << "the app is not on the accessibility bus";
                    const std::string icon = desktop.trayIcon(after(20s));
                    ASSERT_FALSE(icon.empty());
                    ASSERT_EQ(chooseFromTrayMenu(desktop, icon, focused, c.menuItem), "");
                    const auto window = AccessibilityClient::waitFor(
                        [&] { return showingFrame(*norvane, c.title); }, after(20s));
                    ASSERT_TRUE(window) << "no window named \"" << c.title << "\"";
                    if (c.unsavedEdit) {
                        // The group renamed in the list, not saved.
                        const auto item = AccessibilityClient::waitFor(
                            [&] { return window->find(ATSPI_ROLE_LIST_ITEM, "Home"); }, after(10s));
                        ASSERT_TRUE(item) << window->outline();
                        const auto at = item->extents();
                        ASSERT_TRUE(at);
                        ASSERT_TRUE(
                            desktop.xdotool({"mousemove", std::to_string(at->centre().first),
                                             std::to_string(at->centre().second), "click", "1"}));
                        ASSERT_TRUE(desktop.xdotool({"key", "F2"}));
                        // Keys go to whatever holds the focus, so typing must wait until the name
                        // field has it; sent earlier, the "x" could land elsewhere and leave
                        // nothing edited.
                        ASSERT_TRUE(AccessibilityClient::waitUntil(
                            [&] {
                                const auto field = window->find(ATSPI_ROLE_TEXT, "Group name");
                                return field && field->has(ATSPI_STATE_FOCUSED);
                            },
                            after(10s)));
                        ASSERT_TRUE(desktop.xdotool({"type", "x"}));
                        ASSERT_TRUE(desktop.xdotool({"key", "Return"}));
                        // Return ends the renaming; the quit waits until the window itself shows
                        // the edit as unsaved, or this case would be no different from the plain
                        // editor.
                        ASSERT_TRUE(AccessibilityClient::waitUntil(
                            [&] {
                                return window
                                    ->find([](const Accessible& a) {
                                        return a.name() == "Unsaved changes";
                                    })
                                    .has_value();
                            },
                            after(10s)));
                    }

                    auto asked = std::chrono::steady_clock::now();
                    if (byMenu) {
                        ASSERT_FALSE(desktop.openMenu(icon, after(20s)).empty());
                        // The pointer leaves the menu, so only the keys move its highlight.
                        ASSERT_TRUE(desktop.xdotool({"mousemove", "1270", "950"}));
                        ASSERT_EQ(highlightByKeys(desktop, focused, "Quit Norvane", "Up"), "");
                        // Taken again just before the key that triggers the quit, so that opening
                        // the menu and moving the highlight do not count towards the bound.
                        asked = std::chrono::steady_clock::now();
                        ASSERT_TRUE(desktop.xdotool({"key", "Return"}));
                    } else {
                        app.signal(SIGTERM);
                    }
                    const bool exited = app.waitForExit(after(10s));
                    // Also taken when the wait runs out, so a run that hangs enters the slowest
                    // figure at about 10,000 ms.
                    const Milliseconds took = std::chrono::steady_clock::now() - asked;
                    slowest = std::max(slowest, took);
                    std::string failure;
                    // Only the first fault is named, and the order matters: the exit status means
                    // something only once the process has ended, and WEXITSTATUS only where
                    // WIFEXITED holds.
                    if (!exited) {
                        failure = "still running 10 s later";
                    } else if (took > quitBound) {
                        failure = "ended after " + std::to_string(took.count()) + " ms";
                    } else if (!WIFEXITED(app.status()) || WEXITSTATUS(app.status()) != 0) {
                        // The end of its output says what the status means (a
                        // sanitizer's report, say).
                        const std::string output = contents(home.path() / "app.log");
                        // Keeps the last 4000 bytes: output of 10,000 is cut from 6000, and output
                        // of 300 from 0, where a plain subtraction would wrap round.
                        failure = "ended with status " + std::to_string(app.status()) +
                                  "; its output ends:\n" +
                                  output.substr(output.size() -
                                                std::min<std::size_t>(output.size(), 4000));
                    } else if (fs::exists(socket)) {
                        failure = "left its socket file behind";
                    }
                    if (!failure.empty()) {
                        failures.push_back("run " + std::to_string(run + 1) + ": " + failure);
                    }
                }
                // An expectation rather than an assertion, so the next pairing still runs; the
                // list is put together only when this fails.
                EXPECT_TRUE(failures.empty())
                    << failures.size() << " of " << runs << " runs failed:\n"
                    << [&] {
                           std::string all;
                           for (const auto& f : failures) {
                               all += "  " + f + "\n";
                           }
                           return all;
                       }();
                std::printf("[ figures  ] %s: %d runs, slowest quit %.0f ms\n", how.c_str(), runs,
                            slowest.count());
            }
        }
    }
    const auto left = session.end(after(10s));
    EXPECT_TRUE(left.empty()) << left.size() << " processes of the session are still running";
}

}  // namespace
}  // namespace norvane::testing
