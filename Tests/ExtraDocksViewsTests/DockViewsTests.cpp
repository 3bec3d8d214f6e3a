/*
 * Builds real Qt dock panels over a simulated workspace and checks their geometry, focus, clicks,
 * menus, hover label and glass. A config and a set of running identifiers become tiles in a
 * DockView, which sits in the controller's hosting view; clicks and menu actions end as calls
 * recorded by the workspace. Input is sent as synthetic events straight to widgets, and setting
 * changes wait on the manual main queue until a test drains it. Closed windows are freed only when
 * deferred deletions are sent, which the tests do by hand.
 */
#include <gtest/gtest.h>

#include <QtGui/QEnterEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QGraphicsDropShadowEffect>
#include <QtWidgets/QMenu>

#include "CoreTypes/Support/Clock.hpp"
#include "CoreTypes/Support/MainQueue.hpp"
#include "ExtraDocks/Views/DockPanelController.hpp"
#include "ExtraDocksTests/DockRowFixtures.hpp"
#include "Platform/Machine/SimulatedMachine.hpp"
#include "ViewTestSupport/ViewEvents.hpp"

namespace norvane::ExtraDocks::Views {
namespace {

using testing::appTile;
using testing::dockScreen;
using testing::DockWorkspaceRig;
using testing::fileTile;
using testing::folderTile;

/// A row of `apps` app tiles then `folders` folder tiles, Browser running.
DockConfig rowConfig(int apps, int folders, double tileSize = 48) {
    const char* names[] = {"Browser", "Mail", "Notes", "Terminal", "Editor"};
    DockConfig config{.tileSize = tileSize, .showRecents = false};
    for (int i = 0; i < apps; ++i) {
        config.items.push_back(appTile(names[i % 5]));
    }
    for (int i = 0; i < folders; ++i) {
        config.items.push_back(folderTile("/Users/me/Folder" + std::to_string(i)));
    }
    return config;
}

// Members are built in order: `environment` is made from the base rig's workspace and from `main`,
// so both must come before it, and the panel comes last.
struct PanelRig : DockWorkspaceRig {
    std::shared_ptr<CoreTypes::ManualMainQueue> main = std::make_shared<CoreTypes::ManualMainQueue>();
    DockPanelEnvironment environment{workspace, nullptr, defaultCenter, main};
    std::shared_ptr<DockPanelController> panel;

