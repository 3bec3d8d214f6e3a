/*
 * Provides the window a dock row lives in: it stays on top, avoids activation and stretches one
 * content widget over its whole area. Showing it remembers the application's active window, which
 * gets the activation back if the panel receives it after all.
 */
#include "ExtraDocks/Views/NonActivatingDockPanel.hpp"

#include <QtGui/QMouseEvent>
#include <cmath>

#include "Platform/Screens/ScreenServices.hpp"

namespace norvane::ExtraDocks::Views {

NonActivatingDockPanel::NonActivatingDockPanel()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_X11NetWmWindowTypeDock);
    setFocusPolicy(Qt::NoFocus);
}

void NonActivatingDockPanel::present() {
    // Null while another application is active; the window remembered earlier is then kept.
    QWidget* active = QApplication::activeWindow();
    if (active != nullptr && active != this) {
        previousActive_ = active;
    }
    show();
    raise();
}

void NonActivatingDockPanel::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && previousActive_ &&
        previousActive_->isVisible()) {
        previousActive_->activateWindow();
    }
}

void NonActivatingDockPanel::setContentView(QWidget* view) {
    if (content_ != nullptr) {
        content_->hide();
        // Deletion is deferred because the old content may still be handling the event that led to
        // its replacement.
        content_->deleteLater();
    }
    content_ = view;
    if (content_ != nullptr) {
        content_->setParent(this);
        content_->setGeometry(rect());
        // Changing the parent hides a widget, so it has to be shown again.
        content_->show();
    }
}

bool NonActivatingDockPanel::isMenuPress(const QMouseEvent* event) {
    return event->button() == Qt::RightButton ||
           (event->button() == Qt::LeftButton && event->modifiers().testFlag(Qt::MetaModifier));
}

void NonActivatingDockPanel::mousePressEvent(QMouseEvent* event) {
    if (isMenuPress(event) && rightMouseHandler && rightMouseHandler(event)) {
        event->accept();
        return;
    }
    event->ignore();
}

void NonActivatingDockPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (content_ != nullptr) {
        content_->setGeometry(rect());
    }
}

QRect qtGeometry(const CoreTypes::Rect& frame, double mainScreenHeight) {
    // With a main screen 900 high, a frame at y 10 and 70 high has its top edge 80 above the
    // bottom, so Qt's y is 900 - 80 = 820.
    const auto r = Platform::flippedAgainstMainScreen(frame, mainScreenHeight);
    return QRect(static_cast<int>(std::round(r.origin.x)), static_cast<int>(std::round(r.origin.y)),
                 static_cast<int>(std::round(r.size.width)),
                 static_cast<int>(std::round(r.size.height)));
}

}  // namespace norvane::ExtraDocks::Views
