#pragma once

// The lines the settings window shows for its model, with the English text as
// each key of the app's table. Plain values: the views only draw them.

#include <filesystem>
#include <optional>

#include "CoreTypes/Date.hpp"
#include "CoreTypes/Errors/DiagnosticsError.hpp"
#include "CoreTypes/Errors/PersistenceError.hpp"
#include "CoreTypes/Text/LocalizableText.hpp"
#include "CoreTypes/Text/TimeText.hpp"
#include "Persistence/Cloud/UbiquitousStore.hpp"
#include "Persistence/ConfigBackupStore.hpp"

namespace norvane::Composition {

/// The outcome lines of an export, a backup and a restore.
struct SettingsOutcomeText {
    SettingsOutcomeText() = delete;

    /// "Support bundle saved to <file name>."
    static CoreTypes::LocalizableText exportSaved(const std::filesystem::path& bundle);
    /// "The support bundle could not be written: <error's text form>"
    static CoreTypes::LocalizableText exportFailed(const CoreTypes::DiagnosticsError& error);
    /// "Backed up."
    static CoreTypes::LocalizableText backedUp();
    /// "Restored. Your previous configuration was backed up first."
    static CoreTypes::LocalizableText restored();
    /// "That did not work: <error's text form>"
    static CoreTypes::LocalizableText failed(const CoreTypes::PersistenceError& error);
    /// "The backups could not be listed: <error's text form>"
    static CoreTypes::LocalizableText listFailed(const CoreTypes::PersistenceError& error);
};

/// The status of the library's sharing, as one line.
struct SyncStatusLine {
    CoreTypes::LocalizableText text;
    /// Drawn with the warning symbol: the cloud store cannot be used.
    bool isWarning = false;

    bool operator==(const SyncStatusLine&) const = default;
};

/// The window's texts that carry a date, in one locale and time zone.
class SettingsDateTexts {
public:
    /// The local time zone unless `utcOffsetSeconds` fixes one.
    explicit SettingsDateTexts(CoreTypes::TimeLocale locale = CoreTypes::TimeLocale::enUS(),
                               std::optional<int> utcOffsetSeconds = std::nullopt);

    /// "iCloud is unavailable: <reason>" as a warning; else "Last synced
    /// <time of day>", or "Not synced yet" before the first successful pass.
    [[nodiscard]] SyncStatusLine syncStatus(
        const std::optional<Persistence::CloudSyncAvailability>& availability,
        const std::optional<CoreTypes::Date>& lastSyncedAt) const;
    /// "<abbreviated date and time> · <count> groups".
    [[nodiscard]] CoreTypes::LocalizableText backupRow(
        const Persistence::ConfigBackup& backup) const;

private:
    CoreTypes::TimeFormatter timeOfDay_;
    CoreTypes::TimeFormatter dateAndTime_;
};

}  // namespace norvane::Composition
