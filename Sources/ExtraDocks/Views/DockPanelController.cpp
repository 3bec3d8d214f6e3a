/*
 * Keeps one dock panel window in step with its configuration, the running apps and its screen.
 * Each update feeds the model, builds a fresh row and host from the resulting state, swaps them
 * into the same window, then places and shows it. The menu callbacks hold weak references to the
 * controller and the views, so a late press finds either live objects or no menu.
 */
#include "ExtraDocks/Views/DockPanelController.hpp"

#include <QtGui/QMouseEvent>
#include <QtWidgets/QMenu>

#include "ExtraDocks/Panel/DockViewGeometry.hpp"

namespace norvane::ExtraDocks::Views {

std::shared_ptr<DockPanelController> DockPanelController::make(
    const DockConfig& config, const std::set<std::string>& running, const DockScreen& screen,
    DockPanelEnvironment environment) {
    // The first update must wait until a shared_ptr owns the controller: in the constructor
    // weak_from_this() would still be empty, and the first row would get no menus.
    std::shared_ptr<DockPanelController> controller(new DockPanelController(std::move(environment)));
    controller->update(config, running, screen);
    return controller;
}

DockPanelController::DockPanelController(DockPanelEnvironment environment)
    : environment_(std::move(environment)),
      model_(environment_.workspace),
      actions_(std::make_shared<DockItemActionHandler>(environment_.workspace)),
      contextMenu_(std::make_shared<DockContextMenuController>(actions_)),
      panel_(new NonActivatingDockPanel()) {}

DockPanelController::~DockPanelController() {
    if (panel_) {
        panel_->hide();
        panel_->deleteLater();
    }
}

DockHostingView* DockPanelController::hostingView() const {
    // The cast relies on the panel's content being the DockHostingView that update() installs.
    return panel_ ? static_cast<DockHostingView*>(panel_->contentView()) : nullptr;
}

void DockPanelController::update(const DockConfig& config,
                                 const std::set<std::string>& runningBundleIdentifiers,
                                 const DockScreen& screen) {
    if (!panel_) {
        return;
    }
    const DockPanelState& state = model_.update(config, runningBundleIdentifiers, screen);

    // The row shares the action handler, not the controller, so it does not keep the controller
    // alive.
    auto* root = new DockView(
        state.items, DockMetrics{state.tileSize},
        [actions = actions_](const DockItem& item) { actions->open(item); },
        DockGlassEnvironment{environment_.workspace, environment_.notifications,
                             environment_.mainQueue});
    auto* hosting = new DockHostingView(root);
    const std::weak_ptr<DockPanelController> weakSelf = weak_from_this();
    const QPointer<DockView> weakView = root;
    // Items, layout and tile size are copied together, so hit testing matches the row they were
    // drawn for even after the model has moved on.
    hosting->menuAtLocation = [weakSelf, weakView, items = state.items, layout = state.layout,
                               t = state.tileSize](QPointF p) -> QMenu* {
        const auto self = weakSelf.lock();
        if (!self || !weakView) {
            return nullptr;
        }
        const auto index = DockHitTest::tileIndex(p.x(), weakView->width(), layout, t);
        if (!index) {
            return nullptr;
        }
        // The hit index counts tiles in drawing order, while `items` keeps the model's order. With
        // a folder before an app, the app is drawn first, so index 0 leads to items[1].
        const auto& item = items[dockDrawOrder(items)[*index]];
        const auto menu = self->contextMenu_->menu(item);
        if (!menu) {
            return nullptr;
        }
        return makeDockMenu(*menu, self->contextMenu_, weakView);
    };
    const QPointer<DockHostingView> weakHosting = hosting;
    panel_->rightMouseHandler = [weakHosting](QMouseEvent* event) {
        if (!weakHosting || !weakHosting->menuAtLocation) {
            return false;
        }
        const QPointF at = weakHosting->mapFromGlobal(event->globalPosition());
        QMenu* menu = weakHosting->menuFor(at);
        if (menu == nullptr) {
            return false;
        }
        weakHosting->popUp(menu, at);
        return true;
    };
    panel_->setContentView(hosting);

    const auto screens = environment_.screens ? environment_.screens->screens()
                                              : std::vector<Platform::Screen>{};
    const double mainHeight = Platform::mainScreenHeight(screens).value_or(screen.frame.height());
    panel_->setGeometry(qtGeometry(state.frame, mainHeight));
    panel_->present();
}

void DockPanelController::close() {
    if (!panel_) {
        return;
    }
    panel_->hide();
    panel_->close();
    panel_->deleteLater();
    // The deferred deletion would clear the pointer only later; clearing it now makes update() and
    // a second close() return at once.
    panel_ = nullptr;
}

DockPanelBuilder::DockPanelBuilder(DockPanelEnvironment environment)
    : environment_(std::move(environment)) {}

std::shared_ptr<DockPanelControlling> DockPanelBuilder::makePanel(
    const DockConfig& config, const std::set<std::string>& runningBundleIdentifiers,
    const DockScreen& screen) {
    return DockPanelController::make(config, runningBundleIdentifiers, screen, environment_);
}

}  // namespace norvane::ExtraDocks::Views
