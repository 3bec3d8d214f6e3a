#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Automation/Hotkeys/HotkeyRecorderModel.hpp"
#include "Composition/CloudSync/CloudSyncCoordinator.hpp"
#include "Composition/Settings/SettingsStore.hpp"
#include "Composition/SettingsWindow/SettingsWindowTexts.hpp"
#include "Composition/Status/AppStatus.hpp"
#include "Composition/Status/SettingsProblems.hpp"
#include "CoreTypes/Date.hpp"
#include "CoreTypes/Model/AppSettings.hpp"
#include "CoreTypes/Protocols/ConfigStoring.hpp"
#include "CoreTypes/Protocols/DiagnosticsExporting.hpp"
#include "CoreTypes/Protocols/UpdateProviding.hpp"
#include "CoreTypes/Support/Executor.hpp"
#include "CoreTypes/Support/MainQueue.hpp"
#include "CoreTypes/Support/Observable.hpp"
#include "CoreTypes/Text/LocalizableText.hpp"
#include "CoreTypes/Text/TimeText.hpp"
#include "Persistence/ConfigBackupStore.hpp"

namespace norvane::Composition {

enum class SettingsTab : std::uint8_t { general, advanced };

/// The state and the behaviour behind the settings window: the settings
/// through their store, the problem list, the library's sharing and backups,
/// the support bundle and the update check. The window reads it when drawn
/// and calls it from its controls.
///
/// Main thread only. Make it with `make`; work it hands off holds it weakly.
class SettingsWindowModel : public std::enable_shared_from_this<SettingsWindowModel> {
public:
    /// Asks the user for the folder a support bundle goes into; none when
    /// the user cancels. Main thread.
    using ChooseDirectory = std::function<std::optional<std::filesystem::path>()>;
    /// Runs blocking work off the main thread.
    using Executor = std::function<void(std::function<void()>)>;

    /// A control's two-way link to one value.
    template <class T>
    struct Binding {
        std::function<T()> get;
        std::function<void(T)> set;
    };

    struct Services {
        std::shared_ptr<SettingsStore> settings;
        std::shared_ptr<AppStatus> status;
        std::shared_ptr<CoreTypes::DiagnosticsExporting> diagnostics;
        std::shared_ptr<CoreTypes::UpdateProviding> updates;
        /// The app's version as shown; none in a build without one.
        std::optional<std::string> version;
        /// Without one there is no backup list and backing up does nothing.
        std::optional<Persistence::ConfigBackupStore> backups;
        /// None until cloud sync has started (`attach`).
        std::shared_ptr<CloudSyncCoordinator> sync;
        std::shared_ptr<CoreTypes::ConfigStoring> configStore;
        ChooseDirectory chooseDirectory;
    };

    struct Environment {
        std::shared_ptr<CoreTypes::MainQueue> mainQueue;
        /// Where the support bundle is written.
        Executor executor;
        std::shared_ptr<const CoreTypes::WallClock> wallClock;
        CoreTypes::TimeLocale locale = CoreTypes::TimeLocale::enUS();
        /// Fixes the time zone of the dates shown; the local one when none.
        std::optional<int> utcOffsetSeconds{};
    };

    static std::shared_ptr<SettingsWindowModel> make(Services services, Environment environment);
    SettingsWindowModel(const SettingsWindowModel&) = delete;
    SettingsWindowModel& operator=(const SettingsWindowModel&) = delete;

    /// A support bundle is being written.
    CoreTypes::Property<bool> isExporting{false};
    CoreTypes::Property<std::optional<CoreTypes::LocalizableText>> exportOutcome;
    /// The result of the latest backup or restore.
    CoreTypes::Property<std::optional<CoreTypes::LocalizableText>> backupOutcome;
    /// The backups as last listed, newest first; none until the first
    /// listing is in (`refreshBackups`). Empty without a backup store.
    CoreTypes::Property<std::optional<std::vector<Persistence::ConfigBackup>>> listedBackups;
    /// Why the last listing found no backups although the folder is there
    /// (it could not be read); `listedBackups` is empty then. None once a
    /// listing reads the folder.
    CoreTypes::Property<std::optional<CoreTypes::LocalizableText>> backupListFailure;
    /// The tab shown; kept while the window is closed.
    CoreTypes::Property<SettingsTab> selectedTab{SettingsTab::general};

    /// `observer` is told whenever something the window shows may have
    /// changed: the six values above, the settings, the settings' failure,
    /// the status model and, once attached, the coordinator's availability
    /// and last pass; also after every settings write, backup and restore,
    /// even when they ended as the one before.
    [[nodiscard]] CoreTypes::Connection observe(std::function<void()> observer);

