#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "CoreTypes/Errors/PersistenceError.hpp"
#include "CoreTypes/Model/Config.hpp"
#include "CoreTypes/Protocols/ConfigStoring.hpp"
#include "Persistence/AtomicFileWriter.hpp"
#include "Persistence/FileOperations.hpp"
#include "Persistence/SchemaMigration.hpp"

namespace norvane::Persistence {

/// The configuration on disk: "config.json" and, as it was before the last
/// save, "config.json.bak", both in one folder. Loads migrate older schema
/// versions and fall back to the backup, then to the empty configuration,
/// saying so in a recovery note. Nothing is cached: every load reads the
/// disk, every save writes it.
///
/// A save never destroys what a load could not use: it refuses to replace a
/// current file of a newer schema version, and before the save would replace
/// or push out a file that is unusable (or, in the backup slot, of a newer
/// version) it keeps that file aside under a name that says what it is, e.g.
/// "config.json.unusable-2026-12-13T083456Z" (the file's modification time).
///
/// Nor does a save or an update replace a file that exists but cannot be
/// read (no permission, an I/O error, a symbolic link whose target is away,
/// as when the volume it points into is not mounted yet), current or backup:
/// what the current one holds may be the latest configuration, and a change
/// made to the backup in its place would lose it. Such a save fails, naming
/// the file and why, and writes nothing, until the file can be read again.
/// A load still recovers from the backup. A folder that cannot be searched,
/// or that is or lies behind a link whose target is away, is not an empty
/// one: loads and saves fail, naming it and why.
///
/// Only a current file that holds a state goes to the backup slot: one that
/// no load could use (not JSON, too large, no regular file) is kept aside as
/// above, and the backup keeps the state it holds.
///
/// No name the store rotates or keeps aside is ever left a symbolic link: a
/// current file that is a link goes to the backup slot (or aside) as the
/// file it leads to, so that the backup holds a state, not whatever the link
/// leads to later. A hard link names it where the kernel allows one; where
/// it refuses (another file system, one without hard links such as exFAT,
/// a file the kernel protects from this user), a copy does, so that no save
/// ever depends on a link. A link found in the backup slot is replaced,
/// whatever became of its target, which is not touched. The current name's
/// link is replaced by the new file at the first save, as any file there is.
///
/// An update's save never replaces a file that the update did not load: when
/// someone else (an editor, a script) wrote config.json in between, the
/// change runs again on the usable configuration they wrote (an unusable or
/// newer one is kept aside or refused, as by a save).
///
/// Thread-safe: one lock is held for the whole of every load, save and update,
/// so they never see each other's half-done files and an update's load and
/// save have nothing in between. Not re-entrant. Other processes take no
/// lock: a plain save replaces any usable file they wrote.
class ConfigStore final : public CoreTypes::ConfigStoring {
public:
    static constexpr std::string_view fileName = "config.json";
    static constexpr std::string_view backupFileName = "config.json.bak";

    /// Touches no file; the folder need not exist yet.
    explicit ConfigStore(std::filesystem::path directory);
    ConfigStore(std::filesystem::path directory, SchemaMigrator migrator);
    ConfigStore(std::filesystem::path directory, SchemaMigrator migrator,
                std::shared_ptr<FileOperations> files);
    ConfigStore(const ConfigStore&) = delete;
    ConfigStore& operator=(const ConfigStore&) = delete;

    [[nodiscard]] const std::filesystem::path& primaryURL() const { return primaryURL_; }
    [[nodiscard]] const std::filesystem::path& backupURL() const { return backupURL_; }

    /// Throws PersistenceError: unsupportedSchemaVersion(n) when the file it
    /// would use has a newer schema; unreadable when it needs the backup and
    /// the backup exists but cannot be read. Every other problem ends in a
    /// configuration with a recovery note, logged at error level.
    CoreTypes::ConfigLoadOutcome load() override;

    /// Writes `config` as the new current file; the previous one becomes the
    /// backup. Throws PersistenceError::writeFailed.
    void save(const CoreTypes::Config& config) override;

