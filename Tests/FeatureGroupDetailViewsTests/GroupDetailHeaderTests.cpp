/*
 * Drives a group's header with clicks and key events and compares what its widgets show with the
 * model's draft and the stored config. Every test builds a window around an editor whose model
 * loads from a folder store. A change goes from a widget or a model call into the draft, comes
 * back out to the header's labels and buttons, and reaches the store only through a save. The
 * order of setup matters: the group is stored first, then the model loads, then the widgets are
 * built and the window is activated so that focus and keys work. Activation is played by setting
 * engine states directly on the model.
 */
#include <gtest/gtest.h>

#include <QtWidgets/QGraphicsEffect>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

#include "DesignSystem/Views/NVInlineEditor.hpp"
#include "DesignSystem/Views/NVSymbols.hpp"
#include "FeatureGroupDetail/Views/DisplayGeometryControls.hpp"
#include "FeatureGroupDetail/Views/GroupDetailControls.hpp"
#include "FeatureGroupDetail/Views/GroupDetailHeader.hpp"
#include "FeatureGroupDetail/Views/GroupOptionsSection.hpp"
#include "ViewFixture.hpp"

using namespace norvane::FeatureGroupDetail;
using namespace norvane::FeatureGroupDetail::testing;
using namespace norvane::FeatureGroupDetail::Views;
using norvane::DesignSystem::NVColors;
using norvane::testing::click;
using norvane::testing::key;
using norvane::testing::showActive;

namespace {

/// The header over the real model and the real store in a folder, in a
/// window of its own; the clock stands between two seconds.
struct HeaderWindow {
    // Shared with the editor, so a test can read back what the model saved. It has to be declared
    // before the editor, whose initializer uses it.
    std::shared_ptr<FolderStore> store = std::make_shared<FolderStore>();
    Editor editor{store};
    // Declared after the editor and so destroyed before it: the header and cards, which the window
    // owns, go while the model is still there.
    QWidget window;
    GroupDetailHeader* header = nullptr;
    // Stays null unless the window was built with cards.
    Cards* cards = nullptr;

    explicit HeaderWindow(std::optional<DisplayGroup> saved = std::nullopt,
                          bool withCards = false) {
        // The fraction tells a time that is cut to whole seconds (5000) from one that is rounded
        // (5001) or kept as it is (5000.75).
        editor.clock->set(Date{5000.75});
        if (saved) {
            Config config;
            config.groups = {*saved};
            // This has to happen before load(), which is how the model gets the group.
            store->real.save(config);
        }
        m().load();
        auto* column = new QVBoxLayout(&window);
        header = new GroupDetailHeader(editor.model);
        column->addWidget(header);
        if (withCards) {
            cards = new Cards(editor.model);
            column->addWidget(cards);
        }
        window.resize(640, withCards ? 480 : 120);
        showActive(&window);
    }
    GroupDetailViewModel& m() { return *editor.model; }
    // Sends the keys where a person's would go, to the widget with focus, and falls back to the
    // header when nothing has focus. The result says whether the key was taken.
    bool ctrlS() {
        return key(QApplication::focusWidget() ? QApplication::focusWidget() : header, Qt::Key_S,
                   Qt::ControlModifier, QStringLiteral("s"));
    }
};

// Visibility is asked relative to the window, so the answer depends on what the header hides and
// not on whether the window itself is on screen. A null widget counts as not shown.
bool shown(QWidget* widget) {
    return widget != nullptr && widget->isVisibleTo(widget->window());
}

}  // namespace

