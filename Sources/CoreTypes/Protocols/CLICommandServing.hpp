#pragma once

#include "CoreTypes/Errors/AutomationError.hpp"

namespace norvane::CoreTypes {

/// The command socket through which outside programs drive the app.
class CLICommandServing {
public:
    virtual ~CLICommandServing() = default;

    /// Opens the socket and serves clients on a thread of its own; returns
    /// once it listens. Does nothing when already listening. Throws
    /// AutomationError (socketUnavailable) when the socket cannot be opened.
    virtual void start() = 0;

    /// Stops accepting clients and closes the socket; does nothing when not
    /// listening. Never throws.
    virtual void stop() = 0;
};

}  // namespace norvane::CoreTypes
