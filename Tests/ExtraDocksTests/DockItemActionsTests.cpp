/*
 * Drives the actions of Dock tiles against a simulated workspace and compares the exact list of
 * calls it records. The handler is first called directly with items to open, quit and reveal. The
 * menu controller is then given tiles made by the panel model: asking for a menu remembers the
 * tile, and performing an action passes that tile to the handler. Both ways end in the same
 * workspace, whose call list grows through a test.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CoreTypes/Logging/CaptureSink.hpp"
#include "DockRowFixtures.hpp"
#include "ExtraDocks/Panel/DockItemActionHandler.hpp"
#include "ExtraDocks/Panel/DockPanelModel.hpp"

namespace norvane::ExtraDocks {
namespace {

using CoreTypes::LogLevel;
using testing::appTile;
using testing::dockScreen;
using testing::DockWorkspaceRig;
using testing::fileTile;
using testing::folderTile;
using Calls = std::vector<std::string>;

// The order of the members matters: the workspace of the base exists first, then the handler that
// uses it, then the menus that hold the handler. The apps launched by the base do not show up in
// calls(), so each test starts with an empty list.
struct ActionRig : DockWorkspaceRig {
    std::shared_ptr<DockItemActionHandler> actions =
        std::make_shared<DockItemActionHandler>(workspace);
    DockContextMenuController menus{actions};
    DockPanelModel model{workspace};

    DockPresentationItem tile(const DockItem& item) {
        // Recents are off so that the row holds this item alone. With them on, the running Browser
        // and Editor would be placed before a folder or file, and front() would return the wrong
        // tile.
        const DockConfig config{.items = {item}, .showRecents = false};
        return model.update(config, {"org.example.Browser", "org.example.Editor"},
                            dockScreen("A", 0, 1920))
            .items.front();
    }
};

TEST(DockItemActionHandler, OpenActivatesLaunchesOrOpens) {
    struct Case {
        const char* what;
        DockItem item;
        Calls calls;
    };
    const Case cases[] = {
        {"a running app is raised, all windows", appTile("Browser"),
         {"activateApplication 10 allWindows"}},
        {"an app that is not running is launched", appTile("Mail"),
         {"openApplication /Applications/Mail.app activates=1 addsToRecentItems=1"}},
        {"a folder opens", folderTile("/Users/me/Downloads"), {"openURL file:///Users/me/Downloads"}},
        {"a file opens", fileTile("/Users/me/a b.txt"), {"openURL file:///Users/me/a%20b.txt"}},
    };
    for (const auto& c : cases) {
        // A new rig for each case, because calls() accumulates and the comparison is with the full
        // list.
        ActionRig rig;
        rig.actions->open(c.item);
        EXPECT_EQ(rig.workspace->calls(), c.calls) << c.what;
    }
}

TEST(DockItemActionHandler, TheFirstOfTwoInstancesIsRaisedOrAskedToQuit) {
    ActionRig rig;
    // The workspace now runs 10 Browser, 11 Editor and 20 Browser. Open and quit both pick process
    // 10, which leaves 11 and 20, so index 1 is the second Browser.
    rig.run(20, "Browser");
    rig.actions->open(appTile("Browser"));
    rig.actions->quit(appTile("Browser"));
    rig.actions->quit(appTile("Mail"));  // not running
    rig.actions->quit(folderTile("/Users/me/Downloads"));
    rig.actions->quit(appTile("Gone"));  // no bundle
    EXPECT_EQ(rig.workspace->calls(),
              (Calls{"activateApplication 10 allWindows", "terminateApplication 10"}));
    ASSERT_EQ(rig.workspace->runningApplications().size(), 2u);
    EXPECT_EQ(rig.workspace->runningApplications()[1].processIdentifier, 20);
}

TEST(DockItemActionHandler, AFailedLaunchIsLoggedWithItsDescription) {
    ActionRig rig;
    CoreTypes::ScopedLogCapture capture;
    rig.actions->open(appTile("Gone"));
    // Mail is installed, so its launch fails only because of this setting, while Gone fails for
    // want of a bundle. Both descriptions have to reach the log. The setting stays in force until
    // it is cleared with nullopt.
    rig.workspace->setLaunchFailure("The application is damaged.");
    rig.actions->open(appTile("Mail"));
    EXPECT_EQ(rig.workspace->calls(),
              (Calls{"openApplication /Applications/Gone.app activates=1 addsToRecentItems=1",
                     "openApplication /Applications/Mail.app activates=1 addsToRecentItems=1"}));
    EXPECT_EQ(capture->messages("ui", LogLevel::error),
              (std::vector<std::string>{
                  "extra dock could not launch app: No application is installed at "
                  "/Applications/Gone.app.",
                  "extra dock could not launch app: The application is damaged."}));

    // A launch that works is not logged, and the app now runs.
    rig.workspace->setLaunchFailure(std::nullopt);
    // Drops the two errors from above; otherwise the check for an empty log would see them.
    capture->clear();
    rig.actions->open(appTile("Notes"));
    EXPECT_TRUE(capture->messages("ui", LogLevel::error).empty());
    EXPECT_EQ(rig.workspace->frontmostApplication()->bundleIdentifier, "org.example.Notes");
}

TEST(DockItemActionHandler, RevealTakesTheOneURL) {
    ActionRig rig;
    rig.actions->showInFinder(appTile("Mail"));
    rig.actions->showInFinder(folderTile("/Users/me/Downloads"));
    EXPECT_EQ(rig.workspace->calls(),
              (Calls{"activateFileViewerSelecting file:///Applications/Mail.app",
                     "activateFileViewerSelecting file:///Users/me/Downloads"}));
}

TEST(DockContextMenuController, MenusPerTileAndTheirActions) {
    ActionRig rig;
    const DockMenuEntry reveal{.title = CoreTypes::LocalizableText("Show in Finder"),
                               .action = DockMenuAction::showInFinder};
    const DockMenuEntry quit{.title = CoreTypes::LocalizableText("Quit"),
                             .action = DockMenuAction::quit};

    rig.menus.perform(DockMenuAction::quit);
    EXPECT_TRUE(rig.workspace->calls().empty()) << "no tile remembered yet";

    // Kept as a copy, because the tile is handed to the menus again near the end, after the model
    // has been updated for other items.
    const auto browser = rig.tile(appTile("Browser"));
    EXPECT_EQ(rig.menus.menu(browser), (DockMenu{{reveal, DockMenuEntry::separator(), quit}}));
    // menu() has a side effect: it stores the tile's item as the target of a later perform().
    EXPECT_EQ(rig.menus.item(), browser.item);
    // Mail is not among the running apps passed by tile(), so Quit and the separator before it are
    // left out.
    EXPECT_EQ(rig.menus.menu(rig.tile(appTile("Mail"))), (DockMenu{{reveal}}));
    EXPECT_EQ(rig.menus.item(), appTile("Mail"));

    EXPECT_EQ(rig.menus.menu(rig.tile(folderTile("/Users/me/Downloads"))), std::nullopt);
    EXPECT_EQ(rig.menus.menu(rig.tile(fileTile("/Users/me/notes.txt"))), std::nullopt);
    EXPECT_EQ(rig.menus.item(), appTile("Mail")) << "a folder or file leaves the tile alone";
    EXPECT_EQ(reveal.title.resolved(), "Show in Finder");
    EXPECT_EQ(quit.title.resolved(), "Quit");

    (void)rig.menus.menu(browser);
    // Mail was the last tile remembered, so the menu() call just above is what points both actions
    // at Browser. Without it the calls would name Mail, and the quit would do nothing.
    rig.menus.perform(DockMenuAction::showInFinder);
    rig.menus.perform(DockMenuAction::quit);
    EXPECT_EQ(rig.workspace->calls(),
              (Calls{"activateFileViewerSelecting file:///Applications/Browser.app",
                     "terminateApplication 10"}));
}

}  // namespace
}  // namespace norvane::ExtraDocks