    explicit PanelRig(const DockConfig& config) {
        panel = DockPanelController::make(config, {"org.example.Browser", "org.example.Editor"},
                                          dockScreen("A", 0, 1920), environment);
    }
    // The panel is closed while the workspace and queue still exist. No event loop runs between
    // tests, so the deferred deletions are sent here; otherwise closed windows would linger into
    // the next test.
    ~PanelRig() {
        if (panel) {
            panel->close();
        }
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    [[nodiscard]] DockView* view() const { return panel->hostingView()->rootView(); }
};

/// Sends a press (and its release) to `widget` at `at`; returns whether the
/// press was taken.
bool press(QWidget* widget, QPoint at, Qt::MouseButton button, Qt::KeyboardModifiers modifiers = {}) {
    QMouseEvent down(QEvent::MouseButtonPress, at, widget->mapToGlobal(QPointF(at)), button,
                     button, modifiers);
    QApplication::sendEvent(widget, &down);
    const bool accepted = down.isAccepted();
    QMouseEvent up(QEvent::MouseButtonRelease, at, widget->mapToGlobal(QPointF(at)), button,
                   Qt::NoButton, modifiers);
    QApplication::sendEvent(widget, &up);
    return accepted;
}

/// The texts of the open pop-up menu ("" for a separator), closing it.
std::optional<QStringList> takeMenu() {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (menu == nullptr) {
        return std::nullopt;
    }
    QStringList texts;
    for (auto* action : menu->actions()) {
        texts << (action->isSeparator() ? QString() : action->text());
    }
    // The texts are copied first, so nothing reads the menu after it closes. Processing events
    // lets the close finish before the next press.
    menu->close();
    QApplication::processEvents();
    return texts;
}

// Frames here count y upwards from the built-in display's bottom, while Qt counts downwards from
// its top. The external display's bottom at -98 becomes 982 + 98 = 1080, so a panel 117 high
// starts at 1080 - 117 = 963. Its x is 1512 + (1920 - 795) / 2 = 2074.5 before rounding.
TEST(DockPanelController, PlacesThePanelOnTheDefaultMachinesExternalDisplay) {
    auto machine = Platform::SimulatedMachine::makeDefault(std::make_shared<CoreTypes::ManualClock>());
    const auto screens = machine->screens()->screens();
    ASSERT_EQ(screens.size(), 2u);
    const auto& external = screens[1];
    ASSERT_EQ(external.frame, (CoreTypes::Rect{{1512, -98}, {1920, 1080}}));
    DockScreen screen{.identity = CoreTypes::DisplayRef::physical("external"),
                      .frame = external.frame, .visibleFrame = external.visibleFrame};

    auto main = std::make_shared<CoreTypes::ManualMainQueue>();
    DockPanelBuilder builder({machine->workspace(), machine->screens(),
                              machine->services().notifications, main});
    auto panel = builder.makePanel(rowConfig(10, 2), {}, screen);
    auto* controller = dynamic_cast<DockPanelController*>(panel.get());
    ASSERT_NE(controller, nullptr);
    // 795 × 117 centred on the external display's bottom edge, which lies
    // 1080 below the top of the built-in panel (982 high) in Qt's coordinates.
    EXPECT_TRUE(controller->panel()->isVisible());
    EXPECT_EQ(controller->panel()->geometry(), QRect(2075, 963, 795, 117))
        << "x 2074.5 rounds away from zero";
    EXPECT_EQ(qtGeometry({{1512 + 562.5, -98}, {795, 117}}, 982), QRect(2075, 963, 795, 117));
    EXPECT_EQ(panel->displayIdentity(), screen.identity);

    // QPointer turns null when the window is destroyed, so it separates the controller letting go
    // at once from the deletion that waits for posted events.
    QPointer<NonActivatingDockPanel> window = controller->panel();
    panel->close();
    EXPECT_EQ(controller->panel(), nullptr);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull()) << "deleted once closed";
}

// Another window is made active first; without that, the later comparisons could not show that
// neither showing the panel nor clicking a tile takes the focus.
TEST(DockPanelController, TheWindowIsAToolThatNeverTakesFocus) {
    QWidget frontmost;
    frontmost.resize(200, 100);
    norvane::testing::showActive(&frontmost);
    ASSERT_EQ(QApplication::activeWindow(), &frontmost);

    PanelRig rig(rowConfig(2, 1));
    auto* panel = rig.panel->panel();
    QApplication::processEvents();
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(QApplication::activeWindow(), &frontmost) << "shown without activating";
    const auto flags = panel->windowFlags();
    for (const auto flag : {Qt::Tool, Qt::FramelessWindowHint, Qt::WindowStaysOnTopHint,
                            Qt::WindowDoesNotAcceptFocus, Qt::NoDropShadowWindowHint}) {
        EXPECT_TRUE(flags.testFlag(flag)) << flag;
    }
    for (const auto attribute : {Qt::WA_ShowWithoutActivating, Qt::WA_TranslucentBackground,
                                 Qt::WA_X11NetWmWindowTypeDock}) {
        EXPECT_TRUE(panel->testAttribute(attribute)) << attribute;
    }

    norvane::testing::click(rig.view()->tiles()[0]);
    QApplication::processEvents();
    EXPECT_EQ(QApplication::activeWindow(), &frontmost);
    EXPECT_FALSE(panel->isActiveWindow());
}

TEST(DockView, TilesSitAtTheHitTestsSpans) {
    PanelRig rig(rowConfig(10, 2));
    auto* view = rig.view();
    ASSERT_EQ(view->width(), 795);
    const auto layout = view->layout();
    const auto rects = DockViewGeometry(48).tileRects(view->width(), layout);
    ASSERT_EQ(view->tiles().size(), 12u);
    for (std::size_t i = 0; i < view->tiles().size(); ++i) {
        const QRect g = view->tiles()[i]->geometry();
        EXPECT_EQ(g, QRect(static_cast<int>(rects[i].origin.x), 53, 48, 48)) << i;
        // Both edges of the span belong to the tile: left + width lies one past the last pixel
        // QRect covers, and it must still hit.
        EXPECT_EQ(DockHitTest::tileIndex(g.left(), view->width(), layout, 48), i);
        EXPECT_EQ(DockHitTest::tileIndex(g.left() + g.width(), view->width(), layout, 48), i);
        EXPECT_EQ(view->tiles()[i]->accessibleName().toStdString(),
                  view->tiles()[i]->item().name);
    }
    // In a view 795 wide, the glass spans 72 to 723 and leaves 72 on the right as well. Vertically
    // it spans 44 to 110, so tiles from 53 to 101 have 9 above and 9 below.
    EXPECT_EQ(view->glass()->geometry(), QRect(72, 44, 651, 66));
    EXPECT_DOUBLE_EQ(view->glass()->cornerRadius(), 16.32);
}

TEST(DockView, SeparatorAndRunningDotsFollowTheData) {
    struct Case {
        const char* what;
        int apps, folders;
        bool separator;
        // Six apps are Browser, Mail, Notes, Terminal, Editor and Browser again, so tiles 0, 4 and
        // 5 have dots.
        std::size_t dots;
    };
    // Browser and Editor run: the first and fifth of every five apps.
    const Case cases[] = {{"both kinds", 6, 2, true, 3},
                          {"apps only", 3, 0, false, 1},
                          {"folders only", 0, 3, false, 0},
                          {"empty", 0, 0, false, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PanelRig rig(rowConfig(c.apps, c.folders));
        auto* view = rig.view();
        EXPECT_EQ(view->separator() != nullptr, c.separator);
        ASSERT_EQ(view->runningDots().size(), c.dots);
        if (c.separator) {
            EXPECT_EQ(view->separator()->geometry().width(), 1);
            // The tiles on both sides exist here, because a separator is expected only when the
            // row has both apps and folders.
            EXPECT_GT(view->separator()->x(), view->tiles()[c.apps - 1]->geometry().right());
            EXPECT_LT(view->separator()->x(), view->tiles()[c.apps]->x());
        }
        // Dots are listed in tile order with none for apps that are not running, so the dot index
        // moves on only at running tiles.
        std::size_t dot = 0;
        for (auto* tile : view->tiles()) {
            if (!tile->item().isRunning) {
                continue;
            }
            // QRect::bottom() is the last row inside, 100 for a tile at 53 and 48 high. The dot's
            // top is then 98, so it covers the tile's last three rows and two below.
            const QRect d = view->runningDots()[dot++]->geometry();
            EXPECT_EQ(d.size(), QSize(5, 5));
            EXPECT_EQ(d.center().x(), tile->geometry().center().x());
            EXPECT_EQ(d.top(), tile->geometry().bottom() - 2);
        }
    }
    PanelRig empty(rowConfig(0, 0));
    // With no tiles only the glass's padding is left, 9 on each side.
    EXPECT_EQ(empty.view()->glass()->width(), 18);
}

TEST(DockView, AClickOpensItsItem) {
    DockWorkspaceRig rig;
    auto main = std::make_shared<CoreTypes::ManualMainQueue>();
    DockPanelModel model(rig.workspace);
    const auto& state = model.update(rowConfig(2, 1), {}, dockScreen("A", 0, 1920));
    std::vector<DockItem> opened;
    // The view is built without a panel, so the test gives it a size itself. The callback records
    // items in click order: the folder first, then Browser.
    DockView view(state.items, DockMetrics{48}, [&](const DockItem& item) { opened.push_back(item); },
                  {rig.workspace, rig.defaultCenter, main});
    view.resize(400, 117);
    norvane::testing::click(view.tiles()[2]);
    norvane::testing::click(view.tiles()[0]);
    EXPECT_EQ(opened, (std::vector<DockItem>{folderTile("/Users/me/Folder0"), appTile("Browser")}));

    // Through the panel, the click reaches the workspace.
    PanelRig panel(rowConfig(2, 0));
    norvane::testing::click(panel.view()->tiles()[1]);
    EXPECT_EQ(panel.workspace->calls(),
              (std::vector<std::string>{
                  "openApplication /Applications/Mail.app activates=1 addsToRecentItems=1"}));
}

TEST(DockHostingView, RightAndMetaClicksOnAnAppShowItsMenuAndAGapLetsThePressGoOn) {
    PanelRig rig(rowConfig(2, 1));
    auto* view = rig.view();
    auto* browser = view->tiles()[0];
    const QStringList running{"Show in Finder", "", "Quit"};

    // Browser runs, so its menu offers Quit as well; Mail does not and shows just the first entry.
    // A Meta-click must open the menu instead of opening the app.
    EXPECT_TRUE(press(browser, browser->rect().center(), Qt::RightButton));
    EXPECT_EQ(takeMenu(), running);
    EXPECT_TRUE(press(browser, browser->rect().center(), Qt::LeftButton, Qt::MetaModifier));
    EXPECT_EQ(takeMenu(), running);
    EXPECT_TRUE(rig.workspace->calls().empty()) << "a menu press does not click the tile";

    auto* mail = view->tiles()[1];
    EXPECT_TRUE(press(mail, {0, 0}, Qt::RightButton)) << "the tile's left edge";
    EXPECT_EQ(takeMenu(), QStringList{"Show in Finder"});

    // The hit test still accepts right() + 1, which is the tile's left + width, so right() + 2 is
    // the first pixel of the gap. The points are in the view's coordinates and go to the view, not
    // to a tile.
    const QPoint gap(browser->geometry().right() + 2, browser->geometry().center().y());
    for (const QPoint at : {gap, QPoint(view->tiles()[2]->geometry().center()), QPoint(5, 60)}) {
        EXPECT_FALSE(press(view, at, Qt::RightButton)) << at.x();
        EXPECT_EQ(takeMenu(), std::nullopt) << at.x();
    }
    EXPECT_EQ(rig.panel->contextMenu()->item(), appTile("Mail")) << "a folder leaves it alone";

    // The menu acts on its tile.
    press(browser, browser->rect().center(), Qt::RightButton);
    // The menu stays open here, unlike with takeMenu(), so its last action, Quit, can be
    // triggered. The single recorded call also shows that none of the earlier presses reached the
    // workspace.
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    menu->actions().back()->trigger();
    menu->close();
    EXPECT_EQ(rig.workspace->calls(), (std::vector<std::string>{"terminateApplication 10"}));
}

TEST(DockView, HoverFromOneTileToTheNextShowsTheNext) {
    PanelRig rig(rowConfig(3, 0));
    auto* view = rig.view();
    auto* a = view->tiles()[0];
    auto* b = view->tiles()[1];
    auto enter = [](QWidget* w) {
        QEnterEvent e(QPointF(1, 1), w->mapTo(w->window(), QPointF(1, 1)), w->mapToGlobal(QPointF(1, 1)));
        QApplication::sendEvent(w, &e);
    };
    auto leave = [](QWidget* w) {
        QEvent e(QEvent::Leave);
        QApplication::sendEvent(w, &e);
    };
    enter(a);
    EXPECT_EQ(view->hoveredID(), a->item().id);
    enter(b);  // B's enter is seen before A's leave
    // A's leave must clear the hover only when A is still the hovered tile; otherwise it would
    // wipe out B's, which has just been set.
    leave(a);
    EXPECT_EQ(view->hoveredID(), b->item().id);
    ASSERT_TRUE(view->hoverLabel()->isVisible());
    const QRect label = view->hoverLabel()->geometry();
    EXPECT_EQ(label.bottom() + 1, 36) << "8 above the glass";
    EXPECT_NEAR(label.center().x(), b->geometry().center().x(), 1);
    auto* text = view->hoverLabel()->findChild<QLabel*>();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), "Mail");
    EXPECT_EQ(text->font().pixelSize(), 13);
    leave(b);
    EXPECT_EQ(view->hoveredID(), std::nullopt);
    EXPECT_FALSE(view->hoverLabel()->isVisible());
}

TEST(DockGlass, TurnsSolidOnTheNotificationWithoutARebuild) {
    PanelRig rig(rowConfig(2, 1));
    auto* hosting = rig.panel->hostingView();
    auto* glass = rig.view()->glass();
    ASSERT_FALSE(glass->reducesTransparency());
    const QImage before = glass->grab().toImage();

    // Changing the setting only queues the work; the glass keeps its old look until drain() runs
    // it. The same widgets are then repainted, not replaced.
    rig.workspace->setReduceTransparency(true);
    EXPECT_FALSE(glass->reducesTransparency()) << "applied on the main queue";
    rig.main->drain();
    EXPECT_TRUE(glass->reducesTransparency());
    EXPECT_EQ(rig.panel->hostingView(), hosting);
    EXPECT_EQ(rig.view()->glass(), glass);

    const QColor solid = glass->grab().toImage().pixelColor(glass->width() / 2, glass->height() / 2);
    EXPECT_NEAR(solid.redF(), 0.42, 0.02);
    EXPECT_NEAR(solid.alphaF(), 0.9, 0.03) << "the shadow beneath adds a little";
    EXPECT_NE(before.pixelColor(glass->width() / 2, glass->height() / 2), solid);
    auto* shadow = qobject_cast<QGraphicsDropShadowEffect*>(glass->graphicsEffect());
    ASSERT_NE(shadow, nullptr);
    EXPECT_TRUE(shadow->isEnabled());
    EXPECT_EQ(shadow->offset(), QPointF(0, 3));
    EXPECT_EQ(shadow->blurRadius(), 7);
    EXPECT_EQ(shadow->color().alpha(), 71);

    // A glass made later starts from the setting.
    rig.panel->update(rowConfig(2, 1), {}, dockScreen("A", 0, 1920));
    // No drain follows the update, so a new glass cannot rely on the notification, which has
    // already been handled, and must take the setting when it is made.
    EXPECT_TRUE(rig.view()->glass()->reducesTransparency());
}

}  // namespace
}  // namespace norvane::ExtraDocks::Views
