// The editor as the app composes it: the root on the default simulated
// machine, its menu's "Display Groups…" showing the window presenter's
// editor window, with the arrangement canvas and the template picker.

#include <gtest/gtest.h>

#include <QtWidgets/QDialog>
#include <QtWidgets/QListView>
#include <QtWidgets/QPushButton>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Composition/Views/Editor/GroupEditorContent.hpp"
#include "Composition/Views/WindowPresenter.hpp"
#include "CompositionTests/AppHarness.hpp"
#include "CompositionTests/CompositionTestSupport.hpp"
#include "DesignSystem/Views/NVEmptyState.hpp"
#include "DesignSystem/Views/NVLabel.hpp"
#include "DisplayKit/DisplayProvider.hpp"
#include "FeatureCanvas/Views/ArrangementCanvas.hpp"
#include "FeatureCanvas/Views/CanvasControlBar.hpp"
#include "FeatureGroupDetail/Views/GroupDetailHeader.hpp"
#include "FeatureGroupDetail/Views/GroupDetailPane.hpp"
#include "FeatureGroupDetail/Views/GroupDetailView.hpp"
#include "FeatureGroupDetail/Views/GroupSidebar.hpp"
#include "FeatureGroupDetailViewsTests/ViewFixture.hpp"
#include "FeatureTemplatePicker/Views/TemplatePickerRow.hpp"
#include "FeatureTemplatePicker/Views/TemplatePickerSearchField.hpp"
#include "FeatureTemplatePicker/Views/TemplatePickerView.hpp"
#include "ViewTestSupport/ScreenReader.hpp"
#include "ViewTestSupport/ViewEvents.hpp"

namespace norvane::Composition {
namespace {

using namespace norvane::CoreTypes;
using namespace testing;
using FeatureCanvas::Views::ArrangementCanvas;
using FeatureGroupDetail::testing::childrenOf;
using FeatureGroupDetail::Views::GroupDetailView;
using FeatureTemplatePicker::Views::TemplatePickerView;

const Uuid kHome = uuidNumber(1);
const Uuid kOffice = uuidNumber(3);
const Uuid kStudio = uuidNumber(40);
/// A monitor the group was arranged with that is not connected now.
const DisplayRef kAway = DisplayRef::physical("0A0A0A0A-0000-4000-8000-0000000000AA");
constexpr Point kAwayOrigin{3432, 0};

/// "Desk": the connected displays and one custom virtual display "Studio"
/// at 1920 × 1080 and 60 Hz, main, on the left of the built-in panel; its
/// layout still places a monitor that is not connected.
DisplayGroup desk(const DisplayTopology& live) {
    DisplayGroup g = physicalGroup(2, "Desk");
    VirtualDisplaySpec studio;
    studio.id = kStudio;
    studio.name = "Studio";
    studio.pixelWidth = 1920;
    studio.pixelHeight = 1080;
    studio.refreshRate = 60;
    g.displays = {studio};
    g.mainDisplayRef = DisplayRef::virtualDisplay(kStudio);
    g.layout = {{g.mainDisplayRef, Point{-1920, 0}}, {kAway, kAwayOrigin}};
    for (const auto& display : live.displays) {
        g.layout[display.ref] = display.bounds.origin;
    }
    return g;
}

/// The root with the app's editor content, started, and the window its menu
/// opens, shown and active.
struct EditorInTheApp : ::testing::Test, AppHarness {
    // The tiles glide to their places otherwise, and a press at a tile's
    // place could land before the tile does.
    const FeatureGroupDetail::testing::ReducedMotion motion;

