// The extra docks' screenshot scenes: a panel's row over a fixed backdrop
// that stands in for the desktop, so the glass shows.

#include <QtGui/QLinearGradient>
#include <QtWidgets/QMenu>

#include "CoreTypes/Support/MainQueue.hpp"
#include "DesignSystem/Views/Screenshots/SceneRegistry.hpp"
#include "ExtraDocks/Panel/DockItemActionHandler.hpp"
#include "ExtraDocks/Panel/DockPanelModel.hpp"
#include "ExtraDocks/Views/DockHostingView.hpp"
#include "ExtraDocks/Views/DockView.hpp"
#include "Platform/Workspace/SimulatedWorkspace.hpp"

namespace norvane::ExtraDocks::Views {

namespace {

using Platform::SimulatedWorkspace;

/// The desktop behind a panel: a fixed wallpaper (it is not the app's own
/// surface, so it keeps its colours in both palettes). It owns the
/// simulated machine the row was built over.
class Backdrop final : public QWidget {
public:
    Backdrop() {
        notifications = std::make_shared<Platform::NotificationCenter>();
        // The same centre is passed for both arguments, so the workspace and the glass built over
        // this backdrop share one place for notifications.
        workspace = std::make_shared<SimulatedWorkspace>(notifications, notifications);
        for (const auto* name : {"Browser", "Mail", "Notes", "Terminal", "Editor"}) {
            workspace->installApplication({std::string("org.example.") + name,
                                           std::string("/Applications/") + name + ".app"});
        }
        // The three identifiers launched here are written out again in row()'s `running` set; the
        // two lists have to be kept in step.
        workspace->launch({.processIdentifier = 401,
                           .bundleIdentifier = "org.example.Browser",
                           .bundlePath = "/Applications/Browser.app"});
        workspace->launch({.processIdentifier = 402,
                           .bundleIdentifier = "org.example.Notes",
                           .bundlePath = "/Applications/Notes.app"});
        workspace->launch({.processIdentifier = 403,
                           .bundleIdentifier = "org.example.Editor",
                           .bundlePath = "/Applications/Editor.app"});
        mainQueue = std::make_shared<CoreTypes::ManualMainQueue>();
    }

    std::shared_ptr<Platform::NotificationCenter> notifications;
    std::shared_ptr<SimulatedWorkspace> workspace;
    std::shared_ptr<CoreTypes::ManualMainQueue> mainQueue;

protected:
    void paintEvent(QPaintEvent* /*event*/) override {
        QPainter painter(this);
        QLinearGradient sky(rect().topLeft(), rect().bottomRight());
        sky.setColorAt(0, QColor(0x2c, 0x5e, 0x8f));
        sky.setColorAt(0.55, QColor(0x8a, 0x6f, 0xb3));
        sky.setColorAt(1, QColor(0xe8, 0x9a, 0x6b));
        painter.fillRect(rect(), sky);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(255, 255, 255, 60));
        // The vertical radii are fixed while the rest scales with the widget, so both shapes run
        // off the bottom edge of a low backdrop: at height 200 this one spans y 130 to 250.
        painter.drawEllipse(QPointF(width() * 0.3, height() * 0.95), width() * 0.22, 60);
        painter.setBrush(QColor(20, 30, 60, 70));
        painter.drawEllipse(QPointF(width() * 0.75, height() * 0.85), width() * 0.18, 70);
    }
};

// Mixes apps, folders and a file so that the row has tiles on both sides of its separator. Browser
// and Notes are among the running identifiers while Mail and Terminal are not; Editor runs without
// being listed.
DockConfig sampleConfig(double tileSize) {
    auto app = [](const char* name) {
        return DockItem::app(FileURL::fromPath(std::string("/Applications/") + name + ".app"));
    };
    return DockConfig{
        .items = {app("Browser"), app("Mail"), app("Notes"), app("Terminal"),
                  DockItem::folder(FileURL::fromPath("/Users/me/Downloads"),
                                   DockFolderDisplayAs::stack),
                  DockItem::folder(FileURL::fromPath("/Users/me/Documents"),
                                   DockFolderDisplayAs::folder),
                  DockItem::file(FileURL::fromPath("/Users/me/notes.txt"))},
        .tileSize = tileSize,
    };
}

// The backdrop is the host's parent, so deleting it removes the whole scene. `menus` is owned
// separately and goes away with this struct unless a caller keeps a copy.
struct SceneRow {
    Backdrop* backdrop;
    DockHostingView* hosting;
    std::shared_ptr<DockContextMenuController> menus;
};

/// A panel-sized row of `config` over a backdrop a little wider than it.
SceneRow row(const DockConfig& config, bool reduceTransparency = false) {
    auto* backdrop = new Backdrop;
    // Set before the glass is created, so the picture does not depend on a later change being
    // noticed.
    backdrop->workspace->setReduceTransparency(reduceTransparency);
    // The model lives only for this call and `state` is a reference obtained from it. Anything the
    // scene keeps must therefore be copied out, as DockView does by taking its items by value.
    DockPanelModel model(backdrop->workspace);
    const std::set<std::string> running{"org.example.Browser", "org.example.Notes",
                                        "org.example.Editor"};
    // A fixed screen size keeps the scene independent of the display it is rendered on.
    const auto& state = model.update(config, running,
                                     DockScreen{.frame = {{0, 0}, {1440, 900}}});
    // The empty open action makes a click on a tile do nothing.
    auto* view = new DockView(state.items, DockMetrics{state.tileSize}, {},
                              DockGlassEnvironment{backdrop->workspace, backdrop->notifications,
                                                   backdrop->mainQueue});
    auto* hosting = new DockHostingView(view, backdrop);
    const int width = static_cast<int>(state.frame.width());
    const int height = static_cast<int>(state.frame.height());
    // Leaves 40 at the left and right and 20 above and below: a row of 500 x 110 gets a backdrop
    // of 580 x 150, with the host at (40, 20).
    backdrop->setFixedSize(width + 80, height + 40);
    hosting->setGeometry(40, 20, width, height);
    auto actions = std::make_shared<DockItemActionHandler>(backdrop->workspace);
    return {backdrop, hosting, std::make_shared<DockContextMenuController>(actions)};
}

}  // namespace

