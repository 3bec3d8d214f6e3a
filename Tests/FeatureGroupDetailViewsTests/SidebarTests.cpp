/*
 * Drives the group sidebar inside a whole editor window, built over a store that the test fills
 * first. Input goes in as clicks, keys, drop events, menu entries or calls on the model, and
 * results are read back from the list's roles, the model, the stored config or the banner. Groups
 * get small numbers as ids, so the group made with 2 is the one that uuid(2) names. Rows count
 * from 0, so that group is usually row 1.
 */
#include <gtest/gtest.h>

#include <QtCore/QMimeData>
#include <QtGui/QDropEvent>

#include "DesignSystem/Views/NVInlineEditor.hpp"
#include "DesignSystem/Views/NVMenu.hpp"
#include "EditorWindowFixture.hpp"
#include "FeatureGroupDetail/Views/GroupDetailHeader.hpp"

using namespace norvane::FeatureGroupDetail;
using namespace norvane::FeatureGroupDetail::testing;
using namespace norvane::FeatureGroupDetail::Views;
using norvane::testing::click;
using norvane::testing::key;

namespace {

// Reads through the view's own model, so a test sees what the list would paint. An invalid index
// gives an empty QVariant, which reads as "" or false.
QVariant rowData(EditorWindow& w, int row, int role) {
    return w.list()->model()->index(row, 0).data(role);
}

/// Drags the rows `sources` into the list and drops them at `at` in its
/// viewport, as a drag within the list ends.
void dropRows(EditorWindow& w, const QModelIndexList& sources, QPoint at) {
    // The caller owns what mimeData() returns, and the events keep a bare pointer to it, so it has
    // to live until both have been sent.
    std::unique_ptr<QMimeData> data(w.sidebar()->listModel()->mimeData(sources));
    // A drop target sees the drag enter before the drop, so the events keep that order. They go to
    // the viewport because that is where an item view takes drags.
    QDragEnterEvent enter(at, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.list()->viewport(), &enter);
    QDropEvent drop(QPointF(at), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.list()->viewport(), &drop);
}

/// Where a drop lands before `row`: the top quarter of that row.
QPoint above(EditorWindow& w, int row) {
    // visualRect() is in viewport coordinates, as dropRows() expects. A row with top 0 and height
    // 28 gives y = 7, well above its middle at 14.
    const QRect rect = w.list()->visualRect(w.list()->model()->index(row, 0));
    return {rect.center().x(), rect.top() + rect.height() / 4};
}

// The text must match the menu's wording exactly: entry() returns null when nothing matches, and
// the tests trigger the result directly.
QAction* menuEntry(EditorWindow& w, int row, const QString& text) {
    return entry(w.sidebar()->menuForRow(row), text);
}

}  // namespace

TEST(GroupSidebar, RowsReadTheirNameAndCountAndTheGroupSymbol) {
    auto connectedOnly = group(4, "Connected");
    // With a monitor connected below, this group still has to read "0 displays": connected screens
    // do not add to the count.
    connectedOnly.includePhysicalDisplays = true;
    auto plain = groupOf(5, "Plain", 1);
    plain.symbol = "house";
    EditorWindow w(storeWith({groupOf(1, "One", 1), groupOf(2, "None", 0),
                              groupOf(3, "Three", 3, 10), connectedOnly, plain}));
    w.editor.displays->topology.displays = {monitor(7, "DELL")};
    // The topology was swapped after the window was built, so the model is asked to read it again.
    w.m().refreshTopology();

    const std::vector<QString> counts{"1 display", "0 displays", "3 displays", "0 displays",
                                      "1 display"};
    for (int row = 0; row < 5; ++row) {
        EXPECT_EQ(rowData(w, row, Qt::AccessibleDescriptionRole).toString(), counts[row]) << row;
        EXPECT_EQ(rowData(w, row, Qt::AccessibleTextRole).toString(), w.rows().at(row));
    }
    // As assistive technology reads the first row.
    QAccessibleInterface* first = QAccessible::queryAccessibleInterface(w.list())->child(0);
    // An ASSERT, as the lines after it dereference the pointer.
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->text(QAccessible::Name), "One");
    EXPECT_EQ(first->text(QAccessible::Description), "1 display");
    // Row 0 was given no symbol in this test and shows the general one, while row 4 shows its own.
    EXPECT_EQ(rowData(w, 0, GroupListModel::symbolRole).toString(), "rectangle.3.group");
    EXPECT_EQ(rowData(w, 4, GroupListModel::symbolRole).toString(), "house");
    EXPECT_GE(w.list()->visualRect(w.list()->model()->index(0, 0)).height(), 28);
    EXPECT_EQ(w.list()->accessibleName(), "Groups");
}

