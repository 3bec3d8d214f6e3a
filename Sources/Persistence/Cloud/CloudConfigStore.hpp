#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "CoreTypes/Model/Config.hpp"
#include "Persistence/Cloud/ConfigMerge.hpp"
#include "Persistence/Cloud/UbiquitousStore.hpp"
#include "Platform/Notifications/NotificationCenter.hpp"

namespace norvane::Persistence {

/// Keeps the group library in the cloud key-value store under one key. It
/// merges nothing: the sync coordinator fetches, merges, saves locally and
/// then publishes. An unusable store is not an error here: publishing does
/// nothing and fetching finds nothing; `availability` says why.
class CloudConfigStore {
public:
    static constexpr std::string_view key = "sharedLibrary";

    /// `center` is where the store's change notification is posted.
    CloudConfigStore(std::shared_ptr<UbiquitousStore> store,
                     std::shared_ptr<Platform::NotificationCenter> center);
    /// Removes the change observer, if any.
    ~CloudConfigStore();
    CloudConfigStore(const CloudConfigStore&) = delete;
    CloudConfigStore& operator=(const CloudConfigStore&) = delete;

    [[nodiscard]] CloudSyncAvailability availability() const;

    /// Writes the library of `config` (groups and tombstones). Throws
    /// PersistenceError.writeFailed when it cannot be encoded; the stored
    /// value is then left as it was.
    void publish(const CoreTypes::Config& config);

    /// Publishes only when the store does not already hold the same library
    /// (same groups in any order, same tombstones); true when it did.
    /// Throws what `publish` throws.
    bool publishIfChanged(const CoreTypes::Config& config);

    /// The library in the store; absent when the store is unusable, holds
    /// nothing, or holds something that does not decode.
    [[nodiscard]] std::optional<ConfigMerge::Shared> fetch() const;

    /// Calls `handler` on the posting thread whenever another device changed
    /// the store; replaces the handler of an earlier call.
    void observeChanges(std::function<void()> handler);

private:
    std::shared_ptr<UbiquitousStore> store_;
    std::shared_ptr<Platform::NotificationCenter> center_;
    std::mutex lock_;  // guards observer_
    std::optional<Platform::NotificationCenter::Token> observer_;
};

}  // namespace norvane::Persistence