    /// Reads the Boolean setting `field`; writing stores it later, from a
    /// main-thread task, so the write returns before anything is saved.
    [[nodiscard]] Binding<bool> binding(bool CoreTypes::AppSettings::*field);
    /// The sleep shortcut, written the same way; none removes it.
    [[nodiscard]] Automation::HotkeyBinding sleepDisplaysHotkeyBinding();
    /// On exactly while the login-window consent is `wanted`; writing on
    /// stores `wanted`, off `declined`.
    [[nodiscard]] Binding<bool> loginWindowServiceBinding();

    [[nodiscard]] const std::optional<std::string>& version() const { return s_.version; }
    [[nodiscard]] bool canCheckForUpdates() const;
    void checkForUpdates();

    [[nodiscard]] std::vector<SettingsProblemItem> problems() const;

    [[nodiscard]] bool isSharingLibrary() const;
    /// None until a coordinator is attached.
    [[nodiscard]] std::optional<Persistence::CloudSyncAvailability> cloudAvailability() const;
    /// When the coordinator's latest successful pass ended; none without one.
    [[nodiscard]] std::optional<CoreTypes::Date> lastSyncedAt() const;
    [[nodiscard]] SyncStatusLine syncStatus() const;
    /// One pass of the attached coordinator; nothing without one.
    void syncNow();
    void attach(std::shared_ptr<CloudSyncCoordinator> sync);
    [[nodiscard]] const std::shared_ptr<CloudSyncCoordinator>& sync() const { return s_.sync; }

    /// `listedBackups`, empty while none are listed yet, without a backup
    /// store or a readable folder.
    [[nodiscard]] std::vector<Persistence::ConfigBackup> backupList() const;
    [[nodiscard]] CoreTypes::LocalizableText backupRow(
        const Persistence::ConfigBackup& backup) const;
    /// Lists the backups again off the main thread; `listedBackups` changes
    /// once the listing is in. Files listed before and unchanged since are
    /// not read again. Asked while a listing runs, one more follows it.
    void refreshBackups();

    /// Asks for a folder and writes a support bundle into it off the main
    /// thread. Does nothing while an export runs or when no folder is chosen.
    void exportSupportBundle();
    /// Takes a dated backup of the configuration as stored, off the main
    /// thread; `backupOutcome` says how it went, then the backups are listed
    /// again. Where the current file is there but cannot be read, takes
    /// none and says why. Backups and restores run one after another, in the
    /// order asked.
    void backUpNow();
    /// Puts the library of `backup` in place, after backing up the present
    /// configuration, off the main thread as `backUpNow` does. The settings
    /// and the active group stay as they are, and the groups it changes are
    /// dated now, so that the next cloud-sync pass keeps the restore and
    /// carries it to the other Macs.
    void restore(const Persistence::ConfigBackup& backup);

private:
    SettingsWindowModel(Services services, Environment environment);
    void follow();

    /// Sets `field` from a main-thread task; tells the observers once the
    /// store has finished, whether the save worked or not.
    template <class T>
    void setLater(T CoreTypes::AppSettings::*field, T value);
    void startExport(const std::filesystem::path& folder);
    /// Runs `work` (a backup or a restore, which words its own outcome) on
    /// the backups' lane, then shows its outcome and lists the backups again.
    /// `what` names the work in the log line of a failure.
    void runBackupWork(const char* what, std::function<CoreTypes::LocalizableText()> work);
    void applyListing(std::vector<Persistence::ConfigBackup> listed,
                      std::optional<CoreTypes::LocalizableText> failure);
    void setBackupOutcome(CoreTypes::LocalizableText text);
    void notify() const { changed_.emit(); }

    Services s_;
    Environment e_;
    /// Backups and restores, one at a time, off the main thread.
    CoreTypes::Executor backupLane_;
    /// A listing is off the main thread; another is wanted after it.
    bool listing_ = false;
    bool listAgain_ = false;
    /// A listing's result is being shown: asking for another then would only
    /// read what was just read.
    bool applyingListing_ = false;
    SettingsDateTexts dates_;
    CoreTypes::Signal<> changed_;
    CoreTypes::Connection syncAvailability_;
    CoreTypes::Connection syncLastSyncedAt_;
    // Last, so they go first: their observers call into this object.
    std::vector<CoreTypes::Connection> followed_;
};

}  // namespace norvane::Composition
