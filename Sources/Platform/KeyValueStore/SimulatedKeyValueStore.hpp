#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "Platform/KeyValueStore/KeyValueStore.hpp"
#include "Platform/Notifications/NotificationCenter.hpp"

namespace norvane::Platform {

/// An in-memory cloud store for tests: an availability switch, the data-size
/// limits, counters of every set and synchronize, values of other types than
/// data, and changes "from another device" that post the external-change
/// notification.
class SimulatedKeyValueStore final : public KeyValueStore {
public:
    /// A value as the platform store may hold it: data, or text, which
    /// readers of data see as absent.
    using Value = std::variant<Bytes, std::string>;

    explicit SimulatedKeyValueStore(std::shared_ptr<NotificationCenter> center,
                                    KeyValueStoreLimits limits = {});

    bool synchronize() override;
    [[nodiscard]] std::optional<Bytes> data(std::string_view key) const override;
    void setData(std::string_view key, Bytes value) override;

    /// While unavailable, `synchronize` answers false; values stay readable
    /// and writable locally, as on the platform.
    void setAvailable(bool available);
    [[nodiscard]] bool isAvailable() const;

    /// Another device stores `value` under `key` (absent removes it); posts
    /// the external-change notification once the value is in place. Limits do
    /// not apply: the other device's store already took it.
    void simulateExternalChange(std::string_view key, std::optional<Value> value);
    /// Posts the external-change notification without changing anything.
    void postExternalChange();

    /// The value under `key` of whatever type, without counting a read.
    [[nodiscard]] std::optional<Value> value(std::string_view key) const;
    [[nodiscard]] std::size_t keyCount() const;
    /// Keys plus values, in bytes.
    [[nodiscard]] std::size_t totalBytes() const;

    /// Every `setData` call, refused ones included.
    [[nodiscard]] std::size_t setCount() const;
    /// `setData` calls dropped for breaking a limit.
    [[nodiscard]] std::size_t refusedSetCount() const;
    [[nodiscard]] std::size_t synchronizeCount() const;

private:
    [[nodiscard]] std::size_t totalBytesLocked() const;

    std::shared_ptr<NotificationCenter> center_;
    const KeyValueStoreLimits limits_;
    mutable std::mutex mutex_;
    std::map<std::string, Value, std::less<>> values_;
    bool available_ = true;
    std::size_t setCount_ = 0;
    std::size_t refusedSetCount_ = 0;
    std::size_t synchronizeCount_ = 0;
};

}  // namespace norvane::Platform
