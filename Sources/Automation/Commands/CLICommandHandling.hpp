#pragma once

#include <optional>
#include <string>

#include "CoreTypes/Model/CLIMessages.hpp"
#include "CoreTypes/Model/Config.hpp"
#include "CoreTypes/Model/DisplayGroup.hpp"
#include "CoreTypes/Uuid.hpp"

namespace norvane::Automation {

/// What the command socket and the URL router call to have a request
/// answered.
class CLICommandHandling {
public:
    virtual ~CLICommandHandling() = default;

    /// One reply for every request; failures come back as `error` replies.
    /// Blocks while the request waits on the engine, so never call it on the
    /// main thread. Safe to call from several threads at once.
    virtual CoreTypes::CLIReply handle(const CoreTypes::CLIRequest& request) = 0;
};

/// What the command handler may read and save of the app beyond the engine
/// and the displays. Callable from any thread except the main one.
class CLIContextProviding {
public:
    virtual ~CLIContextProviding() = default;

    /// The app's version text for the status reply.
    [[nodiscard]] virtual std::optional<std::string> appVersion() const = 0;

    /// The configuration as stored now. Never throws: a configuration that
    /// cannot be read comes back as the empty one.
    virtual CoreTypes::Config currentConfig() = 0;

    /// One line on cloud sync for the status reply, or nothing to say.
    virtual std::optional<std::string> cloudSyncDescription() = 0;

    /// One line on the login-window display service, or nothing to say.
    virtual std::optional<std::string> loginWindowServiceDescription() = 0;

    /// Stores `group` in place of the stored group with the same id. Throws
    /// PersistenceError.
    virtual void save(const CoreTypes::DisplayGroup& group) = 0;

    /// Stores `group` as `save` does and records it as the active group, in
    /// one update: a capture into the group the displays are in, where the
    /// record lags the switch or another program wrote another. Throws
    /// PersistenceError.
    virtual void saveAsActive(const CoreTypes::DisplayGroup& group) = 0;
};

}  // namespace norvane::Automation