TEST(GroupSidebar, OnlyTheActiveGroupIsMarked) {
    EditorWindow w(storeWith({groupOf(1, "A", 1), groupOf(2, "B", 2)}));
    // The active case comes first, so the later ones also prove that the mark goes away again. All
    // but idle name group 2, so the kind of state decides and not the id alone.
    const struct {
        GroupEngineState state;
        bool marked;
    } cases[] = {
        {GroupEngineState::active(uuid(2)), true},
        {GroupEngineState::creating(uuid(2)), false},
        {GroupEngineState::failed(uuid(2), "gone"), false},
        {GroupEngineState::idle(), false},
    };
    for (const auto& c : cases) {
        w.m().engineState.set(c.state);
        EXPECT_FALSE(rowData(w, 0, GroupListModel::activeRole).toBool());
        EXPECT_EQ(rowData(w, 1, GroupListModel::activeRole).toBool(), c.marked);
        // "Active" takes the place of the count in the description and is not added to it.
        EXPECT_EQ(rowData(w, 1, Qt::AccessibleDescriptionRole).toString(),
                  c.marked ? "Active" : "2 displays");
    }
}

TEST(GroupSidebar, BothNewGroupButtonsOpenTheNewGroupSheet) {
    EditorWindow w(storeWith({}));
    ASSERT_TRUE(w.sidebar()->emptyState()->isVisible());
    EXPECT_FALSE(w.list()->isVisible());
    // The casts give both buttons one type, which the braced list needs.
    for (QAbstractButton* button : {static_cast<QAbstractButton*>(w.sidebar()->emptyStateButton()),
                                    static_cast<QAbstractButton*>(w.sidebar()->newGroupButton())}) {
        click(button);
        ASSERT_EQ(w.view->picking(), TemplatePickerPurpose::newGroup);
        // The sheet is closed and the window flushed before the next button is clicked, so that
        // the second pass starts with no sheet open.
        w.view->sheet()->reject();
        w.flush();
        EXPECT_FALSE(w.view->picking());
    }
    EXPECT_EQ(w.sidebar()->newGroupButton()->accessibleName(), "New Group…");
    EXPECT_TRUE(w.sidebar()->emptyStateButton()->isDefault());
}

TEST(GroupSidebar, SelectingARowSelectsItsGroupAndTheModelMovesTheList) {
    EditorWindow w(storeWith({groupOf(1, "A", 1), groupOf(2, "B", 1)}));
    EXPECT_EQ(w.list()->currentIndex().row(), 0);
    // From the list to the model first; the calls to selectGroup() below test the other direction.
    w.list()->setCurrentIndex(w.list()->model()->index(1, 0));
    EXPECT_EQ(w.m().selectedGroupID(), uuid(2));
    EXPECT_EQ(w.m().draft()->name, "B");

    w.m().selectGroup(uuid(1));
    EXPECT_EQ(w.list()->currentIndex().row(), 0);
    w.m().selectGroup(std::nullopt);
    // Qt keeps the current index apart from the selection, so it is the selection that is checked
    // for being empty.
    EXPECT_TRUE(w.list()->selectionModel()->selectedIndexes().isEmpty());
}

TEST(GroupSidebar, MenuRenamesDuplicatesAndDeletes) {
    EditorWindow w(storeWith({groupOf(1, "A", 1), groupOf(2, "B", 1)}));
    EXPECT_EQ(entries(w.sidebar()->menuForRow(0)),
              QStringList({"Rename", "Duplicate", "---", "Delete"}));

    // Rename on another group selects it and opens the header's name.
    menuEntry(w, 1, "Rename")->trigger();
    EXPECT_EQ(w.m().selectedGroupID(), uuid(2));
    EXPECT_TRUE(w.m().isRenamingGroup());
    EXPECT_TRUE(w.pane()->header()->nameEditor()->isEditing());

    // The copy of row 0 goes to the end, not next to its source, and becomes the current row.
    menuEntry(w, 0, "Duplicate")->trigger();
    EXPECT_EQ(w.rows(), QStringList({"A", "B", "A 2"}));
    EXPECT_EQ(w.list()->currentIndex().row(), 2);

    menuEntry(w, 0, "Delete")->trigger();
    EXPECT_EQ(w.rows(), QStringList({"B", "A 2"}));
}

