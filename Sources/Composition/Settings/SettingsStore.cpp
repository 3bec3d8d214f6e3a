/*
 * Takes a change along one path: made on a copy, saved through the configuration store, and only
 * then put into the observable settings and the snapshot and handed to the effects. After a failed
 * read, commits edit the settings inside the stored configuration instead of the defaults in
 * memory, until one is saved or a reload succeeds. Both ways meet in `take`. The caller's `done`
 * is called directly when the save fails or nothing changed, and otherwise passes to the effects.
 */
#include "Composition/Settings/SettingsStore.hpp"

#include "CoreTypes/Logging/Log.hpp"

namespace norvane::Composition {

using CoreTypes::AppSettings;
using CoreTypes::Connection;
using CoreTypes::Log;
using CoreTypes::PersistenceError;

SettingsStore::SettingsStore(std::shared_ptr<CoreTypes::ConfigStoring> store,
                             std::shared_ptr<SettingsSnapshot> snapshot, Effects effects)
    : store_(std::move(store)), snapshot_(std::move(snapshot)) {
    setEffects(std::move(effects));
    snapshot_->set(AppSettings::defaults());
}

void SettingsStore::setEffects(Effects effects) {
    if (!effects) {
        // `done` still has to be called, or a caller waiting for the commit would never hear back.
        effects = [](const SettingsChange&, const Done& done) { done(); };
    }
    effects_ = std::move(effects);
}

Connection SettingsStore::observeSettings(std::function<void(const AppSettings&)> observer) {
    return settings_.observe(std::move(observer));
}

Connection SettingsStore::observeFailure(
    std::function<void(const std::optional<SettingsFailure>&)> observer) {
    return failure_.observe(std::move(observer));
}

Connection SettingsStore::observeIsFirstLaunch(std::function<void(const bool&)> observer) {
    return isFirstLaunch_.observe(std::move(observer));
}

void SettingsStore::reload() {
    try {
        const auto outcome = store_->load();
        didFailToRead_ = false;
        isFirstLaunch_.set(outcome.isFirstLaunch);
        settings_.set(outcome.config.settings);
        snapshot_->set(outcome.config.settings);
    } catch (const PersistenceError& e) {
        Log::app().error("settings could not be read: %{public}s", e.description().c_str());
        // Set before the settings, so that an observer told of the defaults can already see from
        // `didFailToRead` that they stand in.
        didFailToRead_ = true;
        settings_.set(AppSettings::defaults());
        snapshot_->set(AppSettings::defaults());
    }
}

void SettingsStore::update(const Change& change, Done done) {
    commit(change, std::move(done));
}

void SettingsStore::commit(const Change& change, Done done) {
    if (!done) {
        done = [] {};
    }
    if (didFailToRead_) {
        commitOverFile(change, std::move(done));
        return;
    }
    AppSettings next = settings();
    change(next);
    SettingsChange settingsChange{settings(), std::move(next)};
    // An equal value skips the save and leaves an earlier `failure` in place: setting a field that
    // is true to true ends here.
    if (settingsChange.isEmpty() || !save(settingsChange.newValue)) {
        done();
        return;
    }
    take(std::move(settingsChange), std::move(done));
}

void SettingsStore::commitOverFile(const Change& change, Done done) {
    AppSettings result;
    // `change` runs on the configuration the store hands in, so `result` is the stored settings
    // plus this one change.
    const bool saved = save([&](CoreTypes::Config& config) {
        change(config.settings);
        result = config.settings;
    });
    if (!saved) {
        done();
        return;
    }
    didFailToRead_ = false;
    // The effects compare with what they last carried out: the settings held
    // in memory.
    take(SettingsChange{settings(), std::move(result)}, std::move(done));
}

void SettingsStore::take(SettingsChange change, Done done) {
    // All of this before the effects, which rely on the snapshot being new:
    // the kill switch reads the settings from it.
    settings_.set(change.newValue);
    snapshot_->set(change.newValue);
    failure_.set(std::nullopt);
    // Empty only after a failed read: when the changed settings from the file equal the defaults
    // in memory, they are taken without effects.
    if (change.isEmpty()) {
        done();
        return;
    }
    // The reference is good only during this call; effects that go on later need their own copy.
    effects_(change, std::move(done));
}

void SettingsStore::persistCurrentSettings() {
    // Written even when the file already holds them: afterwards it exists.
    if (save(settings(), CoreTypes::ConfigWrite::always)) {
        isFirstLaunch_.set(false);
        failure_.set(std::nullopt);
    }
}

void SettingsStore::dismissFailure() {
    failure_.set(std::nullopt);
}

bool SettingsStore::save(const AppSettings& settings, CoreTypes::ConfigWrite write) {
    return save([&settings](CoreTypes::Config& config) { config.settings = settings; }, write);
}

bool SettingsStore::save(const CoreTypes::ConfigChange& change, CoreTypes::ConfigWrite write) {
    try {
        // Everything else stays as stored now, so what other parts of the app
        // saved meanwhile survives.
        store_->update(change, write);
        return true;
    } catch (const PersistenceError& e) {
        Log::app().error("settings could not be saved: %{public}s", e.description().c_str());
        // Recorded here, so callers need only the false; other exceptions pass through.
        failure_.set(SettingsFailure(e));
        return false;
    }
}

}  // namespace norvane::Composition
