/*
 * Copies settings in and out of one shared, mutex-guarded storage, so callers work on copies of
 * their own.
 */
#include "Composition/Settings/SettingsSnapshot.hpp"

namespace norvane::Composition {

using CoreTypes::AppSettings;

namespace {

// A template, since `Storage` is private and cannot be named here.
template <class Storage>
AppSettings copyOut(Storage& storage) {
    std::lock_guard lock(storage.mutex);
    return storage.value;
}

}  // namespace

SettingsSnapshot::SettingsSnapshot(AppSettings initial) : storage_(std::make_shared<Storage>()) {
    storage_->value = std::move(initial);
}

SettingsSnapshot::Read SettingsSnapshot::read() const {
    // Shares the storage, so a later `set` shows in readers already handed out.
    return [storage = storage_] { return copyOut(*storage); };
}

AppSettings SettingsSnapshot::current() const {
    return copyOut(*storage_);
}

void SettingsSnapshot::set(const AppSettings& settings) {
    std::lock_guard lock(storage_->mutex);
    storage_->value = settings;
}

}  // namespace norvane::Composition
