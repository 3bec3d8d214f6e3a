#include "Persistence/ConfigStore.hpp"

#include <algorithm>
#include <cerrno>
#include <utility>

#include "CoreTypes/Coding/JsonCoding.hpp"
#include "CoreTypes/Errors/PersistenceError.hpp"
#include "CoreTypes/Logging/Log.hpp"
#include "CoreTypes/Uuid.hpp"
#include "Persistence/AtomicFileWriter.hpp"
#include "Persistence/ConfigFileFastPath.hpp"
#include "Persistence/WireConfig.hpp"

namespace norvane::Persistence {

namespace fs = std::filesystem;
using namespace CoreTypes;

namespace {

constexpr std::size_t kKnownFiles = 4;
/// How many times an update runs its change on a file that someone else
/// keeps replacing before it gives up and leaves theirs in place.
constexpr int kUpdateAttempts = 5;

std::string timestampText(Date date) {
    return date.formatUTC("%Y-%m-%dT%H%M%SZ");
}

}  // namespace

ConfigStore::ConfigStore(fs::path directory)
    : ConfigStore(std::move(directory), SchemaMigrator::standard()) {}

ConfigStore::ConfigStore(fs::path directory, SchemaMigrator migrator)
    : ConfigStore(std::move(directory), std::move(migrator), FileOperations::posix()) {}

ConfigStore::ConfigStore(fs::path directory, SchemaMigrator migrator,
                         std::shared_ptr<FileOperations> files)
    : primaryURL_(directory / fileName),
      backupURL_(directory / backupFileName),
      migrator_(std::move(migrator)),
      files_(std::move(files)) {}

ConfigLoadOutcome ConfigStore::load() {
    std::lock_guard guard(lock_);
    sweepTemporariesLocked();
    return loadPrimary();
}

void ConfigStore::sweepTemporariesLocked() {
    if (swept_) {
        return;
    }
    swept_ = true;
    const auto ours = [](std::string_view name, std::string_view target) {
        const std::string prefix = "." + std::string(target) + ".tmp-";
        return name.starts_with(prefix) && Uuid::parse(name.substr(prefix.size())).has_value();
    };
    const auto live = files_->identity(primaryURL_);
    const fs::path folder = primaryURL_.parent_path();
    removeLeftovers(*files_, folder, [&](std::string_view name) {
        if (ours(name, fileName)) {
            return true;
        }
        // A staged backup name is a second link to the file being replaced,
        // which no writer holds: while it is still the live file, a save may
        // be about to move it onto the backup name or a kept-aside one, and
        // it costs no space.
        return ours(name, backupFileName) &&
               !(live && files_->identity(folder / std::string(name)) == live);
    });
}

ConfigLoadOutcome ConfigStore::loadPrimary(std::optional<AtomicFileWriter::Expected>* found) {
    const LookingFor purpose = found != nullptr ? LookingFor::write : LookingFor::load;
    // A folder that cannot be searched, or lies behind a link whose target
    // is away, is no first launch: the look fails, naming it.
    if (!isThere(*files_, primaryURL_, purpose)) {
        if (found != nullptr) {
            *found = AtomicFileWriter::Expected{};
        }
        if (!isThere(*files_, backupURL_, purpose)) {
            return ConfigLoadOutcome{.config = Config::empty(), .isFirstLaunch = true};
        }
        return recover("The config file is missing.");
    }
    std::optional<FileIdentity> identity;
    std::optional<FileError> failure;
    auto decoded = readPrimary(identity, failure);
    if (found != nullptr && identity) {
        *found = AtomicFileWriter::Expected{identity};
    }
    if (!decoded) {
        if (found != nullptr && failure) {
            // A change made to the backup would be saved over what the file
            // holds, perhaps the latest configuration.
            throw cannotRead(primaryURL_, *failure);
        }
        return recover("The config file could not be read.");
    }
    if (auto* usable = std::get_if<Usable>(&*decoded)) {
        loggedRecovery_.reset();
        return ConfigLoadOutcome{.config = std::move(usable->config)};
    }
    if (const auto* future = std::get_if<FromTheFuture>(&*decoded)) {
        throw PersistenceError::unsupportedSchemaVersion(future->version);
    }
    return recover("The config file is unusable (" + std::get<Unusable>(*decoded).reason + ").");
}

std::optional<ConfigStore::Decoded> ConfigStore::readPrimary(std::optional<FileIdentity>& identity,
                                                             std::optional<FileError>& failure) {
    identity = files_->identity(primaryURL_);
    failure.reset();
    std::string bytes;
    try {
        bytes = files_->readInto(primaryURL_, FileOperations::kConfigurationReadCap,
                                 std::exchange(lastText_, std::string()));
    } catch (const FileError& e) {
        forget(identity);
        // A file refused for its kind or size is no configuration and is
        // kept aside before it is replaced; one gone meanwhile holds nothing.
        if (e.isOutOfReach()) {
            failure = e;
        }
        return std::nullopt;
    }
    auto decoded = decode(bytes);
    lastText_ = std::move(bytes);
    if (std::holds_alternative<Usable>(decoded)) {
        remember(identity);
    }
    return decoded;
}

ConfigLoadOutcome ConfigStore::recover(const std::string& note) {
    if (!isThere(*files_, backupURL_, LookingFor::load)) {
        return recovered(Config::empty(), note + " There is no backup; starting fresh.");
    }
    const auto identity = files_->identity(backupURL_);
    std::string bytes;
    try {
        bytes = files_->read(backupURL_, FileOperations::kConfigurationReadCap);
    } catch (const FileError& e) {
        throw PersistenceError::unreadable(std::string(backupFileName) + ": " + e.description());
    }
    auto decoded = decode(bytes);
    if (auto* usable = std::get_if<Usable>(&decoded)) {
        remember(identity);
        return recovered(std::move(usable->config), note + " Recovered from the backup.");
    }
    if (const auto* future = std::get_if<FromTheFuture>(&decoded)) {
        throw PersistenceError::unsupportedSchemaVersion(future->version);
    }
    return recovered(Config::empty(), note + " The backup is unusable too (" +
                                          std::get<Unusable>(decoded).reason +
                                          "); starting fresh.");
}

ConfigLoadOutcome ConfigStore::recovered(Config config, const std::string& note) {
    if (loggedRecovery_ != note) {
        Log::persistence().error("Config recovery: %{public}s", note.c_str());
        loggedRecovery_ = note;
    }
    return ConfigLoadOutcome{.config = std::move(config), .recoveryNote = note};
}

ConfigStore::Decoded ConfigStore::decode(const std::string& data) const {
    // A file at the head version, as this build writes it, needs no document.
    if (auto config = ConfigFileFastPath::read(data, migrator_.headVersion)) {
        return Usable{std::move(*config)};
    }
    Json json;
    try {
        json = parseJson(data);
    } catch (const DecodingError&) {
        return Unusable{"not valid JSON"};
    }
    const auto member = json.is_object() ? json.find("schemaVersion") : json.end();
    const std::int64_t* version = nullptr;
    JSONValue versionValue;
    if (member != json.end()) {
        versionValue = JSONValue::fromJson(*member);
        version = versionValue.as<std::int64_t>();
    }
    if (version == nullptr) {
        return Unusable{"no schema version"};
    }
    if (*version > migrator_.headVersion) {
        return FromTheFuture{*version};
    }
    const std::int64_t from = *version;
    // A document at the head version is what the migrator would hand back
    // unchanged, so it is decoded as parsed; older ones go through the generic
    // document and back, without a detour through text.
    if (from != migrator_.headVersion) {
        try {
            json = migrator_.migrate(JSONValue::fromJson(json), from).toJson();
        } catch (const PersistenceError& e) {
            return Unusable{"migration from schema " + std::to_string(from) +
                            " failed: " + e.description()};
        }
    }
    try {
        return Usable{decodeJson<WireConfig>(json).model()};
    } catch (const norvane::Error& e) {
        return Unusable{"not a schema " + std::to_string(migrator_.headVersion) +
                        " config: " + e.description()};
    }
}

void ConfigStore::save(const Config& config) {
    std::lock_guard guard(lock_);
    sweepTemporariesLocked();
    saveLocked(config);
}

Config ConfigStore::update(const ConfigChange& change, ConfigWrite write) {
    std::lock_guard guard(lock_);
    sweepTemporariesLocked();
    // Which file the change is made to: the save replaces only that one.
    // Unknown only when the current name could not be looked at.
    std::optional<AtomicFileWriter::Expected> found;
    Config loaded = loadPrimary(&found).config;
    for (int attempt = 1;; ++attempt) {
        Config next = loaded;
        change(next);
        if (write == ConfigWrite::whenChanged && next == loaded) {
            return next;
        }
        if (saveLocked(next, found ? &*found : nullptr)) {
            return next;
        }
        // Someone else wrote config.json since it was loaded. What they
        // wrote is kept: the change runs again on it, on a fresh copy.
        std::optional<FileIdentity> identity;
        std::optional<FileError> failure;
        auto decoded = readPrimary(identity, failure);
        if (failure) {
            throw cannotRead(primaryURL_, *failure);
        }
        auto* usable = decoded ? std::get_if<Usable>(&*decoded) : nullptr;
        if (usable == nullptr || !identity) {
            // Nothing there, or nothing to run the change on: saved as any
            // save is, which keeps an unusable file aside and refuses to
            // replace one of a newer schema.
            saveLocked(next);
            return next;
        }
        if (attempt == kUpdateAttempts) {
            throw PersistenceError::writeFailed(
                "config.json was changed by another program each time it was about to be "
                "saved; it is left as that program wrote it");
        }
        Log::persistence().info(
            "config.json was changed by another program while a change "
            "was saved; the change is made again to what it wrote.");
        loaded = std::move(usable->config);
        found = AtomicFileWriter::Expected{identity};
    }
}

bool ConfigStore::saveLocked(const Config& config, const AtomicFileWriter::Expected* expected) {
    std::string bytes;
    try {
        bytes = WireConfig::encodeFile(config, std::exchange(lastText_, std::string()));
    } catch (const norvane::Error& e) {
        throw PersistenceError::writeFailed("encoding failed: " + e.description());
    }
    // Neither looked into nor kept aside: it is not ours to replace.
    if (expected != nullptr && !AtomicFileWriter::holds(primaryURL_, *expected, *files_)) {
        lastText_ = std::move(bytes);
        return false;
    }
    // Only a save that replaces a current file holding a state also pushes
    // out the backup: what holds none (unusable, no regular file) never
    // takes the place of the one backup that does.
    const bool rotates =
        protectBeforeReplacing(primaryURL_, /*isCurrent=*/true) == Replaced::aState;
    if (rotates) {
        (void)protectBeforeReplacing(backupURL_, /*isCurrent=*/false);
    }
    const std::optional<fs::path> backup =
        rotates ? std::optional<fs::path>(backupURL_) : std::nullopt;
    // Another's file that a newer one took the place of while it was being
    // put back: kept by name, as the only copy of what it held.
    const auto keepReplaced = [this](const fs::path& stray) {
        keepAside(stray, primaryURL_, files_->identity(stray), "replaced");
    };
    // Known to be usable, or kept aside: once it is the backup, only the
    // links and renames of the rotation have touched it.
    const auto replaced = files_->identity(primaryURL_);
    if (expected == nullptr) {
        AtomicFileWriter::write(bytes, primaryURL_, backup, *files_);
    } else if (!AtomicFileWriter::writeInPlaceOf(*expected, bytes, primaryURL_, backup, *files_,
                                                 keepReplaced)) {
        lastText_ = std::move(bytes);
        return false;
    }
    remember(files_->identity(primaryURL_));
    if (isKnown(replaced)) {
        if (const auto rotated = files_->identity(backupURL_);
            rotated && rotated->sameContents(*replaced)) {
            remember(rotated);
        }
    }
    loggedRecovery_.reset();
    Log::persistence().debug("Wrote config: %ld bytes, %ld groups.",
                             static_cast<long>(bytes.size()),
                             static_cast<long>(config.groups.size()));
    lastText_ = std::move(bytes);
    return true;
}

ConfigStore::Replaced ConfigStore::protectBeforeReplacing(const fs::path& path, bool isCurrent) {
    // Replacing a link leaves its target as it is: nothing of it is lost.
    const bool isLink = files_->isSymbolicLink(path);
    // One in the backup slot (an older build rotated links there) is
    // replaced whatever became of its target: a backup holds a state of its
    // own, not whatever a link leads to.
    if (isLink && !isCurrent) {
        return Replaced::noState;
    }
    // The identity answers for the file there on every save but the first;
    // only without one is it asked whether anything is there at all.
    const auto identity = files_->identity(path);
    if (!identity && !isThere(*files_, path, LookingFor::write)) {
        return Replaced::nothing;
    }
    if (isKnown(identity)) {
        return Replaced::aState;
    }
    Decoded decoded;
    try {
        decoded = decode(files_->read(path, FileOperations::kConfigurationReadCap));
    } catch (const FileError& e) {
        if (e.isOutOfReach()) {
            // Neither replaced nor kept aside: what the caller saves may rest
            // on the backup, loaded in place of a current file that could hold
            // later changes than either; and a link whose target is away
            // (a volume not mounted yet) would be swapped for a copy.
            throw cannotRead(path, e);
        }
        decoded = Unusable{e.description()};
    }
    if (std::holds_alternative<Usable>(decoded)) {
        remember(identity);
        return Replaced::aState;
    }
    if (const auto* future = std::get_if<FromTheFuture>(&decoded)) {
        if (isCurrent) {
            // Replacing it would lose whatever the newer version keeps there.
            throw PersistenceError::writeFailed(path.filename().string() + " has schema version " +
                                                std::to_string(future->version) +
                                                ", newer than the " +
                                                std::to_string(migrator_.headVersion) +
                                                " this version writes; it is left as it is");
        }
        keepAside(path, path, identity, "newer");
        return Replaced::aState;
    }
    // An unusable file behind a current link stays where the link leads.
    if (!isLink) {
        keepAside(path, path, identity, "unusable");
    }
    return Replaced::noState;
}

void ConfigStore::keepAside(const fs::path& path, const fs::path& forName,
                            const std::optional<FileIdentity>& identity, std::string_view what) {
    const Date date = identity ? identity->modifiedAt() : SystemWallClock().now();
    const fs::path folder = forName.parent_path();
    const std::string base =
        forName.filename().string() + "." + std::string(what) + "-" + timestampText(date);
    const auto failed = [&](const FileError& e) {
        return PersistenceError::writeFailed("could not keep " + forName.filename().string() +
                                             " aside: " + e.description());
    };
    // Made whole under a hidden name first, so that a kill while a copy is
    // made leaves no partial file under a name that says it is kept, only a
    // hidden one that the sweep removes. Named as a staged backup is: a
    // second link to the file being replaced, which the sweep leaves while
    // it is still the live config.json.
    const fs::path hidden =
        folder / ("." + std::string(backupFileName) + ".tmp-" + Uuid::random().string());
    std::optional<FileOperations::Handle> copy;
    try {
        // Never a symbolic link, which would keep nothing once its target goes.
        copy = linkOrCopy(*files_, path, hidden);
    } catch (const FileError& e) {
        throw failed(e);
    }
    // Never over an earlier copy: each may be the only one of its kind.
    constexpr int kAttempts = 100;
    std::optional<fs::path> aside;
    std::optional<FileError> failure;
    try {
        for (int attempt = 1; attempt <= kAttempts && !aside; ++attempt) {
            const fs::path name =
                folder / (attempt == 1 ? base : base + "-" + std::to_string(attempt));
            if (nameIfFree(*files_, hidden, name)) {
                aside = name;
            }
        }
    } catch (const FileError& e) {
        failure = e;
    }
    removeQuietly(*files_, hidden);
    if (copy) {
        files_->close(*copy);
    }
    if (!aside) {
        throw failed(failure.value_or(FileError(EEXIST)));
    }
    Log::persistence().error("Kept the %{public}s config file %{public}s as %{public}s.",
                             std::string(what).c_str(), forName.filename().c_str(),
                             aside->filename().c_str());
    // As it is now: its new name, and the hidden one's removal, changed its
    // status.
    remember(files_->identity(*aside));
}

void ConfigStore::remember(const std::optional<FileIdentity>& identity) {
    if (!identity || isKnown(identity)) {
        return;
    }
    if (known_.size() == kKnownFiles) {
        known_.erase(known_.begin());
    }
    known_.push_back(*identity);
}

void ConfigStore::forget(const std::optional<FileIdentity>& identity) {
    if (identity) {
        std::erase(known_, *identity);
    }
}

PersistenceError ConfigStore::cannotRead(const fs::path& path, const FileError& error) {
    return PersistenceError::writeFailed(path.filename().string() +
                                         " could not be read: " + error.description());
}

bool ConfigStore::isKnown(const std::optional<FileIdentity>& identity) const {
    return identity && std::find(known_.begin(), known_.end(), *identity) != known_.end();
}

}  // namespace norvane::Persistence