    void SetUp() override {
        live = DisplayKit::DisplayProvider::takeSnapshot(*machine->services().displays);
        ASSERT_EQ(live.displays.size(), 2U);
        // "Office" has the connected displays only, as "Home" has, but
        // arranged as they are now.
        DisplayGroup office = physicalGroup(3, "Office");
        for (const auto& display : live.displays) {
            office.layout[display.ref] = display.bounds.origin;
        }
        office.mainDisplayRef = live.displays.front().ref;
        writeConfig(configOf({physicalGroup(1, "Home"), desk(live), office}));
        auto ui = userInterface();
        presenter = std::make_shared<Views::WindowPresenter>(
            QString::fromStdString((home.path() / "window-frames.ini").string()));
        ui.windows = presenter;
        ui.groupsContent = Views::groupEditorContent;
        services = AppServices::make(environment(), std::move(ui));
        start();
        editor = services->groupDetail();
        editor->onGroupsChanged = [this, hook = editor->onGroupsChanged] {
            ++groupSaves;
            hook();
        };

        services->menuBar()->openGroups();
        QWidget* window = presenter->window(WindowPresenting::Identifier::groups);
        ASSERT_NE(window, nullptr);
        const auto views = childrenOf<GroupDetailView>(window);
        ASSERT_EQ(views.size(), 1U);
        view = views.front();
        norvane::testing::showActive(window);
        pump();
        editor->selectGroup(uuidNumber(2));
        pump();
        ASSERT_TRUE(editor->draft());
    }

    /// Runs the pool, the main queue and Qt's events until all are quiet.
    void pump() {
        for (int round = 0; round < 5; ++round) {
            settle();
            QApplication::processEvents();
        }
        settle();
    }

    /// A click on the group's row in the sidebar.
    void selectInSidebar(const Uuid& id) {
        const auto row = view->sidebar()->listModel()->row(id);
        ASSERT_TRUE(row);
        QListView* list = view->sidebar()->list();
        norvane::testing::click(list->viewport(),
                                list->visualRect(list->model()->index(*row, 0)).center());
        pump();
        ASSERT_EQ(editor->selectedGroupID(), id);
    }

    /// Presses the tile, moves by `by` in five steps and lets go there.
    void dragTile(ArrangementCanvas* tiles, const DisplayRef& ref, QPoint by) {
        const QPoint start = tiles->tileRect(ref).center().toPoint();
        using norvane::testing::mouse;
        mouse(tiles, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton,
              Qt::NoModifier);
        for (int step = 1; step <= 5; ++step) {
            mouse(tiles, QEvent::MouseMove, start + by * step / 5, Qt::NoButton, Qt::LeftButton,
                  Qt::NoModifier);
        }
        mouse(tiles, QEvent::MouseButtonRelease, start + by, Qt::LeftButton, Qt::NoButton,
              Qt::NoModifier);
        pump();
    }

    ArrangementCanvas* canvas() const {
        const auto canvases = childrenOf<ArrangementCanvas>(view);
        return canvases.size() == 1 ? canvases.front() : nullptr;
    }

    const DisplayGroup* stored(const Uuid& id) {
        config = storedConfig();
        for (const auto& g : config.groups) {
            if (g.id == id) {
                return &g;
            }
        }
        return nullptr;
    }