TEST(GroupDetailHeader, ACleanGroup) {
    HeaderWindow w(desk());
    GroupDetailHeader& h = *w.header;
    EXPECT_EQ(h.nameEditor()->text(), "Desk");
    EXPECT_FALSE(h.nameEditor()->isEditing());
    EXPECT_TRUE(shown(h.renameButton()));
    EXPECT_EQ(h.renameButton()->toolTip(), "Rename");
    EXPECT_EQ(spokenName(h.renameButton()), "Rename");
    // Two ways of showing only the pencil are accepted: a button with no text, or one whose style
    // keeps its text from being painted.
    EXPECT_TRUE(h.renameButton()->text().isEmpty() ||
                h.renameButton()->toolButtonStyle() == Qt::ToolButtonIconOnly);
    EXPECT_EQ(h.activation(), GroupDetailHeader::Activation::activate);
    EXPECT_TRUE(shown(h.activateButton()));
    EXPECT_TRUE(h.activateButton()->isEnabled());
    EXPECT_EQ(h.activateButton()->text(), "Activate");
    EXPECT_FALSE(shown(h.switchingBox()));
    EXPECT_FALSE(shown(h.activeBox()));
    EXPECT_EQ(h.hotkeyValue()->text(), "No hotkey");
    EXPECT_EQ(h.hotkeyValue()->color(), NVColors::textTertiary);
    EXPECT_EQ(h.saveStateLabel()->text(), "All changes saved");
    EXPECT_EQ(h.saveStateLabel()->color(), NVColors::textSecondary);
    EXPECT_EQ(h.saveStateIcon()->symbol(), "checkmark.circle.fill");
    EXPECT_FALSE(shown(h.revertButton()));
    EXPECT_FALSE(shown(h.saveButton()));

    // Nothing to save, nothing typed: Ctrl+S writes nothing.
    const int before = w.store->saves;
    // The shortcut is taken even with nothing to save, so only the unchanged save count shows that
    // no write followed.
    EXPECT_TRUE(w.ctrlS());
    EXPECT_EQ(w.store->saves, before);
}

TEST(GroupDetailHeader, DirtySaveWithCtrlSAndRevert) {
    HeaderWindow w(desk());
    GroupDetailHeader& h = *w.header;
    // The edit is made on the model and not through a widget, so the header has to notice it by
    // itself.
    w.m().setSymbol("house");
    EXPECT_EQ(h.saveStateLabel()->text(), "Unsaved changes");
    EXPECT_EQ(h.saveStateLabel()->color(), NVColors::warning);
    EXPECT_EQ(h.saveStateIcon()->symbol(), "exclamationmark.triangle.fill");
    EXPECT_TRUE(shown(h.revertButton()));
    EXPECT_TRUE(shown(h.saveButton()));
    EXPECT_EQ(h.revertButton()->text(), "Revert");
    EXPECT_EQ(h.saveButton()->text(), "Save");

    EXPECT_TRUE(w.ctrlS());
    const auto stored = w.store->stored().groups.at(0);
    EXPECT_EQ(stored.symbol, "house");
    // The clock stands at 5000.75 and the stored time is 5000: the stamp is cut to the whole
    // second.
    EXPECT_EQ(stored.modifiedAt, Date{5000});
    EXPECT_FALSE(w.m().isDirty());
    EXPECT_EQ(h.saveStateLabel()->text(), "All changes saved");
    EXPECT_FALSE(shown(h.saveButton()));

    // Revert puts every field back.
    const auto saved = *w.m().draft();
    // Six different fields are changed before one Revert. The comparison of whole groups below
    // fails if any of them is left behind.
    w.m().renameDraft("Elsewhere");
    w.m().setSymbol("briefcase");
    w.m().setHotkey(KeyCombo{40, 0x300});
    w.m().setActivateOnLaunch(true);
    w.m().setIncludePhysicalDisplays(true);
    w.m().setExtraDockMode(ExtraDockMode::allDisplays);
    click(h.revertButton());
    EXPECT_EQ(*w.m().draft(), saved);
    EXPECT_EQ(h.nameEditor()->text(), "Desk");
    EXPECT_FALSE(shown(h.revertButton()));
}

// The control has three faces and shows one at a time. A transition reads as switching whichever
// group it names, while an active state reads as active only if it names the group being shown.
TEST(GroupDetailHeader, TheActivationControl) {
    const auto other = uuid(9);
    HeaderWindow w(desk());
    GroupDetailHeader& h = *w.header;
    const auto id = w.m().draft()->id;
    // The ids alternate between this group and another, so both kinds are covered among the steps
    // of a switch.
    const std::vector<GroupEngineState> transitions{
        GroupEngineState::validating(id), GroupEngineState::creating(other),
        GroupEngineState::verifying(id),  GroupEngineState::arranging(other),
        GroupEngineState::settling(id),   GroupEngineState::releasingOld(other),
        GroupEngineState::rollingBack(id)};
    for (const auto& state : transitions) {
        w.m().engineState.set(state);
        EXPECT_EQ(h.activation(), GroupDetailHeader::Activation::switching);
        EXPECT_TRUE(shown(h.switchingBox()));
        EXPECT_FALSE(shown(h.activateButton()));
        EXPECT_FALSE(shown(h.activeBox()));
    }
    // Gathers the text of every label in a box. Comparing the whole list also catches a label that
    // should not be there.
    const auto texts = [](QWidget* box) {
        QStringList all;
        for (auto* label : box->findChildren<QLabel*>()) {
            all << label->text();
        }
        return all;
    };
    EXPECT_EQ(texts(h.switchingBox()), QStringList{"Switching\u2026"});

    w.m().engineState.set(GroupEngineState::active(id));
    EXPECT_EQ(h.activation(), GroupDetailHeader::Activation::active);
    EXPECT_TRUE(shown(h.activeBox()));
    EXPECT_EQ(texts(h.activeBox()), QStringList{"Active"});
    EXPECT_EQ(h.deactivateButton()->text(), "Deactivate");
    EXPECT_FALSE(shown(h.activateButton()));

    // Another group active: this one can be activated.
    w.m().engineState.set(GroupEngineState::active(other));
    EXPECT_EQ(h.activation(), GroupDetailHeader::Activation::activate);

    // No draft: nothing to activate and no name.
    w.m().selectGroup(std::nullopt);
    // The engine still reports the other group as active here; without a draft the header falls
    // back to a visible but disabled Activate button.
    EXPECT_TRUE(shown(h.activateButton()));
    EXPECT_FALSE(h.activateButton()->isEnabled());
    EXPECT_EQ(h.nameEditor()->text(), "");
}

