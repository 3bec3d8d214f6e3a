/*
 * Wraps a dock row in a widget that the row fills, and turns a menu press into a pop-up menu. A
 * press the row does not accept arrives here, the installed callback supplies the menu for that
 * point, and the menu opens there.
 */
#include "ExtraDocks/Views/DockHostingView.hpp"

#include <QtGui/QMouseEvent>
#include <QtWidgets/QMenu>

#include "ExtraDocks/Views/NonActivatingDockPanel.hpp"

namespace norvane::ExtraDocks::Views {

DockHostingView::DockHostingView(DockView* rootView, QWidget* parent)
    : QWidget(parent), rootView_(rootView) {
    setAttribute(Qt::WA_TranslucentBackground);
    // Reparenting hands the row to this widget, which deletes it along with itself.
    rootView_->setParent(this);
    rootView_->setGeometry(rect());
}

QMenu* DockHostingView::menuFor(QPointF point) const {
    return menuAtLocation ? menuAtLocation(point) : nullptr;
}

void DockHostingView::popUp(QMenu* menu, QPointF point) {
    menu->setActiveAction(nullptr);
    menu->popup(mapToGlobal(point.toPoint()));
}

void DockHostingView::mousePressEvent(QMouseEvent* event) {
    if (NonActivatingDockPanel::isMenuPress(event)) {
        if (QMenu* menu = menuFor(event->position())) {
            popUp(menu, event->position());
            event->accept();
            return;
        }
    }
    // An ignored press travels on to the parent widget, which inside a panel is the panel's own
    // press handler.
    event->ignore();
}

void DockHostingView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    rootView_->setGeometry(rect());
}

QMenu* makeDockMenu(const DockMenu& menu, std::weak_ptr<DockContextMenuController> controller,
                    QWidget* parent) {
    auto* qmenu = new QMenu(parent);
    qmenu->setAttribute(Qt::WA_DeleteOnClose);
    for (const auto& entry : menu.entries) {
        if (entry.isSeparator) {
            qmenu->addSeparator();
            continue;
        }
        QAction* action = qmenu->addAction(QString::fromStdString(entry.title.resolved()));
        action->setEnabled(entry.enabled);
        // The menu is the context object, so the connection ends with it. The action is copied
        // because `menu` may be gone by the time an entry is picked.
        QObject::connect(action, &QAction::triggered, qmenu,
                         [controller, what = entry.action] {
                             if (const auto c = controller.lock()) {
                                 c->perform(what);
                             }
                         });
    }
    return qmenu;
}

}  // namespace norvane::ExtraDocks::Views
