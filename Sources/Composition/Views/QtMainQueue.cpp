/*
 * Hands work to the thread the application object lives in, through Qt's event queue.
 */
#include "Composition/Views/QtMainQueue.hpp"

#include <QtCore/QMetaObject>
#include <QtCore/QObject>
#include <QtCore/QThread>
#include <utility>

namespace norvane::Composition::Views {

QtMainQueue::QtMainQueue(QObject* application) : application_(application) {}

void QtMainQueue::post(std::function<void()> work) {
    // Queued even when called from that thread, so work never runs before `post` returns.
    QMetaObject::invokeMethod(application_, std::move(work), Qt::QueuedConnection);
}

bool QtMainQueue::isCurrent() const {
    return QThread::currentThread() == application_->thread();
}

}  // namespace norvane::Composition::Views
