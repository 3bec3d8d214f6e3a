/*
 * Passes Qt's application state on to the relay as a plain active flag.
 */
#include "Composition/Views/ApplicationStateFollower.hpp"

#include <QtGui/QGuiApplication>

namespace norvane::Composition::Views {

void followApplicationState(QObject& owner, std::shared_ptr<ApplicationStateRelay> relay) {
    // The signal reports only later changes, so the current state is handed over first, while this
    // function still holds the relay it moves into the connection.
    relay->stateChanged(QGuiApplication::applicationState() == Qt::ApplicationActive);
    QObject::connect(qApp, &QGuiApplication::applicationStateChanged, &owner,
                     [relay = std::move(relay)](Qt::ApplicationState state) {
                         relay->stateChanged(state == Qt::ApplicationActive);
                     });
}

}  // namespace norvane::Composition::Views