// Each entry is a function that builds its own backdrop and simulated machine when called, so
// scenes share no state and can be made in any order.
void registerScenes(DesignSystem::Views::SceneRegistry& registry) {
    registry.add("extra-dock", [] { return row(sampleConfig(48)).backdrop; });
    registry.add("extra-dock-hover", [] {
        const auto scene = row(sampleConfig(48));
        const auto* tile = scene.hosting->rootView()->tiles()[2];
        // Takes the same path as a real enter event, so the label appears without a pointer.
        scene.hosting->rootView()->hoverEntered(tile->item().id);
        return scene.backdrop;
    });
    registry.add("extra-dock-reduce-transparency",
                 [] { return row(sampleConfig(48), true).backdrop; });
    // The item list is left empty and recents are switched off, although three apps still count as
    // running.
    registry.add("extra-dock-empty", [] { return row(DockConfig{.showRecents = false}).backdrop; });
    registry.add("extra-dock-small", [] { return row(sampleConfig(16)).backdrop; });
    registry.add("extra-dock-menu", [] {
        auto scene = row(sampleConfig(48));
        auto* view = scene.hosting->rootView();
        const auto menu = scene.menus->menu(view->tiles()[0]->item());
        // The menu refers to the controller only weakly, and the controller goes away when this
        // function returns. The entries are there to be drawn; picking one afterwards does
        // nothing.
        QMenu* qmenu = makeDockMenu(*menu, scene.menus, scene.backdrop);
        // Drawn inside the scene rather than as a pop-up window of its own.
        qmenu->setWindowFlags(Qt::Widget);
        // Undoes what makeDockMenu() set, leaving the backdrop, as the menu's parent, to delete
        // it.
        qmenu->setAttribute(Qt::WA_DeleteOnClose, false);
        qmenu->adjustSize();
        // Popped up at the pointer over the first tile, opening upwards as a
        // menu at the bottom of a screen does.
        const int menuHeight = qmenu->sizeHint().height();
        // The extra height appears at the bottom, so the host moves down by the same amount to
        // keep its lower margin. With a backdrop of 150 and a menu of 120, the backdrop becomes
        // 270 and the host goes from y 20 to 140.
        scene.backdrop->setFixedHeight(scene.backdrop->height() + menuHeight);
        scene.hosting->move(scene.hosting->x(), scene.hosting->y() + menuHeight);
        // Read after the host has moved. The row sits at the host's origin, so adding the host's
        // position turns tile coordinates into backdrop coordinates.
        const QRect tile = view->tiles()[0]->geometry().translated(scene.hosting->pos());
        // Puts the menu's lower left corner at the tile's centre: for a centre at y 195 and a menu
        // of 120, the top is at 75.
        qmenu->move(tile.center().x(), tile.center().y() - menuHeight);
        qmenu->show();
        // Keeps the menu above the host, which it overlaps from the tile's centre upwards.
        qmenu->raise();
        return scene.backdrop;
    });
}

}  // namespace norvane::ExtraDocks::Views
