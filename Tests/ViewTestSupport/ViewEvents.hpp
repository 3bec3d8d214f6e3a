#pragma once

// Drives widgets with plain Qt events, as a person's mouse and keyboard would.

#include <QtGui/QContextMenuEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

// Qt's own way of offering a key to the shortcut map before it is pressed,
// the path a key from the desktop takes (QtTest delivers keys through it too).
Q_GUI_EXPORT bool qt_sendShortcutOverrideEvent(QObject* o, ulong timestamp, int k,
                                               Qt::KeyboardModifiers mods, const QString& text,
                                               bool autorep, ushort count);

namespace norvane::testing {

inline void mouse(QWidget* widget, QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
    const QPointF local = at;
    const QPointF global = widget->mapToGlobal(local);
    QMouseEvent event(type, local, global, Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

/// A left click in the middle of the widget (or at `at`).
inline void click(QWidget* widget, QPoint at = {-1, -1}) {
    if (at == QPoint(-1, -1)) {
        at = widget->rect().center();
    }
    mouse(widget, QEvent::MouseButtonPress, at, Qt::LeftButton);
    mouse(widget, QEvent::MouseButtonRelease, at, Qt::NoButton);
}

inline void doubleClick(QWidget* widget) {
    const QPoint at = widget->rect().center();
    click(widget, at);
    mouse(widget, QEvent::MouseButtonDblClick, at, Qt::LeftButton);
    mouse(widget, QEvent::MouseButtonRelease, at, Qt::NoButton);
}

inline void key(QWidget* widget, int key, const QString& text = {}) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &release);
}

/// A mouse event of one button, with `modifiers` held.
inline void mouse(QWidget* widget, QEvent::Type type, QPoint at, Qt::MouseButton button,
                  Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
    const QPointF local = at;
    const QPointF global = widget->mapToGlobal(local);
    QMouseEvent event(type, local, global, button, buttons, modifiers);
    QApplication::sendEvent(widget, &event);
}

/// A right click in the middle of the widget (or at `at`): the press, the
/// context-menu request a desktop sends with it, and the release.
inline void rightClick(QWidget* widget, QPoint at = {-1, -1},
                       Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    if (at == QPoint(-1, -1)) {
        at = widget->rect().center();
    }
    mouse(widget, QEvent::MouseButtonPress, at, Qt::RightButton, Qt::RightButton, modifiers);
    QContextMenuEvent menu(QContextMenuEvent::Mouse, at, widget->mapToGlobal(at), modifiers);
    QApplication::sendEvent(widget, &menu);
    mouse(widget, QEvent::MouseButtonRelease, at, Qt::RightButton, Qt::NoButton, modifiers);
}

/// One press of `key` as the desktop delivers it to the focused `widget`:
/// offered first as a window's shortcut (a widget that handles the key
/// itself claims it through ShortcutOverride), then pressed on `widget` when
/// no shortcut took it. True when a shortcut took it.
inline bool pressKey(QWidget* widget, int key, Qt::KeyboardModifiers modifiers,
                     const QString& text = {}, bool autoRepeat = false) {
    const bool shortcut =
        qt_sendShortcutOverrideEvent(widget, 0, key, modifiers, text, autoRepeat, 1);
    if (!shortcut) {
        QKeyEvent press(QEvent::KeyPress, key, modifiers, text, autoRepeat);
        QApplication::sendEvent(widget, &press);
    }
    return shortcut;
}

/// Lets go of `key`; the modifiers are let go with it, so that the
/// application's keyboard state is clear again.
inline void releaseKey(QWidget* widget, int key, Qt::KeyboardModifiers modifiers,
                       const QString& text = {}) {
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(widget, &release);
    qt_sendShortcutOverrideEvent(widget, 0, Qt::Key_unknown, Qt::NoModifier, {}, false, 1);
}

/// A key typed with `modifiers` held (Ctrl+Z, Shift+Left), shortcuts first.
inline bool key(QWidget* widget, int key, Qt::KeyboardModifiers modifiers,
                const QString& text = {}) {
    const bool shortcut = pressKey(widget, key, modifiers, text);
    releaseKey(widget, key, modifiers, text);
    return shortcut;
}

/// A key held down long enough to repeat: the press, `repeats` auto-repeated
/// presses, then the release.
inline void holdKey(QWidget* widget, int key, Qt::KeyboardModifiers modifiers, int repeats,
                    const QString& text = {}) {
    pressKey(widget, key, modifiers, text);
    for (int i = 0; i < repeats; ++i) {
        pressKey(widget, key, modifiers, text, true);
    }
    releaseKey(widget, key, modifiers, text);
}

/// Shows a top-level widget and makes it the active window, so that focus
/// moves as it would on a desktop.
inline void showActive(QWidget* window) {
    window->show();
    QApplication::setActiveWindow(window);
    window->activateWindow();
    QApplication::processEvents();
}

}  // namespace norvane::testing
