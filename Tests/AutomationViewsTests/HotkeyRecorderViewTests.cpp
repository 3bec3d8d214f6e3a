/*
 * Drives a hotkey recorder widget and its application-wide key monitor with synthetic Qt key
 * events and checks what gets stored, shown and swallowed. Most widget checks put a text field
 * beside the recorder and give it the focus, so a key that slips past the recording shows up as
 * text there. The recorder writes through a binding into a plain optional, which the tests read
 * back. The last two tests leave the recorder out: one checks the translation from Qt keys to
 * stored codes and modifier flags, the other the lifetime of the monitor's filter.
 */
#include <gtest/gtest.h>

#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>
#include <memory>
#include <optional>

#include "Automation/Views/ApplicationKeyDownMonitor.hpp"
#include "Automation/Views/HotkeyRecorderView.hpp"
#include "ViewTestSupport/ViewEvents.hpp"

using namespace norvane::Automation;
using namespace norvane::Automation::Views;
using norvane::CoreTypes::KeyCombo;

namespace {

/// A key typed as the desktop delivers it: the shortcut override, then the
/// press and the release, to the widget with the keyboard focus.
void type(int key, Qt::KeyboardModifiers modifiers, const QString& text) {
    QWidget* target = QApplication::focusWidget();
    // A fatal assertion in a helper leaves only the helper, so the calling test runs on after a
    // failure here.
    ASSERT_NE(target, nullptr);
    QKeyEvent override(QEvent::ShortcutOverride, key, modifiers, text);
    QApplication::sendEvent(target, &override);
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(target, &release);
}

/// A window with a text field above the recorder.
struct Window {
    Window() {
        auto* column = new QVBoxLayout(&window);
        field = new QLineEdit(&window);
        column->addWidget(field);
        // Both closures capture this, so a Window must stay where it was built; a copy or move
        // would leave them pointing at the old object.
        recorder = new HotkeyRecorderView(
            HotkeyBinding{[this] { return stored; },
                          [this](std::optional<KeyCombo> value) { stored = value; }},
            &window);
        column->addWidget(recorder);
        norvane::testing::showActive(&window);
    }

    /// Starts recording, then gives the field the focus back.
    void startRecordingWithFieldFocused() {
        norvane::testing::click(recorder->recordButton());
        ASSERT_TRUE(recorder->model().isRecording());
        // Clicking may move the focus to the button. With the field focused, an unswallowed key
        // would end up as visible text.
        field->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), field);
    }

    // Declared before the window, so it is destroyed after the window and its child recorder,
    // whose binding refers to it.
    std::optional<KeyCombo> stored;
    QWidget window;
    QLineEdit* field = nullptr;
    HotkeyRecorderView* recorder = nullptr;
};