    DisplayTopology live;
    std::shared_ptr<FeatureGroupDetail::GroupDetailViewModel> editor;
    int groupSaves = 0;
    std::shared_ptr<Views::WindowPresenter> presenter;
    GroupDetailView* view = nullptr;
    Config config;
};

TEST_F(EditorInTheApp, ShowsOneTilePerDisplayAndThePickerBehindNewGroup) {
    ArrangementCanvas* tiles = canvas();
    ASSERT_NE(tiles, nullptr);
    std::vector<std::string> names;
    for (const auto& display : tiles->displays()) {
        names.push_back(display.name);
        EXPECT_NE(tiles->tileView(display.ref), nullptr) << display.name;
    }
    EXPECT_EQ(names,
              (std::vector<std::string>{"Studio", "Built-in Retina Display", "U27 4K Monitor"}));
    EXPECT_EQ(tiles->model().scene().tile(kAway), nullptr) << "not connected, not arranged";

    norvane::testing::click(view->sidebar()->newGroupButton());
    pump();
    QDialog* sheet = view->sheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->windowTitle(), QStringLiteral("New Display Group"));
    const auto pickers = childrenOf<TemplatePickerView>(sheet);
    ASSERT_EQ(pickers.size(), 1U);
    TemplatePickerView* picker = pickers.front();
    EXPECT_EQ(picker->titleLabel()->text(), QStringLiteral("New Display Group"));
    EXPECT_NE(picker->subtitleLabel(), nullptr);
    EXPECT_TRUE(picker->searchField()->isFocused());
    for (const auto& display : live.displays) {
        const auto* row = picker->cloneRow(display.displayID);
        ASSERT_NE(row, nullptr) << display.displayID;
        EXPECT_TRUE(row->isVisibleTo(picker)) << display.displayID;
    }
    const auto entries = picker->viewModel()->catalog().entries();
    ASSERT_FALSE(entries.empty()) << "the shipped catalogue loaded";
    EXPECT_FALSE(picker->catalogueUnavailableState()->isVisibleTo(picker));
    EXPECT_NE(picker->catalogRow(entries.front().id), nullptr);
}

TEST_F(EditorInTheApp, ACataloguePickForANewGroupCreatesItAndSavesItOnce) {
    norvane::testing::click(view->sidebar()->newGroupButton());
    pump();
    QDialog* sheet = view->sheet();
    ASSERT_NE(sheet, nullptr);
    TemplatePickerView* picker = childrenOf<TemplatePickerView>(sheet).front();
    const CatalogEntry first = picker->viewModel()->catalog().entries().front();
    const VirtualDisplaySpec expected = picker->viewModel()->catalog().spec(first, first.name);
    const auto before = storedConfig().groups.size();

    norvane::testing::click(picker->catalogRow(first.id));
    pump();

    EXPECT_EQ(view->sheet(), nullptr) << "the pick closed the sheet";
    EXPECT_EQ(groupSaves, 1);
    const Config saved = storedConfig();
    ASSERT_EQ(saved.groups.size(), before + 1);
    const DisplayGroup& made = saved.groups.back();
    ASSERT_EQ(made.displays.size(), 1U);
    const VirtualDisplaySpec& display = made.displays.front();
    EXPECT_EQ(display.pixelWidth, first.pixelWidth);
    EXPECT_EQ(display.pixelHeight, first.pixelHeight);
    EXPECT_EQ(display.refreshRate, expected.refreshRate);
    EXPECT_EQ(display.hiDPI, first.hiDPI);
    EXPECT_EQ(display.catalogEntryID.value_or(""), first.id);
    EXPECT_EQ(editor->draft()->id, made.id) << "the new group is the one shown";
}

TEST_F(EditorInTheApp, ACanvasDragThenSaveWritesWholePointsAndKeepsTheAbsentMonitor) {
    ArrangementCanvas* tiles = canvas();
    ASSERT_NE(tiles, nullptr);
    const DisplayRef studio = DisplayRef::virtualDisplay(kStudio);
    const DisplayRef monitor = live.displays.back().ref;
    // Written layouts put the main display at (0, 0); compare places to it.
    const auto fromMain = [&](const DisplayGroup& g, const DisplayRef& ref) {
        const Point at = g.layout.at(ref);
        const Point main = g.layout.at(studio);
        return Point{at.x - main.x, at.y - main.y};
    };
    const Point before = fromMain(*stored(uuidNumber(2)), monitor);

    dragTile(tiles, monitor, QPoint(-35, 155));
    ASSERT_TRUE(editor->isDirty());
    EXPECT_EQ(groupSaves, 0) << "an edit is not saved until asked";

    norvane::testing::click(view->pane()->header()->saveButton());
    pump();

    EXPECT_FALSE(editor->isDirty());
    const DisplayGroup* saved = stored(uuidNumber(2));
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->layout.at(studio), (Point{0, 0}));
    EXPECT_NE(fromMain(*saved, monitor), before);
    for (const auto& [ref, origin] : saved->layout) {
        EXPECT_EQ(origin.x, std::round(origin.x)) << ref.textForm();
        EXPECT_EQ(origin.y, std::round(origin.y)) << ref.textForm();
    }
    ASSERT_TRUE(saved->layout.contains(kAway)) << "the absent monitor keeps its place";
    EXPECT_EQ(fromMain(*saved, kAway), (Point{kAwayOrigin.x + 1920, kAwayOrigin.y}));
}

