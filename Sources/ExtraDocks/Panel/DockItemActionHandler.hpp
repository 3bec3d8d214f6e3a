#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "CoreTypes/Text/LocalizableText.hpp"
#include "ExtraDocks/Model/DockConfig.hpp"
#include "ExtraDocks/Panel/DockRowModel.hpp"
#include "Platform/Workspace/Workspace.hpp"

namespace norvane::ExtraDocks {

/// What a tile does when clicked or chosen from its menu. Main thread only;
/// a failed launch is logged and otherwise ignored.
class DockItemActionHandler {
public:
    explicit DockItemActionHandler(std::shared_ptr<Platform::Workspace> workspace);

    /// Raises a running application (its first instance, all windows) or
    /// launches it; opens a folder or file with its default application.
    void open(const DockItem& item);
    /// Shows the tile's URL selected in the file manager.
    void showInFinder(const DockItem& item);
    /// Asks the first running instance of an application tile to quit,
    /// politely; nothing for folders, files or apps that do not run.
    void quit(const DockItem& item);

private:
    void openApplication(const FileURL& url);
    [[nodiscard]] std::optional<Platform::RunningApplication> firstRunning(const FileURL& url) const;

    std::shared_ptr<Platform::Workspace> workspace_;
};

/// What a menu entry does.
enum class DockMenuAction { showInFinder, quit };

/// One entry of a tile's menu: a titled action, or a separator.
struct DockMenuEntry {
    bool isSeparator = false;
    CoreTypes::LocalizableText title{CoreTypes::LocalizableText::verbatim("")};
    DockMenuAction action = DockMenuAction::showInFinder;
    bool enabled = true;

    static DockMenuEntry separator() { return DockMenuEntry{.isSeparator = true}; }
    bool operator==(const DockMenuEntry&) const = default;
};

/// A tile's right-click menu: its entries in order. The view enables them
/// as given, never by itself.
struct DockMenu {
    std::vector<DockMenuEntry> entries;
    bool operator==(const DockMenu&) const = default;
};

/// Builds the right-click menu of an application tile and carries out the
/// entry chosen, for the tile whose menu was built last.
class DockContextMenuController {
public:
    explicit DockContextMenuController(std::shared_ptr<DockItemActionHandler> actions);

    /// Nothing for a folder or file tile (the remembered tile stays);
    /// otherwise remembers the tile and gives "Show in Finder" and, while the
    /// app runs, a separator and "Quit".
    std::optional<DockMenu> menu(const DockPresentationItem& presentationItem);
    /// Acts on the remembered tile; nothing when there is none.
    void perform(DockMenuAction action);
    [[nodiscard]] const std::optional<DockItem>& item() const { return item_; }

private:
    std::shared_ptr<DockItemActionHandler> actions_;
    std::optional<DockItem> item_;
};

}  // namespace norvane::ExtraDocks
