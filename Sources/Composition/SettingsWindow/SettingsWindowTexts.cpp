/*
 * Turns the results of settings actions, the sync state and backup records into localizable lines.
 * Where a line carries a value, the format string stays fixed as the key and the value travels as
 * an argument, so the lookup does not depend on the value.
 */
#include "Composition/SettingsWindow/SettingsWindowTexts.hpp"

#include <cstdint>
#include <string>

namespace norvane::Composition {

using CoreTypes::LocalizableText;

LocalizableText SettingsOutcomeText::exportSaved(const std::filesystem::path& bundle) {
    // Shows only the last path component: /tmp/Support.zip is reported as Support.zip, and a path
    // ending in a slash gives an empty name.
    return {"Support bundle saved to %@.", {bundle.filename().string()}};
}

LocalizableText SettingsOutcomeText::exportFailed(const CoreTypes::DiagnosticsError& error) {
    return {"The support bundle could not be written: %@", {error.description()}};
}

LocalizableText SettingsOutcomeText::backedUp() {
    return LocalizableText("Backed up.");
}

LocalizableText SettingsOutcomeText::restored() {
    return LocalizableText("Restored. Your previous configuration was backed up first.");
}

LocalizableText SettingsOutcomeText::failed(const CoreTypes::PersistenceError& error) {
    return {"That did not work: %@", {error.description()}};
}

LocalizableText SettingsOutcomeText::listFailed(const CoreTypes::PersistenceError& error) {
    return {"The backups could not be listed: %@", {error.description()}};
}

SettingsDateTexts::SettingsDateTexts(CoreTypes::TimeLocale locale,
                                     std::optional<int> utcOffsetSeconds)
    : timeOfDay_(CoreTypes::TimeStyle::hoursAndMinutes, locale, utcOffsetSeconds),
      dateAndTime_(CoreTypes::TimeStyle::hoursAndMinutes, locale, utcOffsetSeconds,
                   CoreTypes::DateStyle::abbreviated) {}

SyncStatusLine SettingsDateTexts::syncStatus(
    const std::optional<Persistence::CloudSyncAvailability>& availability,
    const std::optional<CoreTypes::Date>& lastSyncedAt) const {
    // Availability without a reason counts the same as no availability at all: both fall through
    // to the sync time. A reason wins even when a last sync is known.
    if (availability) {
        if (const auto* reason = availability->reason()) {
            return {LocalizableText("iCloud is unavailable: %@", {*reason}), true};
        }
    }
    if (lastSyncedAt) {
        return {LocalizableText("Last synced %@", {timeOfDay_.string(*lastSyncedAt)}), false};
    }
    return {LocalizableText("Not synced yet"), false};
}

LocalizableText SettingsDateTexts::backupRow(const Persistence::ConfigBackup& backup) const {
    // The %lld placeholder takes a 64-bit integer, hence the cast of the count.
    return {"%@ \u00B7 %lld groups",
            {dateAndTime_.string(backup.takenAt), static_cast<std::int64_t>(backup.groupCount)}};
}

}  // namespace norvane::Composition
