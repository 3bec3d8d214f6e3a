#pragma once

#include <QtCore/QPointF>
#include <QtWidgets/QWidget>
#include <functional>
#include <memory>

#include "ExtraDocks/Panel/DockItemActionHandler.hpp"
#include "ExtraDocks/Views/DockView.hpp"

class QMenu;

namespace norvane::ExtraDocks::Views {

/// Hosts a row's view in its panel and pops up the right-click menu of the
/// tile under a menu press.
class DockHostingView : public QWidget {
public:
    /// The menu for a point in this view's coordinates, or nothing; the
    /// menu belongs to the caller.
    using MenuAtLocation = std::function<QMenu*(QPointF)>;

    explicit DockHostingView(DockView* rootView, QWidget* parent = nullptr);

    [[nodiscard]] DockView* rootView() const { return rootView_; }
    MenuAtLocation menuAtLocation;

    /// The menu for `point`, or null when there is none.
    [[nodiscard]] QMenu* menuFor(QPointF point) const;
    /// Pops `menu` up at `point` of this view, nothing pre-selected.
    void popUp(QMenu* menu, QPointF point);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    DockView* rootView_;
};

/// A menu for `menu`'s entries whose actions go to `controller`, while it
/// lives; it deletes itself once closed.
QMenu* makeDockMenu(const DockMenu& menu, std::weak_ptr<DockContextMenuController> controller,
                    QWidget* parent);

}  // namespace norvane::ExtraDocks::Views
