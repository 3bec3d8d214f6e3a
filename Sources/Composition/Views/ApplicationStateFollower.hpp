#pragma once

#include <memory>

#include "Composition/ApplicationStateRelay.hpp"

class QObject;

namespace norvane::Composition::Views {

/// Hands the application's state to `relay` now and at every change Qt
/// reports (active while one of the app's windows has the focus), for as
/// long as `owner` lives. Needs the application object.
void followApplicationState(QObject& owner, std::shared_ptr<ApplicationStateRelay> relay);

}  // namespace norvane::Composition::Views
