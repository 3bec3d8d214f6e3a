/*
 * Builds the group editor's widget tree through groupEditorContent on a simulated machine and
 * checks the parts plugged into it. Each test writes groups into the store's config, builds the
 * root, shows it active and settles, after which the first group is selected with a draft open.
 * Key presses then travel from the recorder's button into that draft, which the tests read back
 * through the machine's model. The config has to be filled before the root is shown, and settle
 * has to run before the draft is read.
 */
#include <gtest/gtest.h>

#include <QtWidgets/QDialog>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>
#include <memory>

#include "Automation/Views/HotkeyRecorderView.hpp"
#include "Composition/Views/Editor/GroupEditorContent.hpp"
#include "FeatureCanvas/Views/ArrangementCanvas.hpp"
#include "FeatureGroupDetail/Views/ArrangementCanvasSeam.hpp"
#include "FeatureGroupDetail/Views/GroupDetailView.hpp"
#include "FeatureGroupDetail/Views/GroupSidebar.hpp"
#include "FeatureGroupDetail/Views/TemplatePickerPlaceholder.hpp"
#include "FeatureGroupDetailViewsTests/ViewFixture.hpp"
#include "FeatureTemplatePicker/Views/TemplatePickerView.hpp"

namespace {

using namespace norvane::FeatureGroupDetail::testing;
using namespace norvane::FeatureGroupDetail::Views;
using norvane::Automation::Views::HotkeyRecorderView;
using norvane::FeatureCanvas::Views::ArrangementCanvas;
using norvane::FeatureTemplatePicker::Views::TemplatePickerView;

TEST(GroupEditorContent, InstallsTheCanvasTheRecorderAndThePicker) {
    Machine machine;
    machine.store->config.groups = {group(1, "Desk")};
    // The root is declared after the machine, so it is destroyed first, while the model and
    // displays it was built on still exist.
    std::unique_ptr<QWidget> root(norvane::Composition::Views::groupEditorContent(
        machine.model, machine.catalog, machine.displays));
    auto* view = dynamic_cast<GroupDetailView*>(root.get());
    ASSERT_NE(view, nullptr);
    norvane::testing::showActive(root.get());
    machine.settle();
    ASSERT_TRUE(machine.m().draft());

    // The detail view can also hold a placeholder, so one real canvas and no placeholder together
    // prove the replacement.
    EXPECT_EQ(childrenOf<ArrangementCanvas>(root.get()).size(), 1U);
    EXPECT_TRUE(childrenOf<ArrangementCanvasPlaceholder>(root.get()).empty());

    auto recorders = childrenOf<HotkeyRecorderView>(root.get());
    ASSERT_EQ(recorders.size(), 1U);
    QPushButton* record = recorders.front()->recordButton();
    norvane::testing::click(record);
    ASSERT_TRUE(recorders.front()->model().isRecording());
    record->setFocus();
    norvane::testing::pressKey(record, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier,
                               QStringLiteral("K"));
    machine.settle();
    // Control+Shift+K arrives as Qt values but is stored as key code 40 with modifiers 768.
    EXPECT_EQ(machine.m().draft()->hotkey, (KeyCombo{.keyCode = 40, .modifiers = 768}));
    EXPECT_TRUE(machine.m().isDirty()) << "the recording reached the draft, not the file";

    norvane::testing::click(view->sidebar()->newGroupButton());
    QDialog* sheet = view->sheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->windowTitle(), QStringLiteral("New Display Group"));
    EXPECT_EQ(childrenOf<TemplatePickerView>(sheet).size(), 1U);
    EXPECT_TRUE(childrenOf<TemplatePickerPlaceholder>(sheet).empty());
}

}  // namespace

namespace {

TEST(GroupEditorContent, DownAfterAKeyboardRecordingKeepsTheShortcut) {
    Machine machine;
    // The second group gives Down somewhere to go; with one group the selection check below would
    // pass whatever the key did.
    machine.store->config.groups = {group(1, "Desk"), group(2, "Other")};
    std::unique_ptr<QWidget> root(norvane::Composition::Views::groupEditorContent(
        machine.model, machine.catalog, machine.displays));
    norvane::testing::showActive(root.get());
    machine.settle();
    ASSERT_EQ(machine.m().selectedGroupID(), uuid(1));

    // Record by keys alone: Space on the focused button, then the shortcut.
    auto recorders = childrenOf<HotkeyRecorderView>(root.get());
    ASSERT_EQ(recorders.size(), 1U);
    recorders.front()->recordButton()->setFocus(Qt::TabFocusReason);
    norvane::testing::key(QApplication::focusWidget(), Qt::Key_Space, QStringLiteral(" "));
    ASSERT_TRUE(recorders.front()->model().isRecording());
    norvane::testing::key(QApplication::focusWidget(), Qt::Key_K,
                          Qt::ControlModifier | Qt::ShiftModifier, QStringLiteral("K"));
    machine.settle();
    // Qt holds back deleteLater deletions until control returns to the event loop. Flushing them
    // here means a focused widget due for deletion is gone before the focus is checked.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    ASSERT_NE(QApplication::focusWidget(), nullptr);
    norvane::testing::key(QApplication::focusWidget(), Qt::Key_Down);
    machine.settle();
    // Down must neither move the sidebar to group 2 nor drop the unsaved shortcut.
    EXPECT_EQ(machine.m().selectedGroupID(), uuid(1));
    ASSERT_TRUE(machine.m().draft());
    EXPECT_EQ(machine.m().draft()->hotkey, (KeyCombo{.keyCode = 40, .modifiers = 768}));
    EXPECT_TRUE(machine.m().isDirty());
}

}  // namespace
