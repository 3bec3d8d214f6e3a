/*
 * Supplies the tiles, screens and simulated workspace that the action and panel tests share. The
 * helpers build items from plain paths, and the rig installs a fixed set of apps under matching
 * names and paths, so a tile made by appTile() leads to the app that the rig installed or
 * launched.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "CoreTypes/Model/DisplayRef.hpp"
#include "ExtraDocks/Model/DockConfig.hpp"
#include "ExtraDocks/Model/DockScreen.hpp"
#include "Platform/Notifications/NotificationCenter.hpp"
#include "Platform/Workspace/SimulatedWorkspace.hpp"

namespace norvane::ExtraDocks::testing {

/// An app tile for "/Applications/<name>.app".
inline DockItem appTile(const std::string& name) {
    return DockItem::app(FileURL::fromPath("/Applications/" + name + ".app"));
}
inline DockItem folderTile(const std::string& path) {
    // The display mode is always stack, so two folder tiles for the same path compare equal.
    return DockItem::folder(FileURL::fromPath(path), DockFolderDisplayAs::stack);
}
inline DockItem fileTile(const std::string& path) {
    return DockItem::file(FileURL::fromPath(path));
}

/// A screen `width` × `height` at `x`, main screen origin (0, 0).
inline DockScreen dockScreen(const std::string& uuid, double x, double width, double height = 1080) {
    // Screens differ by identity and position; the display ID is 1 for each of them. The visible
    // frame is 24 shorter than the full one, so a height of 1080 leaves 1056.
    return DockScreen{.identity = CoreTypes::DisplayRef::physical(uuid),
                      .displayID = 1,
                      .name = uuid,
                      .frame = {{x, 0}, {width, height}},
                      .visibleFrame = {{x, 0}, {width, height - 24}}};
}

/// A workspace with Browser, Mail, Notes, Terminal, Editor installed; Browser
/// (pid 10) and Editor (pid 11, not in most Docks) run.
struct DockWorkspaceRig {
    // Both centres are declared before the workspace because its initializer takes them, and
    // members are initialized in the order of declaration.
    std::shared_ptr<Platform::NotificationCenter> workspaceCenter =
        std::make_shared<Platform::NotificationCenter>();
    std::shared_ptr<Platform::NotificationCenter> defaultCenter =
        std::make_shared<Platform::NotificationCenter>();
    std::shared_ptr<Platform::SimulatedWorkspace> workspace =
        std::make_shared<Platform::SimulatedWorkspace>(workspaceCenter, defaultCenter);

    DockWorkspaceRig() {
        for (const auto* name : {"Browser", "Mail", "Notes", "Terminal", "Editor"}) {
            workspace->installApplication({std::string("org.example.") + name,
                                           std::string("/Applications/") + name + ".app"});
        }
        // Browser is launched before Editor, and tests that index the running apps or expect
        // extras in a given order count on this.
        run(10, "Browser");
        run(11, "Editor");
    }

    // Identifier and path both come from the name, so a second call with another pid adds another
    // instance of the same app.
    void run(std::int32_t pid, const std::string& name,
             Platform::ActivationPolicy policy = Platform::ActivationPolicy::regular) {
        workspace->launch({.processIdentifier = pid,
                           .bundleIdentifier = "org.example." + name,
                           .bundlePath = "/Applications/" + name + ".app",
                           .activationPolicy = policy});
    }
};

}  // namespace norvane::ExtraDocks::testing
