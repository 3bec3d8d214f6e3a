#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "Platform/KeyValueStore/KeyValueStore.hpp"

namespace norvane::Persistence {

/// Whether the cloud key-value store can be used.
class CloudSyncAvailability {
public:
    /// The store cannot be used; `reason` is a sentence for the user.
    struct Unavailable {
        std::string reason;
        bool operator==(const Unavailable&) const = default;
    };
    struct Available {
        bool operator==(const Available&) const = default;
    };
    using Case = std::variant<Unavailable, Available>;

    static CloudSyncAvailability unavailable(std::string reason) {
        return CloudSyncAvailability(Unavailable{std::move(reason)});
    }
    static CloudSyncAvailability available() { return CloudSyncAvailability(Available{}); }

    [[nodiscard]] bool isAvailable() const { return std::holds_alternative<Available>(value_); }
    /// The reason of the unavailable case, else nullptr.
    [[nodiscard]] const std::string* reason() const {
        const auto* u = std::get_if<Unavailable>(&value_);
        return u != nullptr ? &u->reason : nullptr;
    }
    [[nodiscard]] const Case& value() const { return value_; }

    bool operator==(const CloudSyncAvailability&) const = default;

private:
    explicit CloudSyncAvailability(Case value) : value_(std::move(value)) {}
    Case value_;
};

/// The key-value store the group library is shared through, as the cloud
/// copy sees it.
class UbiquitousStore {
public:
    virtual ~UbiquitousStore() = default;

    /// Read anew on every call.
    [[nodiscard]] virtual CloudSyncAvailability availability() = 0;
    /// The notification posted on the notification centre when another
    /// device changed the store.
    [[nodiscard]] virtual std::string didChangeNotificationName() const = 0;
    /// The data value under `key`; absent when there is none.
    [[nodiscard]] virtual std::optional<Platform::Bytes> data(std::string_view key) const = 0;
    virtual void set(Platform::Bytes data, std::string_view key) = 0;
    virtual void synchronize() = 0;
};

/// The platform's cloud key-value store (the process-wide platform's
/// `keyValueStore`), looked up anew at every call; a platform without one
/// reads as an unusable store.
class SystemUbiquitousStore final : public UbiquitousStore {
public:
    static constexpr std::string_view unavailableReason =
        "iCloud key-value storage is not usable: this build is not entitled, or no iCloud "
        "account is signed in on this Mac.";

    /// Synchronizes the platform store: available exactly when that works.
    [[nodiscard]] CloudSyncAvailability availability() override;
    [[nodiscard]] std::string didChangeNotificationName() const override;
    [[nodiscard]] std::optional<Platform::Bytes> data(std::string_view key) const override;
    void set(Platform::Bytes data, std::string_view key) override;
    /// Ignores the platform store's answer.
    void synchronize() override;
};

}  // namespace norvane::Persistence
