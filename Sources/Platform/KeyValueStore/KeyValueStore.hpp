#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace norvane::Platform {

/// Raw bytes as stored under one key.
using Bytes = std::vector<std::uint8_t>;

/// What the cloud key-value store accepts. A write beyond them is dropped
/// without a report, as the platform store does.
struct KeyValueStoreLimits {
    /// UTF-8 bytes of one key.
    std::size_t maxKeyBytes = 64;
    /// Bytes of one value.
    std::size_t maxValueBytes = 1024 * 1024;
    /// Keys plus values over the whole store.
    std::size_t maxTotalBytes = 1024 * 1024;
    std::size_t maxKeys = 1024;

    /// Whether a store holding `totalBytes` and `keyCount` in all (with the
    /// key's own old value, if any, already left out) can take `value` under
    /// `key`.
    [[nodiscard]] bool accepts(std::string_view key, std::size_t valueBytes,
                               std::size_t totalBytesWithoutKey,
                               std::size_t keyCountWithoutKey) const;
};

/// The user's cloud key-value store, shared by the user's machines.
///
/// Changes made elsewhere are announced by posting
/// `didChangeExternallyNotification` on the notification centre the store
/// was made with, on a thread of the store's choosing. Thread-safe.
class KeyValueStore {
public:
    /// The name of the notification posted when another machine or process
    /// changed the store.
    static constexpr std::string_view didChangeExternallyNotification =
        "KeyValueStoreDidChangeExternallyNotification";

    virtual ~KeyValueStore() = default;

    /// Exchanges pending changes; false when the store cannot be used at all
    /// (no account signed in, or the build is not entitled).
    virtual bool synchronize() = 0;
    /// The data value under `key`; absent when there is none or the value is
    /// not data.
    [[nodiscard]] virtual std::optional<Bytes> data(std::string_view key) const = 0;
    /// Stores `value` under `key`. Failures and quota violations are not
    /// reported.
    virtual void setData(std::string_view key, Bytes value) = 0;
};

}  // namespace norvane::Platform