    /// Load, change and save under the one lock. A change can run more than
    /// once, each time on a fresh copy of what the file holds then.
    CoreTypes::Config update(
        const CoreTypes::ConfigChange& change,
        CoreTypes::ConfigWrite write = CoreTypes::ConfigWrite::whenChanged) override;

private:
    struct Usable {
        CoreTypes::Config config;
    };
    struct Unusable {
        std::string reason;
    };
    struct FromTheFuture {
        std::int64_t version;
    };
    using Decoded = std::variant<Usable, Unusable, FromTheFuture>;

    /// Also says, where it can, which file was at the current name. With
    /// `found`, the load is for a change: a current file that cannot be read
    /// fails it (`cannotRead`) instead of being recovered from.
    CoreTypes::ConfigLoadOutcome loadPrimary(
        std::optional<AtomicFileWriter::Expected>* found = nullptr);
    /// The current file's identity (taken before the read, so that a change
    /// made meanwhile shows) and its verdict; nothing when it cannot be read,
    /// and then, in `failure`, why where something is there that could not
    /// be got at.
    std::optional<Decoded> readPrimary(std::optional<FileIdentity>& identity,
                                       std::optional<FileError>& failure);
    /// The error of a save or change that would replace `path`, which exists
    /// and could not be read.
    static CoreTypes::PersistenceError cannotRead(const std::filesystem::path& path,
                                                  const FileError& error);
    /// With `expected`, writes only in place of that file: false, and
    /// nothing written, when the current name holds another.
    bool saveLocked(const CoreTypes::Config& config,
                    const AtomicFileWriter::Expected* expected = nullptr);
    CoreTypes::ConfigLoadOutcome recover(const std::string& note);
    [[nodiscard]] Decoded decode(const std::string& data) const;
    CoreTypes::ConfigLoadOutcome recovered(CoreTypes::Config config, const std::string& note);
    /// Once per store, before its first file operation: removes the hidden
    /// temporary files of its own naming that a crash during a save left,
    /// never one that a save, perhaps another process's, is still writing.
    void sweepTemporariesLocked();

    /// What a save finds at a name it replaces.
    enum class Replaced {
        nothing,
        /// A configuration: usable, or (in the backup slot) of a newer schema.
        aState,
        /// Something no load could use: unusable, no regular file, or a link
        /// in the backup slot.
        noState,
    };
    /// Before a save replaces `path`: nothing when it is known to be a usable
    /// configuration; else keeps it aside, or, for the current file
    /// (`isCurrent`), refuses when it is of a newer schema or cannot be read.
    /// Says what is at `path`.
    Replaced protectBeforeReplacing(const std::filesystem::path& path, bool isCurrent);
    /// Keeps the file at `path` under a name that says what it is, after the
    /// name `forName` it was found under, never over an earlier one: a hard
    /// link to it, or a copy where the link is refused, is made whole under
    /// a hidden name that the sweep removes, then named as a dated backup is
    /// (`nameIfFree`). Throws PersistenceError::writeFailed, with no hidden
    /// file left.
    void keepAside(const std::filesystem::path& path, const std::filesystem::path& forName,
                   const std::optional<FileIdentity>& identity, std::string_view what);
    void remember(const std::optional<FileIdentity>& identity);
    /// A file whose read failed is no longer known, whatever was read of it
    /// before: a change of its permissions leaves its identity as it was.
    void forget(const std::optional<FileIdentity>& identity);
    [[nodiscard]] bool isKnown(const std::optional<FileIdentity>& identity) const;

    std::filesystem::path primaryURL_;
    std::filesystem::path backupURL_;
    SchemaMigrator migrator_;
    std::mutex lock_;
    std::shared_ptr<FileOperations> files_;
    /// Files this store wrote, read as usable or already kept aside, so that
    /// a save need not read them again. Newest last; a few are enough, as
    /// only the current file and the backup matter.
    std::vector<FileIdentity> known_;
    bool swept_ = false;
    /// The text last saved or loaded: its storage takes the next one, so that
    /// a save or a load of a large file needs no fresh memory cleared first.
    std::string lastText_;
    /// The recovery note last logged, so that the many loads of one launch
    /// log it once; cleared once the file reads as usable or is written.
    std::optional<std::string> loggedRecovery_;
};

}  // namespace norvane::Persistence
