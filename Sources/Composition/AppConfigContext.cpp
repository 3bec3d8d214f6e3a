/*
 * Gives the command handler its view of the configuration store: reading the whole configuration,
 * saving one display group and fetching status lines. A failed read is logged and becomes the
 * empty configuration, while a failed write reaches the caller as an exception. Both save methods
 * share store(), which replaces the group within a single update.
 */
#include "Composition/AppConfigContext.hpp"

#include <algorithm>
#include <utility>

#include "CoreTypes/Errors/PersistenceError.hpp"
#include "CoreTypes/Logging/Log.hpp"

namespace norvane::Composition {

using CoreTypes::Config;
using CoreTypes::DisplayGroup;

// The clock gets its fallback here, so store() uses it without a check. The three functions may
// stay empty and are tested before they are called.
AppConfigContext::AppConfigContext(std::shared_ptr<CoreTypes::ConfigStoring> store,
                                   std::optional<std::string> appVersion, Description cloudSync,
                                   Description loginWindowService,
                                   std::shared_ptr<const CoreTypes::WallClock> wallClock,
                                   std::function<void()> recordWritten)
    : store_(std::move(store)),
      cloudSync_(std::move(cloudSync)),
      loginWindowService_(std::move(loginWindowService)),
      appVersion_(std::move(appVersion)),
      wallClock_(wallClock ? std::move(wallClock) : CoreTypes::SystemWallClock::shared()),
      recordWritten_(std::move(recordWritten)) {}

std::optional<std::string> AppConfigContext::appVersion() const {
    return appVersion_;
}

Config AppConfigContext::currentConfig() {
    try {
        return store_->load().config;
    } catch (const std::exception& e) {
        // An Error's `what` is its description.
        CoreTypes::Log::app().error("CLI could not read config: %{public}s", e.what());
    }
    return Config::empty();
}

std::optional<std::string> AppConfigContext::cloudSyncDescription() {
    return cloudSync_ ? cloudSync_() : std::nullopt;
}

std::optional<std::string> AppConfigContext::loginWindowServiceDescription() {
    return loginWindowService_ ? loginWindowService_() : std::nullopt;
}

void AppConfigContext::save(const DisplayGroup& group) {
    store(group, false);
}

void AppConfigContext::saveAsActive(const DisplayGroup& group) {
    // An exception from here skips the callback, so it is not told of a write that failed.
    store(group, true);
    if (recordWritten_) {
        recordWritten_();
    }
}

void AppConfigContext::store(const DisplayGroup& group, bool asActive) {
    const auto now = wallClock_->now();
    store_->update([&](Config& config) {
        const auto stored = std::find_if(config.groups.begin(), config.groups.end(),
                                         [&](const DisplayGroup& g) { return g.id == group.id; });
        if (stored == config.groups.end()) {
            // Thrown before the first change to `config`.
            throw CoreTypes::PersistenceError::writeFailed(
                "the group being captured no longer exists");
        }
        // Must be read before the assignment below, which overwrites it with the caller's value.
        // The new stamp is thus worked out from the stored group's time, not from that of a
        // possibly older copy.
        const auto previous = stored->modifiedAt;
        *stored = group;
        stored->modifiedAt = DisplayGroup::stampAfter(previous, now);
        // A plain save leaves the recorded active group as it was.
        if (asActive) {
            config.activeGroupID = group.id;
        }
    });
}

}  // namespace norvane::Composition
