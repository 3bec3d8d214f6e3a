#pragma once

// Our painted components are plain QWidgets, for which Qt reports a generic
// role. These set what assistive technology is told instead; the widget's
// accessible name and description stay Qt's own properties.

#include <QtGui/QAccessible>
#include <QtWidgets/QAccessibleWidget>

class QAbstractScrollArea;
class QTabBar;
class QWidget;

namespace norvane::DesignSystem::Views {

/// The base of our widgets' interfaces. A screen reader walks a window while
/// it changes: it asks for a child by an index the count had a moment ago,
/// and may ask after the widget has gone. Both answer none here, never
/// whatever lies past the end of a list. Once the widget is going (Qt keeps
/// its element until the very end of its destruction), the element has no
/// children, no role, no texts and no actions, and its state is `invalid`;
/// a subclass asks `isValid()` before it reads its widget as its own class.
class NVAccessibleWidget : public QAccessibleWidget {
public:
    using QAccessibleWidget::QAccessibleWidget;

    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* focusChild() const override;
    QAccessible::Role role() const override;
    QAccessible::State state() const override;
    QString text(QAccessible::Text t) const override;
    QStringList actionNames() const override;
    void doAction(const QString& name) override;
};

/// A scroll area with the children Qt gives it (the viewport, then the
/// frames of the scroll bars and the corner while they show), bounded as
/// above. Qt 6.4's own reads past the end of that list once a bar hides
/// with its window, which crashes the app under a screen reader.
class ScrollAreaAccessible final : public NVAccessibleWidget {
public:
    explicit ScrollAreaAccessible(QAbstractScrollArea* area);

    bool isValid() const override;
    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;

private:
    [[nodiscard]] QWidgetList parts() const;
};

/// Makes every scroll area Qt would describe with its own interface answer
/// with `ScrollAreaAccessible`. Call it right after the application object
/// is made: Qt keeps the interface it made first for an object, and asks
/// the factory installed last first. Safe to call more than once.
void installScrollAreaAccessibility();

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
