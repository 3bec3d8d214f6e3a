/*
 * Checks how the detail pane follows the view model: which branch it shows, which notes, banner
 * and buttons fit the current state, and which card shows which row. An EditorWindow opens on a
 * store of ready groups with the first one selected; the tests then change the model or click,
 * call flush where work may be pending, and look again. Cards belong to positions and not to
 * displays, so the last tests check that reuse neither loses typed text nor gives it to another
 * display.
 */
#include <gtest/gtest.h>

#include <QtWidgets/QScrollArea>
#include <QtWidgets/QStackedWidget>

#include "DesignSystem/Views/NVEmptyState.hpp"
#include "DesignSystem/Views/NVMenu.hpp"
#include "EditorWindowFixture.hpp"
#include "FeatureGroupDetail/Views/ArrangementCanvasSeam.hpp"
#include "FeatureGroupDetail/Views/DisplayGeometryControls.hpp"
#include "FeatureGroupDetail/Views/GroupDetailControls.hpp"

using namespace norvane::FeatureGroupDetail;
using namespace norvane::FeatureGroupDetail::testing;
using namespace norvane::FeatureGroupDetail::Views;
using norvane::testing::click;
using norvane::testing::key;

namespace {

bool shown(QWidget* widget, EditorWindow& w) {
    // isVisibleTo asks whether the widget would show if the view did, so a hidden parent below the
    // view counts too. A null widget counts as not shown.
    return widget != nullptr && widget->isVisibleTo(w.view.get());
}

}  // namespace

TEST(GroupDetailPane, BranchesFollowTheDraft) {
    EditorWindow w(storeWith({groupOf(1, "A", 2)}));
    auto* pane = w.pane();
    EXPECT_EQ(pane->branches()->currentWidget(), pane->scrollArea());
    EXPECT_EQ(pane->cards().size(), 2u);

    w.m().selectGroup(std::nullopt);
    EXPECT_EQ(pane->branches()->currentWidget(), pane->noSelection());
    EXPECT_EQ(pane->noSelectionState()->titleLabel()->text(), "No group selected");
    EXPECT_TRUE(pane->cards().empty());
}

TEST(GroupDetailPane, RowCountDecidesTheNoteAndTheEmptyState) {
    auto withConnected = groupOf(3, "Two", 1);
    withConnected.includePhysicalDisplays = true;
    EditorWindow w(storeWith({groupOf(1, "None", 0), groupOf(2, "One", 1), withConnected}));
    w.editor.displays->topology.displays = {monitor(7, "DELL")};
    // The provider's topology was written directly, so the model has to be told to read it again.
    w.m().refreshTopology();
    const struct {
        std::uint8_t group;
        bool note;
        bool empty;
        std::size_t cards;
    } cases[] = {{1, true, true, 0}, {2, true, false, 1}, {3, false, false, 2}};
    // Rows are the virtual displays plus, where the group includes them, the connected ones: 0, 1
    // and 1 + 1 = 2. The note shows below two rows and the empty state at none. Monitor 7 does not
    // count for the first two groups.
    for (const auto& c : cases) {
        w.m().selectGroup(uuid(c.group));
        w.flush();
        EXPECT_EQ(shown(w.pane()->nothingToArrangeNote(), w), c.note) << int(c.group);
        EXPECT_EQ(shown(w.pane()->noDisplaysState(), w), c.empty) << int(c.group);
        EXPECT_EQ(w.pane()->cards().size(), c.cards);
        EXPECT_TRUE(shown(w.pane()->canvasSeam(), w));
    }
}

TEST(GroupDetailPane, BothAddDisplayButtonsOpenTheAddSheet) {
    EditorWindow w(storeWith({groupOf(1, "None", 0)}));
    for (QPushButton* button : {w.pane()->addDisplayButton(), w.pane()->noDisplaysButton()}) {
        click(button);
        ASSERT_EQ(w.view->picking(), TemplatePickerPurpose::addToGroup);
        EXPECT_EQ(w.view->sheet()->windowTitle(), "Add a Display");
        // Closed again so that the second button starts without a sheet and is tested on its own.
        w.view->sheet()->reject();
        w.flush();
    }
}

TEST(GroupDetailPane, CaptureIsOffWhileTheEngineSwitches) {
    EditorWindow w(storeWith({groupOf(1, "A", 1)}));
    const Uuid id = uuid(1);
    const struct {
        GroupEngineState state;
        bool enabled;
    } cases[] = {
        {GroupEngineState::validating(id), false},  {GroupEngineState::creating(id), false},
        {GroupEngineState::verifying(id), false},   {GroupEngineState::arranging(id), false},
        {GroupEngineState::settling(id), false},    {GroupEngineState::releasingOld(id), false},
        {GroupEngineState::rollingBack(id), false}, {GroupEngineState::idle(), true},
        {GroupEngineState::active(id), true},       {GroupEngineState::failed(id, "x"), true},
    };
    // The seven steps of a switch turn capture off; idle, active and failed leave it on.
    for (const auto& c : cases) {
        w.m().engineState.set(c.state);
        EXPECT_EQ(w.pane()->captureButton()->isEnabled(), c.enabled);
    }
}

