#pragma once

// Our painted components are plain QWidgets, for which Qt reports a generic
// role. These set what assistive technology is told instead; the widget's
// accessible name and description stay Qt's own properties.

#include <QtGui/QAccessible>

class QTabBar;
class QWidget;

namespace norvane::DesignSystem::Views {

/// The role to report for `widget` (NoRole with `hidden` hides a decorative
/// widget). Read each time it is asked, so it may change later.
void setAccessibleRole(QWidget* widget, QAccessible::Role role);
/// Hides a decorative widget from assistive technology.
void setAccessibleHidden(QWidget* widget, bool hidden = true);
/// Reports the widget as selected.
void setAccessibleSelected(QWidget* widget, bool selected);
/// Makes `bar` report its current tab as selected, and tell assistive
/// technology when that changes. Qt's own tab bar marks the current tab only
/// as focused, so a screen reader cannot say which page is shown.
void exposeSelectedTab(QTabBar* bar);

}  // namespace norvane::DesignSystem::Views
