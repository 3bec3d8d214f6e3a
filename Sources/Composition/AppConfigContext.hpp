#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Automation/Commands/CLICommandHandling.hpp"
#include "CoreTypes/Date.hpp"
#include "CoreTypes/Protocols/ConfigStoring.hpp"
#include "CoreTypes/Uuid.hpp"

namespace norvane::Composition {

/// What the command handler may know of the app: the stored configuration,
/// read and written through the app's store, the app's version and two
/// one-line descriptions for the status reply.
///
/// Holds no state of its own; every call loads the configuration afresh. Its
/// calls run on the caller's thread (never the main one) while the main
/// thread may use the same store; a save is one update of it, so no other
/// write falls between its load and its save.
class AppConfigContext final : public Automation::CLIContextProviding {
public:
    /// Returns one line, or nothing to say. Callable from any thread; it
    /// decides itself where its work runs.
    using Description = std::function<std::optional<std::string>()>;

    /// A missing description function says nothing; a missing wall clock is
    /// the system's. `recordWritten` is called after each `saveAsActive`
    /// that wrote, so that the one who keeps the record in step with the
    /// engine knows of it.
    explicit AppConfigContext(std::shared_ptr<CoreTypes::ConfigStoring> store,
                              std::optional<std::string> appVersion = std::nullopt,
                              Description cloudSync = {}, Description loginWindowService = {},
                              std::shared_ptr<const CoreTypes::WallClock> wallClock = nullptr,
                              std::function<void()> recordWritten = {});

    [[nodiscard]] std::optional<std::string> appVersion() const override;

    /// The stored configuration; the empty one, with an error logged, when
    /// the store cannot produce one.
    CoreTypes::Config currentConfig() override;

    std::optional<std::string> cloudSyncDescription() override;
    std::optional<std::string> loginWindowServiceDescription() override;

    /// Puts `group`, stamped with the present second, in place of the stored
    /// group with its id; everything else stays as loaded. Never adds a
    /// group. Throws the store's PersistenceError, or `writeFailed` when the
    /// group is no longer stored.
    void save(const CoreTypes::DisplayGroup& group) override;

    /// The same, and the configuration records `group` as the active one.
    void saveAsActive(const CoreTypes::DisplayGroup& group) override;

private:
    std::shared_ptr<CoreTypes::ConfigStoring> store_;
    Description cloudSync_;
    Description loginWindowService_;
    std::optional<std::string> appVersion_;
    std::shared_ptr<const CoreTypes::WallClock> wallClock_;
    std::function<void()> recordWritten_;

    void store(const CoreTypes::DisplayGroup& group, bool asActive);
};

}  // namespace norvane::Composition
