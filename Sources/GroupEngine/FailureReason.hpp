#pragma once

#include <string>

#include "CoreTypes/Errors/GroupActivationError.hpp"

namespace norvane::GroupEngine {

/// The engine's own wording of an activation failure: the reason of its
/// `failed` state, shown in the log and on the command socket. Fixed English.
std::string reason(const CoreTypes::GroupActivationError& error);

}  // namespace norvane::GroupEngine
