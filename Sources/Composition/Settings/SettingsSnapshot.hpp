#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "CoreTypes/Model/AppSettings.hpp"

namespace norvane::Composition {

/// The settings as the engine reads them from its own threads: one value
/// behind one lock, held only while the value is copied in or out. The
/// settings store writes every value it takes into it.
class SettingsSnapshot {
public:
    /// Reads the value; callable from any thread.
    using Read = std::function<CoreTypes::AppSettings()>;

    explicit SettingsSnapshot(CoreTypes::AppSettings initial = CoreTypes::AppSettings::defaults());
    SettingsSnapshot(const SettingsSnapshot&) = delete;
    SettingsSnapshot& operator=(const SettingsSnapshot&) = delete;

    /// A reader that keeps the stored value alive by itself, so it may
    /// outlive this object; the engine's settings source.
    [[nodiscard]] Read read() const;
    [[nodiscard]] CoreTypes::AppSettings current() const;
    void set(const CoreTypes::AppSettings& settings);

private:
    struct Storage {
        std::mutex mutex;
        CoreTypes::AppSettings value;
    };
    /// The value and its lock in one allocation, shared with every reader.
    std::shared_ptr<Storage> storage_;
};

}  // namespace norvane::Composition