TEST(GroupDetailHeader, ChangesFadeInUnlessMotionIsReduced) {
    for (const bool reduced : {false, true}) {
        // Declared before the window, so the setting is in place when the header is built and
        // lasts until the header is gone.
        ReducedMotion motion(reduced);
        HeaderWindow w(desk());
        GroupDetailHeader& h = *w.header;
        // Two changes, one for each area that fades: the activation control and the save buttons.
        w.m().engineState.set(GroupEngineState::active(w.m().draft()->id));
        w.m().setSymbol("house");
        // The effect is looked for on the container around the box, not on the box itself. For the
        // save button the container is two levels up, so regrouping these widgets means changing
        // these lookups.
        const auto* fading = h.activeBox()->parentWidget()->graphicsEffect();
        EXPECT_EQ(fading != nullptr, !reduced);
        EXPECT_EQ(h.saveButton()->parentWidget()->parentWidget()->graphicsEffect() != nullptr,
                  !reduced);
    }
}

// Renaming is recorded twice, in the model's flag and in the editor's own state. The test opens
// and closes it from both sides and checks that the two stay in step.
TEST(GroupDetailHeader, Renaming) {
    HeaderWindow w(desk());
    GroupDetailHeader& h = *w.header;
    auto* editor = h.nameEditor();

    click(h.renameButton());
    EXPECT_TRUE(w.m().isRenamingGroup());
    EXPECT_TRUE(editor->isEditing());
    EXPECT_FALSE(shown(h.renameButton()));
    // The whole name is selected, so the first character typed replaces it.
    EXPECT_EQ(editor->field()->selectedText(), "Desk");
    EXPECT_TRUE(editor->field()->hasFocus());

    // Blanks keep the old name and change nothing.
    typeInto(editor->field(), "   ");
    key(editor->field(), Qt::Key_Return);
    EXPECT_FALSE(editor->isEditing());
    EXPECT_FALSE(w.m().isRenamingGroup());
    EXPECT_TRUE(shown(h.renameButton()));
    EXPECT_EQ(w.m().draft()->name, "Desk");
    EXPECT_FALSE(w.m().isDirty());

    // Escape keeps the name.
    w.m().beginRenaming();
    typeInto(editor->field(), "Gone");
    key(editor->field(), Qt::Key_Escape);
    EXPECT_EQ(w.m().draft()->name, "Desk");
    EXPECT_FALSE(w.m().isRenamingGroup());

    // The name face opens with Return; the name is trimmed.
    editor->face()->setFocus(Qt::TabFocusReason);
    key(editor->face(), Qt::Key_Return);
    ASSERT_TRUE(editor->isEditing());
    EXPECT_TRUE(w.m().isRenamingGroup());
    typeInto(editor->field(), " Office ");
    key(editor->field(), Qt::Key_Return);
    EXPECT_EQ(w.m().draft()->name, "Office");
    EXPECT_EQ(editor->text(), "Office");
    EXPECT_TRUE(w.m().isDirty());
}