TEST(GroupDetailPane, BannerOffersTryAgainOnlyWhenRetryable) {
    auto store = storeWith({groupOf(1, "A", 1), groupOf(2, "B", 1)});
    EditorWindow w(store);
    ReducedMotion still;

    auto edited = *w.m().draft();
    edited.name = "Renamed";
    w.m().draft.set(edited);
    store->saveError = PersistenceError::writeFailed("disk full");
    w.m().saveDraft();
    auto* banner = w.pane()->banner();
    ASSERT_NE(banner, nullptr);
    ASSERT_NE(banner->retryButton(), nullptr);
    ASSERT_NE(banner->dismissButton(), nullptr);

    // The cause is removed before the retry, which then saves the renamed draft and takes the
    // banner away. Saves are counted from here, so it does not matter whether the failed attempt
    // was counted.
    store->saveError.reset();
    const int savesBefore = store->saves;
    click(banner->retryButton());
    w.flush();
    EXPECT_EQ(store->saves, savesBefore + 1);
    EXPECT_EQ(store->config.groups.front().name, "Renamed");
    EXPECT_EQ(w.pane()->banner(), nullptr);

    w.m().engineState.set(GroupEngineState::active(uuid(1)));
    // Deleting the group that is active raises an alert without a retry. The banner has to be
    // fetched again afterwards, because the earlier one is gone and its pointer must not be used.
    w.m().deleteGroup(uuid(1));
    banner = w.pane()->banner();
    ASSERT_NE(banner, nullptr);
    EXPECT_EQ(banner->retryButton(), nullptr);
    ASSERT_NE(banner->dismissButton(), nullptr);
    click(banner->dismissButton());
    w.flush();
    EXPECT_FALSE(w.m().alert());
    EXPECT_EQ(w.pane()->banner(), nullptr);
}

TEST(GroupDetailPane, OnlyAVirtualCardHasAMenuAndItRemovesTheDisplay) {
    auto g = groupOf(1, "A", 1);
    g.includePhysicalDisplays = true;
    EditorWindow w(storeWith({g}));
    w.editor.displays->topology.displays = {monitor(7, "DELL")};
    w.m().refreshTopology();
    w.flush();
    ASSERT_EQ(w.pane()->cards().size(), 2u);
    // Virtual rows come first, so index 1 is the connected monitor.
    EXPECT_EQ(w.pane()->menuForCard(w.pane()->cards()[1]), nullptr);

    auto* menu = w.pane()->menuForCard(w.pane()->cards()[0]);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(entries(menu), QStringList({"Remove from Group"}));
    menu->actions().front()->trigger();
    EXPECT_TRUE(w.m().draft()->displays.empty());
    w.flush();
    EXPECT_EQ(w.pane()->cards().size(), 1u);
}

// Cards are kept by position: another group's rows are shown in them.
TEST(GroupDetailPane, AnotherGroupReusesTheCards) {
    // The last argument numbers the first display, so group B starts at uuid(10) and shares no
    // display with A, which starts at uuid(0).
    EditorWindow w(storeWith({groupOf(1, "A", 2), groupOf(2, "B", 2, 10)}));
    const auto before = w.pane()->cards();
    w.m().selectGroup(uuid(2));
    EXPECT_EQ(w.pane()->cards(), before);
    EXPECT_EQ(w.pane()->cards()[0]->row().ref, DisplayRef::virtualDisplay(uuid(10)));
}

// The last card goes while its width field holds typed text: hiding it
// hands the text to the model, whose change of the draft comes back to the
// pane in the middle of its pass. Every row keeps its card.
TEST(GroupDetailPane, ACardThatCommitsAsItGoesLeavesEveryOtherCardInPlace) {
    EditorWindow w(storeWith({groupOf(1, "A", 3)}));
    ASSERT_EQ(w.pane()->cards().size(), 3u);
    auto* geometry = w.pane()->cards()[2]->geometryControls();
    ASSERT_NE(geometry, nullptr);
    typeInto(geometry->widthField(), "2560");

    // Displays 1 and 2 move up to the first two cards and the third card goes, still holding 2560
    // for display 2. The value must reach uuid(2) although another card shows that display by
    // then.
    w.m().removeDisplay(uuid(0));
    w.flush();
    EXPECT_EQ(w.m().draftSpec(uuid(2))->pixelWidth, 2560);
    const auto rows = w.m().displayRows();
    ASSERT_EQ(w.pane()->cards().size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(w.pane()->cards()[i]->row(), rows[i]) << i;
        EXPECT_TRUE(w.pane()->cards()[i]->isVisible()) << i;
    }
}

// Text typed for one display and not yet handed over is never handed to
// the display that the card shows next.
TEST(GroupDetailPane, TypedSizesStayWithTheDisplayTheyWereTypedFor) {
    EditorWindow w(storeWith({groupOf(1, "A", 1), groupOf(2, "B", 1, 10)}));
    auto* geometry = w.pane()->cards()[0]->geometryControls();
    ASSERT_NE(geometry, nullptr);
    for (NumberField* field : {geometry->widthField(), geometry->heightField()}) {
        SCOPED_TRACE(spokenName(field).toStdString());
        // The second round begins on group 2, where the first one ended, so the selection is set
        // back.
        w.m().selectGroup(uuid(1));
        w.flush();
        typeInto(field, "3000");

        w.m().selectGroup(uuid(2));
        w.flush();
        ASSERT_EQ(w.pane()->cards()[0]->geometryControls(), geometry);
        EXPECT_EQ(field->text(), QString(field == geometry->widthField() ? "1920" : "1080"));
        // Return hands over whatever the field holds. By now that is the new display's own size,
        // so the draft does not change and isDirty stays false.
        key(field, Qt::Key_Return);
        EXPECT_FALSE(w.m().isDirty());
        EXPECT_EQ(w.m().draftSpec(uuid(10))->pixelWidth, 1920);
        EXPECT_EQ(w.m().draftSpec(uuid(10))->pixelHeight, 1080);
    }
}
