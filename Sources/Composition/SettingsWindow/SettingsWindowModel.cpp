#include "Composition/SettingsWindow/SettingsWindowModel.hpp"

#include <exception>
#include <unordered_map>
#include <utility>

#include "CoreTypes/Logging/Log.hpp"
#include "CoreTypes/Model/DisplayGroup.hpp"
#include "CoreTypes/Support/SerialLane.hpp"

namespace norvane::Composition {

using CoreTypes::AppSettings;
using CoreTypes::Config;
using CoreTypes::Date;
using CoreTypes::DiagnosticsError;
using CoreTypes::DisplayGroup;
using CoreTypes::LocalizableText;
using CoreTypes::LoginWindowServiceConsent;
using CoreTypes::PersistenceError;

namespace {

/// `present` with the group library of `backup`. Groups the restore changes
/// or brings back are dated after the copy or the deletion they replace, and
/// groups it removes get a tombstone dated after the copy it removes: a
/// cloud-sync merge keeps the later copy of each group, so the backup's older
/// dates would lose to the very copies the user meant to replace. Everything
/// else (settings, active group) stays as it is now.
Config withLibraryOf(Config present, const Config& backup, Date now) {
    std::unordered_map<CoreTypes::Uuid, const DisplayGroup*> current;
    for (const auto& group : present.groups) {
        current.emplace(group.id, &group);
    }
    std::vector<DisplayGroup> groups = backup.groups;
    for (auto& group : groups) {
        const auto it = current.find(group.id);
        if (it != current.end() && *it->second != group) {
            group.modifiedAt = DisplayGroup::stampAfter(it->second->modifiedAt, now);
        } else if (it == current.end()) {
            // A group brought back outlives its deletion only when dated
            // after it.
            const auto tombstone = present.deletedGroups.find(group.id);
            group.modifiedAt = tombstone == present.deletedGroups.end()
                                   ? DisplayGroup::stamp(now)
                                   : DisplayGroup::stampAfter(tombstone->second, now);
        }
        current.erase(group.id);
    }
    for (const auto& [id, group] : current) {
        present.deletedGroups[id] = CoreTypes::tombstoneDate(present, id, now);
    }
    present.groups = std::move(groups);
    return present;
}

/// The outcome line of one export; never throws, since a throw that leaves a
/// task of the pool ends the app.
LocalizableText exportOutcomeOf(CoreTypes::DiagnosticsExporting& diagnostics,
                                const std::filesystem::path& folder) {
    try {
        return SettingsOutcomeText::exportSaved(diagnostics.exportBundle(folder));
    } catch (const DiagnosticsError& error) {
        return SettingsOutcomeText::exportFailed(error);
    } catch (const std::exception& error) {
        return SettingsOutcomeText::exportFailed(DiagnosticsError::exportFailed(error.what()));
    } catch (...) {
        return SettingsOutcomeText::exportFailed(DiagnosticsError::exportFailed("unknown error"));
    }
}

/// The outcome line of one backup or restore; never throws, for the same
/// reason. A failure is logged too, so that a support bundle carries it.
LocalizableText backupOutcomeOf(const char* what, const std::function<LocalizableText()>& work) {
    const auto failed = [what](const PersistenceError& error) {
        CoreTypes::Log::app().error("%{public}s failed: %{public}s", what,
                                    error.description().c_str());
        return SettingsOutcomeText::failed(error);
    };
    try {
        return work();
    } catch (const PersistenceError& error) {
        return failed(error);
    } catch (const std::exception& error) {
        return failed(PersistenceError::writeFailed(error.what()));
    } catch (...) {
        return failed(PersistenceError::writeFailed("unknown error"));
    }
}

}  // namespace

std::shared_ptr<SettingsWindowModel> SettingsWindowModel::make(Services services,
                                                               Environment environment) {
    std::shared_ptr<SettingsWindowModel> model(
        new SettingsWindowModel(std::move(services), std::move(environment)));
    model->follow();
    return model;
}

SettingsWindowModel::SettingsWindowModel(Services services, Environment environment)
    : s_(std::move(services)),
      e_(std::move(environment)),
      backupLane_(CoreTypes::serialLane(e_.executor)),
      dates_(e_.locale, e_.utcOffsetSeconds) {}

void SettingsWindowModel::follow() {
    const auto tell = [this](const auto&) { notify(); };
    followed_.push_back(isExporting.observe(tell));
    followed_.push_back(exportOutcome.observe(tell));
    followed_.push_back(backupOutcome.observe(tell));
    followed_.push_back(listedBackups.observe(tell));
    followed_.push_back(backupListFailure.observe(tell));
    followed_.push_back(selectedTab.observe(tell));
    followed_.push_back(s_.settings->observeSettings(tell));
    followed_.push_back(s_.settings->observeFailure(tell));
    followed_.push_back(s_.status->effectProblems.observe(tell));
    followed_.push_back(s_.status->hotkeyConflicts.observe(tell));
    followed_.push_back(s_.status->isCLIAvailable.observe(tell));
    followed_.push_back(s_.status->virtualDisplayAvailability.observe(tell));
    if (auto sync = std::exchange(s_.sync, nullptr)) {
        attach(std::move(sync));
    }
}

CoreTypes::Connection SettingsWindowModel::observe(std::function<void()> observer) {
    return changed_.connect(std::move(observer));
}

// MARK: Settings

template <class T>
void SettingsWindowModel::setLater(T AppSettings::*field, T value) {
    e_.mainQueue->post([weak = weak_from_this(), field, value = std::move(value)] {
        const auto self = weak.lock();
        if (!self) {
            return;
        }
        // Also after a failure like the one before, which changes nothing
        // observable, so the control shows the stored value again.
        self->s_.settings->set(field, value, [weak] {
            if (const auto model = weak.lock()) {
                model->notify();
            }
        });
    });
}

SettingsWindowModel::Binding<bool> SettingsWindowModel::binding(bool AppSettings::*field) {
    return {[settings = s_.settings, field] { return settings->settings().*field; },
            [weak = weak_from_this(), field](bool value) {
                if (const auto self = weak.lock()) {
                    self->setLater(field, value);
                }
            }};
}

Automation::HotkeyBinding SettingsWindowModel::sleepDisplaysHotkeyBinding() {
    return {[settings = s_.settings] { return settings->settings().sleepDisplaysHotkey; },
            [weak = weak_from_this()](std::optional<CoreTypes::KeyCombo> combo) {
                if (const auto self = weak.lock()) {
                    self->setLater(&AppSettings::sleepDisplaysHotkey, std::move(combo));
                }
            }};
}

SettingsWindowModel::Binding<bool> SettingsWindowModel::loginWindowServiceBinding() {
    return {[settings = s_.settings] {
                return settings->settings().loginWindowService == LoginWindowServiceConsent::wanted;
            },
            [weak = weak_from_this()](bool on) {
                if (const auto self = weak.lock()) {
                    self->setLater(&AppSettings::loginWindowService,
                                   on ? LoginWindowServiceConsent::wanted
                                      : LoginWindowServiceConsent::declined);
                }
            }};
}

bool SettingsWindowModel::canCheckForUpdates() const {
    return s_.updates && s_.updates->canCheckForUpdates();
}

void SettingsWindowModel::checkForUpdates() {
    if (s_.updates) {
        s_.updates->checkForUpdates();
    }
}

std::vector<SettingsProblemItem> SettingsWindowModel::problems() const {
    return SettingsProblemList::items(*s_.status, s_.settings->failure());
}

// MARK: Cloud sync

bool SettingsWindowModel::isSharingLibrary() const {
    return s_.settings->settings().syncGroupsToICloud;
}

std::optional<Persistence::CloudSyncAvailability> SettingsWindowModel::cloudAvailability() const {
    return s_.sync ? std::optional(s_.sync->availability()) : std::nullopt;
}

std::optional<Date> SettingsWindowModel::lastSyncedAt() const {
    return s_.sync ? s_.sync->lastSyncedAt() : std::nullopt;
}

SyncStatusLine SettingsWindowModel::syncStatus() const {
    return dates_.syncStatus(cloudAvailability(), lastSyncedAt());
}

void SettingsWindowModel::syncNow() {
    if (s_.sync) {
        s_.sync->syncNowAskedByUser();
    }
}

void SettingsWindowModel::attach(std::shared_ptr<CloudSyncCoordinator> sync) {
    s_.sync = std::move(sync);
    syncAvailability_ = {};
    syncLastSyncedAt_ = {};
    if (s_.sync) {
        const auto tell = [this](const auto&) { notify(); };
        syncAvailability_ = s_.sync->observeAvailability(tell);
        syncLastSyncedAt_ = s_.sync->observeLastSyncedAt(tell);
    }
    notify();
}

// MARK: Backups

std::vector<Persistence::ConfigBackup> SettingsWindowModel::backupList() const {
    return listedBackups.get().value_or(std::vector<Persistence::ConfigBackup>{});
}

LocalizableText SettingsWindowModel::backupRow(const Persistence::ConfigBackup& backup) const {
    return dates_.backupRow(backup);
}

void SettingsWindowModel::refreshBackups() {
    if (!s_.backups) {
        listedBackups.set(std::vector<Persistence::ConfigBackup>{});
        return;
    }
    if (applyingListing_) {
        return;
    }
    if (listing_) {
        listAgain_ = true;
        return;
    }
    listing_ = true;
    e_.executor([backups = *s_.backups, queue = e_.mainQueue, weak = weak_from_this()] {
        std::vector<Persistence::ConfigBackup> listed;
        std::optional<LocalizableText> failure;
        // Never throws out of the task, which would end the app.
        try {
            listed = backups.list();
        } catch (const PersistenceError& error) {
            failure = SettingsOutcomeText::listFailed(error);
        } catch (const std::exception& error) {
            failure = SettingsOutcomeText::listFailed(PersistenceError::unreadable(error.what()));
        }
        queue->post([weak, listed = std::move(listed), failure = std::move(failure)]() mutable {
            if (const auto self = weak.lock()) {
                self->applyListing(std::move(listed), std::move(failure));
            }
        });
    });
}

void SettingsWindowModel::applyListing(std::vector<Persistence::ConfigBackup> listed,
                                       std::optional<LocalizableText> failure) {
    listing_ = false;
    applyingListing_ = true;
    backupListFailure.set(std::move(failure));
    listedBackups.set(std::move(listed));
    applyingListing_ = false;
    if (std::exchange(listAgain_, false)) {
        refreshBackups();
    }
}

void SettingsWindowModel::setBackupOutcome(LocalizableText text) {
    // A line like the last still means a new backup in the list.
    if (!backupOutcome.set(std::move(text))) {
        notify();
    }
}

void SettingsWindowModel::runBackupWork(const char* what, std::function<LocalizableText()> work) {
    backupLane_([what, work = std::move(work), queue = e_.mainQueue, weak = weak_from_this()] {
        auto outcome = backupOutcomeOf(what, work);
        queue->post([weak, outcome = std::move(outcome)] {
            if (const auto self = weak.lock()) {
                self->setBackupOutcome(outcome);
                self->refreshBackups();
            }
        });
    });
}

void SettingsWindowModel::backUpNow() {
    if (!s_.backups || !s_.configStore) {
        return;
    }
    runBackupWork("backing up", [backups = *s_.backups, store = s_.configStore] {
        // Read as a change reads it, under the store's lock and changing
        // nothing: a current file that is there but cannot be read fails it,
        // where a load would hand over the older configuration of the backup
        // copy in its place, and the backup would claim to hold the present.
        (void)store->update([&](const Config& present) { (void)backups.take(present); });
        return SettingsOutcomeText::backedUp();
    });
}

void SettingsWindowModel::restore(const Persistence::ConfigBackup& backup) {
    if (!s_.backups || !s_.configStore) {
        return;
    }
    runBackupWork("restoring a backup", [backups = *s_.backups, store = s_.configStore,
                                         clock = e_.wallClock, url = backup.url] {
        const Config restored = backups.read(url);
        const Date now = clock->now();
        // One write under the store's lock: what is backed up is exactly
        // what is replaced, and a failed backup leaves the file as it was.
        // A restore that is not saved takes nothing, and so pushes no older
        // backup out.
        Persistence::PendingConfigBackup backup(backups);
        (void)store->update([&](Config& present) {
            backup.take(present, /*onlyIfChanged=*/false);
            present = withLibraryOf(std::move(present), restored, now);
        });
        backup.keep();
        return SettingsOutcomeText::restored();
    });
}

// MARK: Support bundle

void SettingsWindowModel::exportSupportBundle() {
    if (isExporting.get() || !s_.chooseDirectory) {
        return;
    }
    auto folder = s_.chooseDirectory();
    if (!folder) {
        return;
    }
    e_.mainQueue->post([weak = weak_from_this(), folder = std::move(*folder)] {
        if (const auto self = weak.lock()) {
            self->startExport(folder);
        }
    });
}

void SettingsWindowModel::startExport(const std::filesystem::path& folder) {
    if (isExporting.get()) {
        return;
    }
    isExporting.set(true);
    exportOutcome.set(std::nullopt);
    e_.executor(
        [diagnostics = s_.diagnostics, folder, queue = e_.mainQueue, weak = weak_from_this()] {
            auto outcome = exportOutcomeOf(*diagnostics, folder);
            queue->post([weak, outcome = std::move(outcome)] {
                if (const auto self = weak.lock()) {
                    self->exportOutcome.set(outcome);
                    self->isExporting.set(false);
                }
            });
        });
}

}  // namespace norvane::Composition
