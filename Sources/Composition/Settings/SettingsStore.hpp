#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "Composition/Settings/SettingsChange.hpp"
#include "Composition/Settings/SettingsSnapshot.hpp"
#include "CoreTypes/Errors/PersistenceError.hpp"
#include "CoreTypes/Model/AppSettings.hpp"
#include "CoreTypes/Protocols/ConfigStoring.hpp"
#include "CoreTypes/Support/Observable.hpp"

namespace norvane::Composition {

/// Why the settings could not be saved.
struct SettingsFailure {
    /// The error's text form, e.g. `writeFailed(reason: "disk full")`.
    std::string reason;

    explicit SettingsFailure(std::string reason) : reason(std::move(reason)) {}
    explicit SettingsFailure(const CoreTypes::PersistenceError& error)
        : reason(error.description()) {}

    bool operator==(const SettingsFailure&) const = default;
};

/// The one owner of the user's settings in the app. It reads them from the
/// configuration file, writes each change back into it, publishes every
/// value it takes to the snapshot the engine reads, and hands each saved
/// change to the effects. A change that cannot be saved leaves the settings
/// as they were and is kept as `failure`.
///
/// Main thread only. Observers of the three observable values are told only
/// of real changes.
class SettingsStore {
public:
    /// Called when an operation has finished, on the main thread.
    using Done = std::function<void()>;
    /// Carries out a saved change; calls `done` on the main thread when it
    /// has finished.
    using Effects = std::function<void(const SettingsChange& change, Done done)>;

    /// Resets the snapshot to the default settings. Without effects a saved
    /// change has none.
    SettingsStore(std::shared_ptr<CoreTypes::ConfigStoring> store,
                  std::shared_ptr<SettingsSnapshot> snapshot, Effects effects = {});
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    void setEffects(Effects effects);

    [[nodiscard]] const CoreTypes::AppSettings& settings() const { return settings_.get(); }
    [[nodiscard]] const std::optional<SettingsFailure>& failure() const { return failure_.get(); }
    /// Whether the last successful read found no configuration at all.
    [[nodiscard]] bool isFirstLaunch() const { return isFirstLaunch_.get(); }
    /// The last read failed, so the settings are the defaults standing in for
    /// the user's, not the user's own, until the next commit reads the file
    /// again. Not observable.
    [[nodiscard]] bool didFailToRead() const { return didFailToRead_; }

    [[nodiscard]] CoreTypes::Connection observeSettings(
        std::function<void(const CoreTypes::AppSettings&)> observer);
    [[nodiscard]] CoreTypes::Connection observeFailure(
        std::function<void(const std::optional<SettingsFailure>&)> observer);
    [[nodiscard]] CoreTypes::Connection observeIsFirstLaunch(
        std::function<void(const bool&)> observer);

    /// Reads the settings from the configuration store. When they cannot be
    /// read, logs why and falls back to the defaults; `failure` and
    /// `isFirstLaunch` then stay as they were.
    void reload();

    /// A change made to a copy of the settings.
    using Change = std::function<void(CoreTypes::AppSettings&)>;

    /// Commits the settings with `field` set to `value`:
    /// `set(&AppSettings::launchAtLogin, true, done)`.
    template <class T>
    void set(T CoreTypes::AppSettings::*field, std::type_identity_t<T> value, Done done = {}) {
        commit([field, value = std::move(value)](
                   CoreTypes::AppSettings& settings) { settings.*field = value; },
               std::move(done));
    }

    /// Commits the settings as `change` leaves a copy of them.
    void update(const Change& change, Done done = {});

    /// Writes the present settings into the configuration file without
    /// running effects; afterwards it is no longer a first launch.
    void persistCurrentSettings();

    void dismissFailure();

private:
    /// Applies `change` to a copy of the settings. An equal value does
    /// nothing. Otherwise saves, takes the value, clears `failure` and runs
    /// the effects; a failed save only records `failure`. After a failed read
    /// the change goes to the settings in the file instead (see
    /// `commitOverFile`).
    void commit(const Change& change, Done done);
    /// Applies `change` to the settings the file holds now and takes the
    /// result: the defaults in memory must never be written over the user's
    /// own settings once the file can be read again.
    void commitOverFile(const Change& change, Done done);
    /// Takes `change.newValue` and runs the effects.
    void take(SettingsChange change, Done done);
    /// Writes `settings` into the stored configuration in one update, keeping
    /// the rest as stored; on failure logs and records `failure` and returns
    /// false.
    bool save(const CoreTypes::AppSettings& settings,
              CoreTypes::ConfigWrite write = CoreTypes::ConfigWrite::whenChanged);
    /// The same for any change of the settings part of the stored
    /// configuration.
    bool save(const CoreTypes::ConfigChange& change,
              CoreTypes::ConfigWrite write = CoreTypes::ConfigWrite::whenChanged);

    std::shared_ptr<CoreTypes::ConfigStoring> store_;
    std::shared_ptr<SettingsSnapshot> snapshot_;
    Effects effects_;
    CoreTypes::Property<CoreTypes::AppSettings> settings_{CoreTypes::AppSettings::defaults()};
    CoreTypes::Property<std::optional<SettingsFailure>> failure_;
    CoreTypes::Property<bool> isFirstLaunch_{false};
    bool didFailToRead_ = false;
};

}  // namespace norvane::Composition