TEST(GroupSidebar, ADropAsksTheModelAndTheListShowsWhatWasSaved) {
    auto store = storeWith({group(1, "A"), group(2, "B"), group(3, "C")});
    EditorWindow w(store);
    // C is dropped in the top quarter of A's row, so it lands before A and both the store and the
    // list read C, A, B.
    dropRows(w, {w.list()->model()->index(2, 0)}, above(w, 0));
    EXPECT_EQ(namesOf(store->config.groups), QStringList({"C", "A", "B"}));
    EXPECT_EQ(w.rows(), QStringList({"C", "A", "B"}));

    store->saveError = PersistenceError::writeFailed("disk full");
    // Just above the viewport's bottom edge, past the rows. A move of C to the end would read A,
    // B, C, so the unchanged order shows that a failed save leaves the list alone.
    dropRows(w, {w.list()->model()->index(0, 0)}, QPoint(4, w.list()->viewport()->height() - 2));
    EXPECT_EQ(w.rows(), QStringList({"C", "A", "B"}));
    EXPECT_EQ(w.bannerTitle(), "Your changes couldn’t be saved.");
}

TEST(GroupSidebar, KeysDeleteRenameMoveAndFindGroups) {
    auto store =
        storeWith({group(1, "Home"), group(2, "Office"), group(3, "Travel"), group(4, "Studio")});
    EditorWindow w(store);
    QListView* list = w.list();
    list->setFocus();

    key(list, Qt::Key_T, QStringLiteral("T"));
    // T already finds Travel; the r extends the search to "Tr" and must not move the selection
    // away.
    key(list, Qt::Key_R, QStringLiteral("r"));
    EXPECT_EQ(w.m().selectedGroupID(), uuid(3));

    key(list, Qt::Key_Down, Qt::AltModifier);
    EXPECT_EQ(namesOf(store->config.groups), QStringList({"Home", "Office", "Studio", "Travel"}));
    // Travel is at row 3 after Alt+Down, so two steps up take it to row 1. The second step works
    // because the selection follows the group and not the row.
    key(list, Qt::Key_Up, Qt::AltModifier);
    key(list, Qt::Key_Up, Qt::AltModifier);
    EXPECT_EQ(w.rows(), QStringList({"Home", "Travel", "Office", "Studio"}));
    EXPECT_EQ(w.m().selectedGroupID(), uuid(3));

    key(list, Qt::Key_F2);
    EXPECT_TRUE(w.m().isRenamingGroup());

    // Without Alt, Up moves the selection and not the group: from Travel at row 1 to Home at row
    // 0.
    key(list, Qt::Key_Up);
    EXPECT_EQ(w.m().selectedGroupID(), uuid(1));
    key(list, Qt::Key_Delete);
    EXPECT_EQ(namesOf(store->config.groups), QStringList({"Travel", "Office", "Studio"}));
    EXPECT_TRUE(store->config.deletedGroups.contains(uuid(1)));
    // With the selected group deleted, the selection passes to Travel, which is now the first row.
    EXPECT_EQ(w.m().selectedGroupID(), uuid(3));
}

TEST(GroupSidebar, TheMenuKeyOpensTheSelectedRowsMenu) {
    EditorWindow w(storeWith({group(1, "A"), group(2, "B")}));
    w.list()->setCurrentIndex(w.list()->model()->index(1, 0));
    for (const auto& press :
         {std::pair{Qt::Key_Menu, Qt::NoModifier}, std::pair{Qt::Key_F10, Qt::ShiftModifier}}) {
        key(w.list(), press.first, press.second);
        auto* menu = w.sidebar()->menuForRow(1);
        EXPECT_TRUE(menu->isVisible());
        // Closed again, so that the second shortcut has to open the menu itself for the visibility
        // check to pass.
        menu->close();
    }
}

// A group the engine has, or is switching to, is never deleted; the file
// stays as it was.
TEST(GroupSidebar, DeleteRefusesTheGroupTheEngineHas) {
    auto store = std::make_shared<FolderStore>();
    Config config;
    config.groups = {groupOf(1, "A", 1), groupOf(2, "B", 1)};
    // Saved before the window is built, so that the editor loads these groups and the file exists
    // to be compared.
    store->real.save(config);
    EditorWindow w(store);
    const auto file = store->folder.path() / "config.json";
    const std::string before = fileBytes(file);

    for (const auto& state :
         {GroupEngineState::active(uuid(1)), GroupEngineState::creating(uuid(1))}) {
        // Both states name group A, the first row, which the editor selects on loading and the
        // Delete key therefore aims at.
        w.m().engineState.set(state);
        w.list()->setFocus();
        key(w.list(), Qt::Key_Delete);
        EXPECT_EQ(w.rows(), QStringList({"A", "B"}));
        EXPECT_EQ(w.bannerTitle(), "This group is in use");
        EXPECT_EQ(fileBytes(file), before);
        // Clears the banner, so that the next state has to raise its own.
        w.m().dismissAlert();
    }
}
