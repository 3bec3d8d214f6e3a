/*
 * Checks how a Dock configuration, the set of running apps and a screen become the row of tiles in
 * an extra dock panel. The pure steps are tested first: fitting the tile size, placing the frame
 * and choosing the items. The later tests go through update(), which joins these steps into one
 * state with names, icons, running marks, layout and frame. The model reads its apps from the
 * simulated workspace of the rig, so which tiles appear depends on both that workspace and the set
 * passed in.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "CoreTypes/Logging/CaptureSink.hpp"
#include "DockRowFixtures.hpp"
#include "ExtraDocks/Panel/DockPanelModel.hpp"

namespace norvane::ExtraDocks {
namespace {

using CoreTypes::Rect;
using Platform::ActivationPolicy;
using testing::appTile;
using testing::dockScreen;
using testing::DockWorkspaceRig;
using testing::fileTile;
using testing::folderTile;
using Running = std::set<std::string>;

// Reduces items to their paths, so rows compare as readable text. Order and duplicates are kept,
// which the rows with two Editor instances rely on.
std::vector<std::string> urls(const std::vector<DockItem>& items) {
    std::vector<std::string> out;
    for (const auto& item : items) {
        out.push_back(item.url().path());
    }
    return out;
}

TEST(DockPanelModel, FitsTheTileSizeAndPlacesThePanel) {
    // The layout holds the number of all tiles and then the number of app tiles: ten apps and two
    // folders are {12, 10}. The frame is the origin followed by the size.
    struct Case {
        const char* what;
        double configured;
        DockRowLayout layout;
        double screenWidth;
        double fitted;
        Rect frame;
    };
    // The frame is centred: a width of 795 on a screen of 1920 starts at (1920 - 795) / 2 = 562.5.
    // Thirty tiles at 64 do not fit into 1024 and shrink to 31. A hundred tiles would need less
    // than 16, so the size stops there and the frame is held to the screen's width instead.
    const Case cases[] = {
        {"ten apps, two folders", 48, {12, 10}, 1920, 48, {{562.5, 0}, {795, 117}}},
        {"shrinks to fit", 64, {30, 30}, 1024, 31, {{0, 0}, {1024, 91}}},
        {"no items", 48, {0, 0}, 1920, 48, {{879, 0}, {162, 117}}},
        {"keeps 128", 128, {5, 2}, 1440, 128, {{258.5, 0}, {923, 236}}},
        {"stops at 16", 20, {100, 40}, 1024, 16, {{0, 0}, {1024, 70}}},
        {"below 16 reads as 16", 8, {1, 1}, 1920, 16, {{877, 0}, {166, 70}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const double t = DockPanelModel::fittedTileSize(c.configured, c.layout, c.screenWidth);
        EXPECT_EQ(t, c.fitted);
        // The frame is computed from the fitted size, not the configured one. The comparison is
        // exact, which works because the expected halves have an exact binary form.
        EXPECT_EQ(DockPanelModel::frame({{0, 0}, {c.screenWidth, 900}}, c.layout, t), c.frame);
    }
    // The height follows from the tile size alone: 48 gives 117 here and also in the table above,
    // where the rows and the screen height differ.
    for (const auto& [t, height] : {std::pair{16.0, 70.0}, {32.0, 92.0}, {48.0, 117.0},
                                    {64.0, 141.0}, {128.0, 236.0}}) {
        EXPECT_EQ(DockPanelModel::frame({{0, 0}, {1920, 1080}}, {3, 3}, t).height(), height) << t;
    }
}

TEST(DockPanelModel, RenderedItems) {
    DockWorkspaceRig rig;
    // Notes and Terminal run without the regular policy and the next app has no bundle path, so
    // none of them may get a tile. Editor runs twice, as 11 and 15, and gets one tile per
    // instance.
    rig.run(12, "Notes", ActivationPolicy::accessory);
    rig.run(13, "Terminal", ActivationPolicy::background);
    rig.workspace->launch({.processIdentifier = 14, .bundleIdentifier = "org.example.Pathless"});
    rig.run(15, "Editor");  // a second instance
    DockPanelModel model(rig.workspace);
    const std::vector<DockItem> dock{appTile("Browser"), appTile("Mail"),
                                     folderTile("/Users/me/Downloads"),
                                     fileTile("/Users/me/notes.txt")};
    // Names the unwanted apps as well, so that their absence from the row is due to their policy
    // or path and not to this set. Mail is in the set but does not run; it appears only through
    // its Dock tile.
    const Running running{"org.example.Browser", "org.example.Editor", "org.example.Notes",
                          "org.example.Terminal", "org.example.Pathless", "org.example.Mail"};

    struct Case {
        const char* what;
        bool showRecents;
        Running running;
        std::vector<std::string> paths;
    };
    // An extra tile needs the app in the set and running in the workspace. In the last case Ghost
    // is only in the set and Editor only in the workspace, so neither is added.
    const Case cases[] = {
        {"recents off: the Dock's items only", false, running,
         {"/Applications/Browser.app", "/Applications/Mail.app", "/Users/me/Downloads",
          "/Users/me/notes.txt"}},
        {"running regular apps beside the Dock's, both Editor instances", true, running,
         {"/Applications/Browser.app", "/Applications/Mail.app", "/Applications/Editor.app",
          "/Applications/Editor.app", "/Users/me/Downloads", "/Users/me/notes.txt"}},
        {"only what both the set and the workspace name", true, Running{"org.example.Ghost"},
         {"/Applications/Browser.app", "/Applications/Mail.app", "/Users/me/Downloads",
          "/Users/me/notes.txt"}},
    };
    for (const auto& c : cases) {
        DockConfig config{.items = dock, .showRecents = c.showRecents};
        EXPECT_EQ(urls(model.renderedItems(config, c.running)), c.paths) << c.what;
    }
    // No app tiles at all: the extras lead.
    DockConfig folders{.items = {folderTile("/Users/me/Downloads")}};
    // Recents are left at their default, which lets the extras in. Browser is now one of them,
    // since no Dock tile stands for it.
    EXPECT_EQ(urls(model.renderedItems(folders, running)),
              (std::vector<std::string>{"/Applications/Browser.app", "/Applications/Editor.app",
                                        "/Applications/Editor.app", "/Users/me/Downloads"}));
}

TEST(DockPanelModel, PresentationItemsNameAndMarkEachTile) {
    DockWorkspaceRig rig;
    DockPanelModel model(rig.workspace);
    // With recents off the row is exactly these six items, which lets the loop below compare
    // items[i] with config.items[i].
    const DockConfig config{.items = {appTile("Browser"), appTile("Browser"), appTile("Mail"),
                                      appTile("Gone"), folderTile("/Users/me/Downloads"),
                                      fileTile("/Users/me/notes.txt")},
                            .showRecents = false};
    const auto& items = model.update(config, {"org.example.Browser"}, dockScreen("A", 0, 1920)).items;

    struct Expected {
        std::string id, name;
        std::optional<std::string> bundleIdentifier;
        bool running;
        std::string icon;
    };
    // Browser stands twice, and the position in front of the URL keeps the two ids apart. Gone is
    // not installed: it has no bundle identifier but still gets a name from its path and the icon
    // of an app.
    const std::vector<Expected> expected{
        {"0:file:///Applications/Browser.app", "Browser", "org.example.Browser", true,
         "application-x-executable"},
        {"1:file:///Applications/Browser.app", "Browser", "org.example.Browser", true,
         "application-x-executable"},
        {"2:file:///Applications/Mail.app", "Mail", "org.example.Mail", false,
         "application-x-executable"},
        {"3:file:///Applications/Gone.app", "Gone", std::nullopt, false, "application-x-executable"},
        {"4:file:///Users/me/Downloads", "Downloads", std::nullopt, false, "folder"},
        {"5:file:///Users/me/notes.txt", "notes", std::nullopt, false, "text-x-generic"},
    };
    ASSERT_EQ(items.size(), expected.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].id, expected[i].id);
        EXPECT_EQ(items[i].item, config.items[i]);
        EXPECT_EQ(items[i].name, expected[i].name);
        EXPECT_EQ(items[i].bundleIdentifier, expected[i].bundleIdentifier) << i;
        EXPECT_EQ(items[i].isRunning, expected[i].running) << i;
        EXPECT_EQ(items[i].icon, expected[i].icon) << i;
    }
    EXPECT_EQ(model.state().layout, (DockRowLayout{6, 4}));
    // Six tiles share five different URLs, because the second Browser reuses the icon of the
    // first.
    EXPECT_EQ(rig.workspace->iconLookupCount(), 5u) << "one lookup per URL";
}

TEST(DockPanelModel, UpdatesFollowTheScreen) {
    DockWorkspaceRig rig;
    DockPanelModel model(rig.workspace);
    const DockConfig config{.items = {appTile("Browser"), folderTile("/Users/me/Downloads")}};
    // Held by value, so it keeps the state for screen A while the model moves on to screen B.
    const auto first = model.update(config, {"org.example.Browser"}, dockScreen("A", 0, 1920));
    EXPECT_EQ(model.update(config, {"org.example.Browser"}, dockScreen("A", 0, 1920)), first);
    EXPECT_EQ(model.displayIdentity(), CoreTypes::DisplayRef::physical("A"));

    const auto moved = model.update(config, {"org.example.Browser"}, dockScreen("B", 1920, 1440));
    EXPECT_EQ(model.displayIdentity(), CoreTypes::DisplayRef::physical("B"));
    // Screen B starts at x = 1920, so that offset is taken off before checking that the panel is
    // centred within the 1440 of its own screen.
    EXPECT_EQ(moved.frame.origin.x - 1920, (1440 - moved.frame.width()) / 2);
    // The row fits on both screens at its configured size, so only the position may change.
    EXPECT_EQ(moved.frame.size, first.frame.size);
    EXPECT_NE(moved.frame, first.frame);
}

TEST(DockPanelModel, TakesAtMostOneThousandTilesPerSectionAndSaysSo) {
    DockWorkspaceRig rig;
    DockPanelModel model(rig.workspace);
    DockConfig config;
    // 1500 apps and 1200 files both exceed the limit, so each section is cut by itself: 1000 +
    // 1000 of 2700 tiles remain. The running set is empty, so no extras add to the count.
    for (int i = 0; i < 1500; ++i) {
        config.items.push_back(appTile("App" + std::to_string(i)));
    }
    for (int i = 0; i < 1200; ++i) {
        config.items.push_back(fileTile("/Users/me/f" + std::to_string(i)));
    }
    const std::size_t cap = DockPanelModel::maxTilesPerSection;
    // The paths and totals below are written for a limit of 1000, so a changed limit stops the
    // test here with a clear reason.
    ASSERT_EQ(cap, 1000u);

    // Has to stand before the first update, which is the one that writes the message.
    CoreTypes::ScopedLogCapture capture;
    const auto& state = model.update(config, {}, dockScreen("A", 0, 1920));
    ASSERT_EQ(state.items.size(), 2 * cap);
    // The cut removes the end of the apps: App999 is the last one kept, at index 999, and the
    // files begin at index 1000.
    EXPECT_EQ(state.items[cap - 1].item.url().path(), "/Applications/App999.app");
    EXPECT_EQ(state.items[cap].item.url().path(), "/Users/me/f0") << "the others keep their start";
    EXPECT_EQ(state.layout, (DockRowLayout{2000, 1000}));
    (void)model.update(config, {}, dockScreen("A", 0, 1920));
    EXPECT_EQ(capture->messages("ui"),
              (std::vector<std::string>{"extra dock shows 2000 of 2700 Dock tiles"}))
        << "logged once while the drop stays the same";
}

}  // namespace
}  // namespace norvane::ExtraDocks