// Both groups give the canvas the same displays; what was done in one must
// not be undone into the other.
TEST_F(EditorInTheApp, UndoNeverReachesFromOneGroupIntoAnother) {
    selectInSidebar(kOffice);
    ArrangementCanvas* tiles = canvas();
    ASSERT_NE(tiles, nullptr);
    dragTile(tiles, live.displays.back().ref, QPoint(-35, 155));
    ASSERT_TRUE(editor->isDirty());
    ASSERT_TRUE(tiles->controlBar()->canUndo());
    const auto undo = [&] {
        tiles->setFocus();
        norvane::testing::key(tiles, Qt::Key_Z, Qt::ControlModifier, QStringLiteral("z"));
        pump();
    };

    for (const Uuid& id : {kHome, kOffice}) {
        selectInSidebar(id);
        ASSERT_EQ(canvas(), tiles) << "one canvas for every group";
        EXPECT_FALSE(tiles->controlBar()->canUndo());
        EXPECT_FALSE(tiles->controlBar()->undoButton()->isEnabled());
        EXPECT_FALSE(tiles->controlBar()->canRedo());
        const auto shown = editor->draft();
        undo();
        EXPECT_EQ(editor->draft(), shown);
        EXPECT_FALSE(editor->isDirty());
    }
    // Within one group the history stays.
    dragTile(tiles, live.displays.back().ref, QPoint(40, 0));
    ASSERT_TRUE(editor->isDirty());
    undo();
    EXPECT_FALSE(editor->isDirty());
}

// A capture from the command socket while the editor holds an unsaved rename
// of the same group: saving the rename keeps the captured layout.
TEST_F(EditorInTheApp, SavingARenameKeepsALayoutCapturedMeanwhile) {
    selectInSidebar(kHome);
    editor->renameDraft("Home Office");
    const std::string reply = ask(R"({"capture":{"group":"Home"}})");
    EXPECT_NE(reply.find("captured into Home"), std::string::npos) << reply;
    pump();
    const DisplayGroup captured = *stored(kHome);
    ASSERT_EQ(captured.layout.size(), live.displays.size()) << "the capture wrote a layout";
    ASSERT_TRUE(editor->isDirty()) << "the rename is still unsaved";

    QWidget* focused = QApplication::focusWidget();
    norvane::testing::key(focused ? focused : view, Qt::Key_S, Qt::ControlModifier,
                          QStringLiteral("s"));
    pump();

    EXPECT_FALSE(editor->isDirty());
    const DisplayGroup* saved = stored(kHome);
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->name, "Home Office");
    EXPECT_EQ(saved->layout, captured.layout);
    EXPECT_EQ(saved->mainDisplayRef, captured.mainDisplayRef);
}

// A group of one display, as a reader uses it: the arrow keys on its tile.
// Stored places are kept against the main display, so a lone display's is
// the origin whatever the keys do; its tile must say so, as the editor
// says all is saved.
TEST_F(EditorInTheApp, ADisplayAloneStaysAtTheOriginAndItsTileSaysSo) {
    VirtualDisplaySpec solo;
    solo.id = uuidNumber(50);
    solo.name = "Solo";
    solo.pixelWidth = 1920;
    solo.pixelHeight = 1080;
    solo.refreshRate = 60;
    editor->createGroup(solo);
    editor->isRenamingGroup.set(false);
    pump();
    const auto group = editor->selectedGroupID();
    ASSERT_TRUE(group);
    ArrangementCanvas* tiles = canvas();
    ASSERT_NE(tiles, nullptr);
    const DisplayRef ref = DisplayRef::virtualDisplay(solo.id);
    ASSERT_EQ(tiles->tileOrder(), std::vector<DisplayRef>{ref});

    norvane::testing::ScreenReader reader;
    reader.read(presenter->window(WindowPresenting::Identifier::groups));
    QAccessibleInterface* tile = tiles->tileAccessible(ref);
    ASSERT_NE(tile, nullptr);
    norvane::testing::click(tiles, tiles->tileRect(ref).center().toPoint());
    for (const int key : {Qt::Key_Left, Qt::Key_Down, Qt::Key_Down}) {
        norvane::testing::key(tiles, key);
    }
    pump();

    EXPECT_FALSE(editor->isDirty());
    EXPECT_EQ(view->pane()->header()->saveStateLabel()->text(),
              QStringLiteral("All changes saved"));
    EXPECT_FALSE(tiles->controlBar()->canUndo());
    EXPECT_EQ(stored(*group)->layout.at(ref), (Point{0, 0}));
    EXPECT_TRUE(tile->text(QAccessible::Description).contains(QStringLiteral(", x 0, y 0")))
        << tile->text(QAccessible::Description).toStdString();
    EXPECT_EQ(reader.keptDescription(tile), tile->text(QAccessible::Description));
    EXPECT_EQ(reader.stale(), std::vector<std::string>{});
}

}  // namespace
}  // namespace norvane::Composition
