#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "CoreTypes/Date.hpp"
#include "CoreTypes/Model/Config.hpp"
#include "Persistence/FileOperations.hpp"

namespace norvane::Persistence {

/// One dated backup as listed.
struct ConfigBackup {
    /// The backup file; also its identity.
    std::filesystem::path url{};
    /// From the file name: whole seconds, UTC.
    CoreTypes::Date takenAt{};
    std::int64_t groupCount = 0;

    [[nodiscard]] const std::filesystem::path& id() const { return url; }
    bool operator==(const ConfigBackup&) const = default;
};

/// The rolling set of dated whole-configuration backups in a folder of their
/// own: "config-<yyyy-MM-dd'T'HHmmss'Z', UTC>.json", 20 kept: the one just
/// taken and the 19 newest of the others, by the time in their names. In
/// the configuration file's form, never migrated; restoring is the caller's
/// business.
///
/// A value whose copies share what they know of the folder: whether the
/// leftovers of takes cut short have been swept (once, at the latest before
/// the first thing any of them does) and the group counts of the files listed, so that
/// a file listed again unchanged is not read again. Safe to use from several
/// threads at once; no lock is held across a file operation.
class ConfigBackupStore {
public:
    static constexpr std::size_t generations = 20;
    /// The folder inside the support folder that the app keeps them in.
    static constexpr std::string_view folderName = "Backups";

    using Now = std::function<CoreTypes::Date()>;

    /// `now` names the backups; the system clock when left out.
    explicit ConfigBackupStore(std::filesystem::path directory, Now now = {},
                               std::shared_ptr<FileOperations> files = FileOperations::posix());

    [[nodiscard]] const std::filesystem::path& directory() const { return directory_; }

    /// Writes a new backup of `config`, prunes the others to the 19 newest and
    /// returns the file, which the prune never takes, however the others are
    /// dated. Never replaces an existing backup: when the name of this
    /// second is taken, the backup takes the next free second. Throws
    /// PersistenceError::writeFailed; nothing is half-written or pruned then.
    std::filesystem::path take(const CoreTypes::Config& config) const;
    /// The backups in the folder, newest first by the time in their names;
    /// none when there is no folder yet. Files whose name or contents do not
    /// read are left out. The groups are counted without building the
    /// configuration where the fast reader can tell, and a file listed before
    /// that is still the same (its identity) is not read again. Throws
    /// PersistenceError::unreadable when the folder is there but cannot be
    /// read or searched: that is no empty folder.
    [[nodiscard]] std::vector<ConfigBackup> list() const;
    /// The configuration a backup holds. Throws PersistenceError::unreadable.
    [[nodiscard]] CoreTypes::Config read(const std::filesystem::path& url) const;
    /// Deletes the folder with everything in it; failures are ignored.
    void removeAll() const;
    /// Removes the hidden files of takes that were cut short, never one that a
    /// take, perhaps another process's, is still writing; once for this store
    /// and its copies. The first take, listing or read sweeps first when this
    /// has not run; the app runs it at launch, off the main thread.
    void sweepLeftovers() const;

    /// "config-" + the UTC timestamp + ".json".
    static std::string fileName(CoreTypes::Date takenAt);
    /// The date in a backup's file name; nothing unless the name has exactly
    /// the form `fileName` writes.
    static std::optional<CoreTypes::Date> dateInFileName(std::string_view name);

    /// The name a take writes its backup under until the backup is whole:
    /// this prefix and a UUID.
    static constexpr std::string_view temporaryPrefix = ".config-backup.tmp-";

private:
    friend class PendingConfigBackup;
    struct Shared;

    /// The configuration file's bytes of `config`; throws as `take` does.
    static std::string encoded(const CoreTypes::Config& config);
    /// Writes `bytes`, a configuration of `groupCount` groups, as a new
    /// backup, pruning nothing.
    std::filesystem::path write(const std::string& bytes, std::size_t groupCount) const;
    /// `take` without the prune: the backup holding `config`, and whether it
    /// was written now. With `onlyIfChanged` (a backup the app takes by
    /// itself), none is written when the newest backup already holds these
    /// very bytes, so that a run of them (each cloud change while saves fail,
    /// say) cannot push the older backups out with copies of one
    /// configuration.
    std::pair<std::filesystem::path, bool> takeUnpruned(const CoreTypes::Config& config,
                                                        bool onlyIfChanged) const;
    /// Keeps `taken` and the newest others, 20 in all.
    void prune(const std::filesystem::path& taken) const;
    /// The group count of the backup file `name`: what was read of it before
    /// when it is unchanged, else read now. Nothing when its contents are no
    /// backup (remembered) or it cannot be read (tried again next time).
    /// `reading` is what one listing reuses from file to file.
    struct Reading;
    [[nodiscard]] std::optional<std::int64_t> groupCountOf(const std::string& name,
                                                           Reading& reading) const;
    void remember(const std::string& name, const std::optional<FileIdentity>& identity,
                  std::optional<std::int64_t> groupCount) const;

    std::filesystem::path directory_;
    Now now_;
    std::shared_ptr<FileOperations> files_;
    std::shared_ptr<Shared> shared_;
};

/// A backup of the configuration a change replaces, taken inside the
/// change, before it is saved: pruning waits for `keep`, which the caller
/// calls once the change is saved; without it (the save failed) the
/// backup is removed again when this goes. Used on one thread. A change that is not saved
/// thus takes nothing and pushes no older backup out. A change run again
/// (another program wrote the file meanwhile) backs up what it replaces
/// then, in place of the first.
class PendingConfigBackup {
public:
    explicit PendingConfigBackup(ConfigBackupStore store) : store_(std::move(store)) {}
    ~PendingConfigBackup();
    PendingConfigBackup(const PendingConfigBackup&) = delete;
    PendingConfigBackup& operator=(const PendingConfigBackup&) = delete;

    /// As `take`; with `onlyIfChanged`, none is written when the newest
    /// backup already holds these very bytes (a backup the app takes by
    /// itself). Throws as `take` does.
    void take(const CoreTypes::Config& config, bool onlyIfChanged);
    /// The change was saved: the backup stays, the others are pruned.
    void keep();
    /// Removes what `take` wrote: a change run again that backs up
    /// nothing this time.
    void withdraw();

private:
    ConfigBackupStore store_;
    /// The backup that holds what was taken, written now or the newest one;
    /// nothing before a take or once withdrawn.
    std::optional<std::filesystem::path> url_;
    /// Whether the take wrote it, rather than found these very bytes in
    /// the newest backup.
    bool written_ = false;
};

}  // namespace norvane::Persistence