TEST(GroupDetailHeader, ARenameOpenWhenAnotherGroupIsSelectedDoesNotRenameIt) {
    auto second = group(3, "Studio");
    HeaderWindow w(desk());
    Config config = w.store->stored();
    config.groups.push_back(second);
    // The second group goes straight into the store, so the model knows it only after loading
    // again. Desk is then selected by id, which keeps the test independent of what load() selects.
    w.store->real.save(config);
    w.m().load();
    w.m().selectGroup(desk().id);
    w.m().beginRenaming();
    // Typed but not confirmed: if this text survived the change of selection, the Return below
    // would put it on Studio.
    typeInto(w.header->nameEditor()->field(), "Typed for Desk");
    w.m().selectGroup(second.id);
    // The rename stays open, now over the other group's own name.
    auto* editor = w.header->nameEditor();
    ASSERT_TRUE(editor->isEditing());
    EXPECT_EQ(editor->field()->text(), "Studio");
    // Return now confirms "Studio" over "Studio", which leaves the draft equal to the saved group.
    key(editor->field(), Qt::Key_Return);
    EXPECT_EQ(w.m().draft()->name, "Studio");
    EXPECT_EQ(editor->text(), "Studio");
    EXPECT_FALSE(w.m().isDirty());
}

// Assistive tools should meet one element named "Hotkey" with the shortcut as its description. The
// widgets inside are marked invisible to them, so the same text is not read again piece by piece.
TEST(GroupDetailHeader, TheShortcutReadsAsOneElement) {
    auto g = desk();
    g.hotkey = KeyCombo{40, 0x300};
    HeaderWindow w(g);
    GroupDetailHeader& h = *w.header;
    EXPECT_EQ(h.hotkeyValue()->text(), "\u21E7\u2318K");
    EXPECT_EQ(h.hotkeyValue()->color(), NVColors::text);
    EXPECT_EQ(spokenName(h.hotkeyLabel()), "Hotkey");
    EXPECT_EQ(
        QAccessible::queryAccessibleInterface(h.hotkeyLabel())->text(QAccessible::Description),
        "\u21E7\u2318K");
    for (auto* part : h.hotkeyLabel()->findChildren<QWidget*>()) {
        EXPECT_TRUE(QAccessible::queryAccessibleInterface(part)->state().invisible);
    }
    // The label gives the same texts when it stands alone, outside the header.
    EXPECT_EQ(HotkeyLabel(KeyCombo{40, 0x300}).text(), "\u21E7\u2318K");
    EXPECT_EQ(HotkeyLabel(std::nullopt).text(), "No hotkey");

    // The spoken description has to follow the change together with the painted text.
    w.m().setHotkey(std::nullopt);
    EXPECT_EQ(h.hotkeyValue()->text(), "No hotkey");
    EXPECT_EQ(
        QAccessible::queryAccessibleInterface(h.hotkeyLabel())->text(QAccessible::Description),
        "No hotkey");
}

// Ctrl+S takes what is still being typed, as leaving the field would.
TEST(GroupDetailHeader, CtrlSSavesAWidthStillBeingTyped) {
    // With a clean draft the typed width is the only change. The shortcut must take it in before
    // deciding whether there is anything to save, or it would write nothing, as it does for a
    // clean group. The second round adds a pending symbol and expects both in one save.
    for (const bool wasDirty : {false, true}) {
        HeaderWindow w(desk(), true);
        if (wasDirty) {
            w.m().setSymbol("house");
        }
        auto* width = w.cards->at(0)->geometryControls()->widthField();
        typeInto(width, "2560");
        ASSERT_TRUE(width->hasFocus());
        EXPECT_TRUE(key(width, Qt::Key_S, Qt::ControlModifier, QStringLiteral("s")));
        const auto stored = w.store->stored().groups.at(0);
        EXPECT_EQ(stored.displays.at(0).pixelWidth, 2560) << wasDirty;
        EXPECT_EQ(stored.symbol, wasDirty ? "house" : "display");
        EXPECT_FALSE(w.m().isDirty());
        // Saving leaves the focus in the field, so the person can go on typing.
        EXPECT_TRUE(width->hasFocus());
    }
}

// Here the save also ends the edit: the typed name goes into the draft, the rename closes, and the
// stored group carries the new name.
TEST(GroupDetailHeader, CtrlSSavesANameStillBeingTyped) {
    HeaderWindow w(desk());
    w.m().beginRenaming();
    typeInto(w.header->nameEditor()->field(), "Office");
    EXPECT_TRUE(
        key(w.header->nameEditor()->field(), Qt::Key_S, Qt::ControlModifier, QStringLiteral("s")));
    EXPECT_EQ(w.store->stored().groups.at(0).name, "Office");
    EXPECT_FALSE(w.m().isRenamingGroup());
    EXPECT_FALSE(w.m().isDirty());
}
