/*
 * Carries out clicks and menu choices on dock tiles through the workspace. Application tiles are
 * first matched to a running instance by bundle identifier, which decides between raising and
 * launching, and whether there is anything to quit. The menu controller keeps a copy of the tile
 * whose menu it built, and a later perform passes that copy to the action handler, so menu has to
 * come before perform.
 */
#include "ExtraDocks/Panel/DockItemActionHandler.hpp"

#include <utility>

#include "CoreTypes/Logging/Log.hpp"

namespace norvane::ExtraDocks {

DockItemActionHandler::DockItemActionHandler(std::shared_ptr<Platform::Workspace> workspace)
    : workspace_(std::move(workspace)) {}

void DockItemActionHandler::open(const DockItem& item) {
    if (const auto* app = item.as<DockItem::App>()) {
        openApplication(app->bundleURL);
        return;
    }
    (void)workspace_->openURL(item.url().absoluteString());
}

void DockItemActionHandler::showInFinder(const DockItem& item) {
    workspace_->activateFileViewerSelecting({item.url().absoluteString()});
}

void DockItemActionHandler::quit(const DockItem& item) {
    const auto* app = item.as<DockItem::App>();
    if (app == nullptr) {
        return;
    }
    // Looks the instance up afresh, so an app that ended after its menu was built is simply left
    // alone.
    if (const auto running = firstRunning(app->bundleURL)) {
        (void)workspace_->terminateApplication(running->processIdentifier);
    }
}

// Matches by bundle identifier, not by path, so a running copy of the app from another location
// counts too.
std::optional<Platform::RunningApplication> DockItemActionHandler::firstRunning(
    const FileURL& url) const {
    const auto running = workspace_->runningApplications();
    const auto identifier = workspace_->bundleIdentifier(url.path());
    // A running app may have no identifier either, and two empty optionals compare equal. Without
    // this return, an unreadable bundle would match the first such app.
    if (!identifier) {
        return std::nullopt;
    }
    for (const auto& app : running) {
        if (app.bundleIdentifier == identifier) {
            return app;
        }
    }
    return std::nullopt;
}

void DockItemActionHandler::openApplication(const FileURL& url) {
    if (const auto running = firstRunning(url)) {
        (void)workspace_->activateApplication(running->processIdentifier,
                                              Platform::ActivationOptions::allWindows);
        return;
    }
    // The callback captures nothing, so it does not depend on this handler still being alive when
    // the launch result arrives.
    workspace_->openApplication(
        url.path(), Platform::OpenConfiguration{.activates = true, .addsToRecentItems = true},
        [](std::optional<std::string> error) {
            if (error) {
                CoreTypes::Log::ui().error("extra dock could not launch app: %{public}s",
                                           error->c_str());
            }
        });
}

DockContextMenuController::DockContextMenuController(std::shared_ptr<DockItemActionHandler> actions)
    : actions_(std::move(actions)) {}

std::optional<DockMenu> DockContextMenuController::menu(const DockPresentationItem& presentationItem) {
    if (!presentationItem.item.isApplication()) {
        return std::nullopt;
    }
    // Set only after the check above, so a refused tile does not replace the one remembered. It is
    // a copy, so the choice still works if the row is rebuilt while the menu is open.
    item_ = presentationItem.item;
    DockMenu menu;
    menu.entries.push_back({.title = CoreTypes::LocalizableText("Show in Finder"),
                            .action = DockMenuAction::showInFinder});
    // Uses the running flag of the tile as presented; the workspace is not asked again here.
    if (presentationItem.isRunning) {
        menu.entries.push_back(DockMenuEntry::separator());
        menu.entries.push_back(
            {.title = CoreTypes::LocalizableText("Quit"), .action = DockMenuAction::quit});
    }
    return menu;
}

// The remembered tile is kept afterwards, so a second call acts on the same tile.
void DockContextMenuController::perform(DockMenuAction action) {
    if (!item_) {
        return;
    }
    switch (action) {
    case DockMenuAction::showInFinder:
        actions_->showInFinder(*item_);
        break;
    case DockMenuAction::quit:
        actions_->quit(*item_);
        break;
    }
}

}  // namespace norvane::ExtraDocks
