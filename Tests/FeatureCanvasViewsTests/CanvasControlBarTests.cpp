/*
 * Checks a bar of undo, redo and fit buttons, first on its own for layout, look and enabled state,
 * then inside a window for what keys and clicks set off. The window gives the bar three callbacks
 * that each raise one counter, so a test sends its input and then compares the whole set of
 * counters. Availability is passed in when the bar is built, and only the first test changes it
 * afterwards.
 */
#include <gtest/gtest.h>

#include <QtGui/QAccessible>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QToolButton>
#include <memory>

#include "DesignSystem/Tokens/NVMetrics.hpp"
#include "FeatureCanvas/Views/CanvasControlBar.hpp"
#include "ViewTestSupport/ViewEvents.hpp"

using norvane::FeatureCanvas::Views::CanvasControlBar;
namespace testing_ = norvane::testing;

namespace {

// Values are written in the order undo, redo, fit, so {0, 1, 1} means one redo and one fit.
// Comparing the whole struct also fails a case in which the wrong command ran as well as the right
// one.
struct Calls {
    int undo = 0;
    int redo = 0;
    int fit = 0;
    bool operator==(const Calls&) const = default;
};

/// A window holding the bar and a text field, as the editor holds the canvas
/// beside its own fields.
struct Window {
    QWidget window;
    QLineEdit* field = nullptr;
    CanvasControlBar* bar = nullptr;
    Calls calls;

    // The callbacks capture this, so the counters must stay at the address where they were built.
    // The layout, field and bar belong to the window member, which deletes them; the raw pointers
    // here only observe.
    Window(bool canUndo, bool canRedo) {
        auto* column = new QVBoxLayout(&window);
        field = new QLineEdit(&window);
        column->addWidget(field);
        bar = new CanvasControlBar(
            canUndo, canRedo, [this] { ++calls.undo; }, [this] { ++calls.redo; },
            [this] { ++calls.fit; }, &window);
        column->addWidget(bar);
        testing_::showActive(&window);
    }
};

}  // namespace

TEST(CanvasControlBar, ButtonsDividerAndSurface) {
    // The two flags differ so that swapped undo and redo arguments would show. The callbacks are
    // empty because nothing is clicked here.
    CanvasControlBar bar(false, true, {}, {}, {});
    EXPECT_EQ(bar.style(), norvane::DesignSystem::NVSurfaceStyle::floating);
    EXPECT_EQ(bar.radius(), 6);
    EXPECT_TRUE(bar.bordered());
    EXPECT_FALSE(bar.drawsBorder());
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&bar)->role(), QAccessible::ToolBar);

    auto* row = qobject_cast<QHBoxLayout*>(bar.layout());
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->spacing(), 8);
    EXPECT_EQ(row->contentsMargins(), QMargins(12, 8, 12, 8));
    // Must stop the test on failure: itemAt returns null past the end, and the loop below
    // dereferences it.
    ASSERT_EQ(row->count(), 4);
    const QWidget* order[] = {bar.undoButton(), bar.redoButton(), bar.divider(), bar.fitButton()};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(row->itemAt(i)->widget(), order[i]) << i;
    }

    const struct {
        QToolButton* button;
        const char* text;
        bool enabled;
    } buttons[] = {
        {bar.undoButton(), "Undo", false},
        {bar.redoButton(), "Redo", true},
        {bar.fitButton(), "Fit to Window", true},
    };
    for (const auto& b : buttons) {
        EXPECT_EQ(b.button->size(), QSize(28, 28)) << b.text;
        EXPECT_EQ(b.button->toolTip(), QString::fromUtf8(b.text));
        EXPECT_EQ(b.button->accessibleName(), QString::fromUtf8(b.text));
        EXPECT_TRUE(b.button->autoRaise()) << b.text;
        EXPECT_EQ(b.button->toolButtonStyle(), Qt::ToolButtonIconOnly) << b.text;
        EXPECT_FALSE(b.button->icon().isNull()) << b.text;
        EXPECT_EQ(b.button->isEnabled(), b.enabled) << b.text;
    }

    EXPECT_EQ(bar.divider()->height(), 16);
    // The divider is drawn for the eye only, so assistive tools are told that it is invisible.
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(bar.divider())->state().invisible);

    // Both flags flip from their starting values, undo from false to true and redo from true to
    // false, so a setter that did nothing would be caught.
    bar.setCanUndo(true);
    bar.setCanRedo(false);
    EXPECT_TRUE(bar.undoButton()->isEnabled());
    EXPECT_FALSE(bar.redoButton()->isEnabled());
}

TEST(CanvasControlBar, ShortcutsActOnlyWhileTheirCommandIsAvailable) {
    const auto ctrl = Qt::KeyboardModifiers(Qt::ControlModifier);
    const auto ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
    const struct {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        bool canUndo, canRedo;
        // Counts the repeats after the first press, so holding Ctrl+Z with 2 repeats expects 3
        // undos. Fit has no availability flag, hence Ctrl+0 is expected to act with both flags
        // false.
        int repeats;
        Calls expected;
    } cases[] = {
        {"Ctrl+Z", Qt::Key_Z, ctrl, true, false, 0, {1, 0, 0}},
        {"Ctrl+Z, nothing to undo", Qt::Key_Z, ctrl, false, true, 0, {0, 0, 0}},
        {"Ctrl+Z held", Qt::Key_Z, ctrl, true, false, 2, {3, 0, 0}},
        {"Ctrl+Shift+Z", Qt::Key_Z, ctrlShift, false, true, 0, {0, 1, 0}},
        {"Ctrl+Shift+Z, nothing to redo", Qt::Key_Z, ctrlShift, true, false, 0, {0, 0, 0}},
        {"Ctrl+0", Qt::Key_0, ctrl, false, false, 0, {0, 0, 1}},
    };
    for (const auto& c : cases) {
        // A new window for each case starts the counters at zero. The key goes to the window
        // rather than the field, which has an undo of its own.
        Window w(c.canUndo, c.canRedo);
        testing_::holdKey(&w.window, c.key, c.modifiers, c.repeats);
        EXPECT_EQ(w.calls, c.expected) << c.name;
    }
}

TEST(CanvasControlBar, AFieldKeepsItsOwnUndo) {
    // Both commands are available, so counters left at zero mean that the field took the key, not
    // that the bar had nothing to do.
    Window w(true, true);
    w.field->setFocus();
    testing_::key(w.field, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    ASSERT_EQ(w.field->text(), QStringLiteral("a"));
    EXPECT_FALSE(testing_::key(w.field, Qt::Key_Z, Qt::ControlModifier));
    EXPECT_EQ(w.field->text(), QString());
    EXPECT_EQ(w.calls, Calls{});
}

TEST(CanvasControlBar, ClicksFollowTheCommands) {
    // Undo is disabled, so its click must count nothing, and redo is enabled but must ignore the
    // right button. The counters are compared before the left clicks so that neither can hide
    // among them.
    Window w(false, true);
    testing_::click(w.bar->undoButton());
    testing_::rightClick(w.bar->redoButton());
    EXPECT_EQ(w.calls, Calls{});
    testing_::click(w.bar->redoButton());
    testing_::click(w.bar->fitButton());
    EXPECT_EQ(w.calls, (Calls{0, 1, 1}));
}