TEST(HotkeyRecorderView, RecordsACombinationThatNoFieldSees) {
    Window w;
    w.startRecordingWithFieldFocused();
    EXPECT_EQ(w.recorder->recordButton()->text(), QStringLiteral("Press keys\u2026"));

    type(Qt::Key_K, Qt::NoModifier, QStringLiteral("k"));
    EXPECT_TRUE(w.recorder->model().isRecording()) << "K alone is no shortcut";
    // Pressing the modifier by itself has no stored key code, so recording goes on until a real
    // key arrives with it.
    type(Qt::Key_Control, Qt::ControlModifier, {});
    type(Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier, QStringLiteral("K"));

    // Key code 40 is K. Qt's Control counts as command, so the Carbon mask is 0x100 for command
    // plus 0x200 for shift, 0x300 in all.
    EXPECT_EQ(w.stored, (KeyCombo{40, 0x300}));
    EXPECT_FALSE(w.recorder->model().isRecording());
    EXPECT_EQ(w.recorder->recordButton()->text(), QStringLiteral("⇧⌘K"));
    EXPECT_TRUE(w.field->text().isEmpty()) << "the field received nothing while recording";

    type(Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    EXPECT_EQ(w.field->text(), QStringLiteral("a")) << "typing works again afterwards";
}

TEST(HotkeyRecorderView, ClosingTheWindowWhileRecordingEndsTheRecording) {
    Window w;
    w.startRecordingWithFieldFocused();
    // Closing only hides this window, since it is a member and not set to delete on close; the
    // same widgets can be shown again below.
    w.window.close();
    EXPECT_FALSE(w.recorder->model().isRecording());

    norvane::testing::showActive(&w.window);
    w.field->setFocus();
    // A recording still running would swallow this key or keep the field empty, so the letter
    // arriving proves that it has ended.
    type(Qt::Key_B, Qt::NoModifier, QStringLiteral("b"));
    EXPECT_EQ(w.field->text(), QStringLiteral("b"));
    EXPECT_EQ(w.stored, std::nullopt);
}

TEST(HotkeyRecorderView, RowAndRemoveButton) {
    Window w;
    auto* remove = w.recorder->removeButton();
    auto* record = w.recorder->recordButton();
    EXPECT_EQ(w.recorder->layout()->spacing(), 6);
    EXPECT_GE(record->width(), 88);
    EXPECT_EQ(record->toolTip(), QStringLiteral("Click, then press the key combination you want."));
    EXPECT_EQ(remove->accessibleName(), QStringLiteral("Remove shortcut"));
    EXPECT_TRUE(remove->autoRaise());
    // The layout keeps the button's space while it is hidden; the position check at the end of
    // this test depends on it.
    EXPECT_TRUE(remove->sizePolicy().retainSizeWhenHidden());
    EXPECT_EQ(record->text(), QStringLiteral("Record Shortcut"));
    EXPECT_TRUE(remove->isHidden());
    EXPECT_FALSE(remove->isEnabled());

    // Code 2 is D, and 0x1B00 is control 0x1000, option 0x800, shift 0x200 and command 0x100 added
    // up.
    w.recorder->model().setCombo(KeyCombo{2, 0x1B00});
    EXPECT_EQ(record->text(), QStringLiteral("⌃⌥⇧⌘D"));
    EXPECT_TRUE(remove->isVisible());
    const QPoint before = record->pos();
    norvane::testing::click(remove);
    EXPECT_EQ(w.stored, std::nullopt);
    EXPECT_EQ(record->text(), QStringLiteral("Record Shortcut"));
    EXPECT_TRUE(remove->isHidden());
    EXPECT_EQ(record->pos(), before) << "the hidden button kept its place";
}

TEST(ApplicationKeyDownMonitor, QtKeysBecomeStoredKeyCodesAndModifiers) {
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        std::optional<std::uint16_t> code;
    };
    // Qt reports the character's key, while the stored code names the key's position, so 1 and the
    // shifted exclamation mark both give 18. The keypad modifier picks another code for the same
    // Qt key: 1 becomes 83 instead of 18, and plus 69 instead of 24. Modifier keys and keys
    // without a mapping, such as F20 here, give no code.
    const Case cases[] = {
        {Qt::Key_K, Qt::NoModifier, 40},
        {Qt::Key_D, Qt::ShiftModifier, 2},
        {Qt::Key_1, Qt::NoModifier, 18},
        {Qt::Key_Exclam, Qt::ShiftModifier, 18},  // ⇧1 on the US layout
        {Qt::Key_BraceLeft, Qt::ShiftModifier, 33},
        {Qt::Key_Escape, Qt::NoModifier, 53},
        {Qt::Key_Backtab, Qt::ShiftModifier, 48},
        {Qt::Key_F15, Qt::NoModifier, 113},
        {Qt::Key_Up, Qt::NoModifier, 126},
        {Qt::Key_1, Qt::KeypadModifier, 83},
        {Qt::Key_Plus, Qt::KeypadModifier, 69},
        {Qt::Key_Plus, Qt::ShiftModifier, 24},
        {Qt::Key_Enter, Qt::KeypadModifier, 76},
        {Qt::Key_Control, Qt::ControlModifier, std::nullopt},
        {Qt::Key_Shift, Qt::ShiftModifier, std::nullopt},
        {Qt::Key_F20, Qt::NoModifier, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(storedKeyCode(c.key, c.modifiers), c.code) << "Qt key " << c.key;
    }

    const auto flags = modifierFlags(Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier |
                                     Qt::MetaModifier);
    EXPECT_EQ(KeyComboFormatter::carbonModifiers(flags), 0x1B00u);
    // Control and Meta cross over: Qt's Control becomes command and Qt's Meta becomes control.
    EXPECT_EQ(modifierFlags(Qt::ControlModifier).rawValue, ModifierFlags::command);
    EXPECT_EQ(modifierFlags(Qt::MetaModifier).rawValue, ModifierFlags::control);
    EXPECT_EQ(modifierFlags(Qt::KeypadModifier).rawValue, ModifierFlags::numericPad);
}

TEST(ApplicationKeyDownMonitor, DestroyingItRemovesItsFilter) {
    QLineEdit field;
    norvane::testing::showActive(&field);
    field.setFocus();
    {
        ApplicationKeyDownMonitor monitor;
        int heard = 0;
        ASSERT_TRUE(monitor.install([&heard](const KeyDownEvent&) { ++heard; }).has_value());
        type(Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        // One typed key sends three events, yet the handler must run once.
        EXPECT_EQ(heard, 1);
        EXPECT_TRUE(field.text().isEmpty());
    }
    // The monitor went out of scope with the block, so the same kind of typing must now reach the
    // field.
    type(Qt::Key_Y, Qt::NoModifier, QStringLiteral("y"));
    EXPECT_EQ(field.text(), QStringLiteral("y"));
}

}  // namespace
