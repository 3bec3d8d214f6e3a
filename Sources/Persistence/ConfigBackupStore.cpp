#include "Persistence/ConfigBackupStore.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <ctime>
#include <map>
#include <mutex>

#include "CoreTypes/Coding/JsonCoding.hpp"
#include "CoreTypes/Errors/PersistenceError.hpp"
#include "CoreTypes/Uuid.hpp"
#include "Persistence/ConfigFileFastPath.hpp"
#include "Persistence/WireConfig.hpp"

namespace norvane::Persistence {

namespace fs = std::filesystem;
using namespace CoreTypes;

namespace {

constexpr std::string_view kPrefix = "config-";
constexpr std::string_view kSuffix = ".json";
constexpr const char* kTimestampFormat = "%Y-%m-%dT%H%M%SZ";
/// How many later seconds a backup may move to when its own is taken.
constexpr int kFreeNameAttempts = 3600;

bool digitsAt(std::string_view text, std::size_t from, std::size_t count) {
    return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(from),
                       text.begin() + static_cast<std::ptrdiff_t>(from + count),
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

int number(std::string_view text, std::size_t from, std::size_t count) {
    int value = 0;
    for (std::size_t i = from; i < from + count; ++i) {
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

/// The new backup's bytes in a hidden file of the folder, flushed and still
/// open: while it is, a sweep of leftovers in another process leaves it alone.
FileOperations::Handle writeHidden(FileOperations& files, const fs::path& temporary,
                                   std::string_view bytes) {
    const std::string name = temporary.filename().string();
    FileOperations::Handle file{};
    try {
        file = files.create(temporary);
    } catch (const FileError& e) {
        throw PersistenceError::writeFailed("could not create " + name + ": " + e.description());
    }
    try {
        files.write(file, bytes);
        files.flush(file);
    } catch (const FileError& e) {
        files.close(file);
        removeQuietly(files, temporary);
        throw PersistenceError::writeFailed("writing " + name + ": " + e.description());
    }
    return file;
}

}  // namespace

struct ConfigBackupStore::Shared {
    /// What a file's contents said when it was last read.
    struct Known {
        FileIdentity identity;
        /// Nothing: the contents are no backup.
        std::optional<std::int64_t> groupCount;
    };

    std::once_flag swept;
    std::mutex mutex;
    /// By file name.
    std::map<std::string, Known, std::less<>> known;
};

ConfigBackupStore::ConfigBackupStore(fs::path directory, Now now,
                                     std::shared_ptr<FileOperations> files)
    : directory_(std::move(directory)),
      now_(std::move(now)),
      files_(std::move(files)),
      shared_(std::make_shared<Shared>()) {
    if (!now_) {
        now_ = [] { return SystemWallClock().now(); };
    }
}

void ConfigBackupStore::sweepLeftovers() const {
    std::call_once(shared_->swept, [this] {
        removeLeftovers(*files_, directory_, [](std::string_view name) {
            return name.starts_with(temporaryPrefix) &&
                   Uuid::parse(name.substr(temporaryPrefix.size())).has_value();
        });
    });
}

void ConfigBackupStore::remember(const std::string& name,
                                 const std::optional<FileIdentity>& identity,
                                 std::optional<std::int64_t> groupCount) const {
    if (!identity) {
        return;
    }
    std::lock_guard lock(shared_->mutex);
    shared_->known.insert_or_assign(name, Shared::Known{*identity, groupCount});
}

struct ConfigBackupStore::Reading {
    /// The last file's text; its storage takes the next one.
    std::string text;
    ConfigFileFastPath::GroupCounter counter;
};

std::optional<std::int64_t> ConfigBackupStore::groupCountOf(const std::string& name,
                                                            Reading& reading) const {
    const fs::path url = directory_ / name;
    const auto identity = files_->identity(url);
    if (identity) {
        std::lock_guard lock(shared_->mutex);
        if (const auto it = shared_->known.find(name);
            it != shared_->known.end() && it->second.identity == *identity) {
            return it->second.groupCount;
        }
    }
    try {
        reading.text =
            files_->readInto(url, FileOperations::kConfigurationReadCap, std::move(reading.text));
    } catch (const FileError&) {
        return std::nullopt;
    }
    std::optional<std::int64_t> count;
    try {
        count =
            static_cast<std::int64_t>(WireConfig::groupCountOfFile(reading.text, reading.counter));
    } catch (const norvane::Error&) {
    }
    remember(name, identity, count);
    return count;
}

std::string ConfigBackupStore::fileName(Date takenAt) {
    return std::string(kPrefix) + takenAt.formatUTC(kTimestampFormat) + std::string(kSuffix);
}

std::optional<Date> ConfigBackupStore::dateInFileName(std::string_view name) {
    if (name.size() != kPrefix.size() + 18 + kSuffix.size() || !name.starts_with(kPrefix) ||
        !name.ends_with(kSuffix)) {
        return std::nullopt;
    }
    const std::string_view stamp = name.substr(kPrefix.size(), 18);
    // yyyy-MM-ddTHHmmssZ
    if (!digitsAt(stamp, 0, 4) || stamp[4] != '-' || !digitsAt(stamp, 5, 2) || stamp[7] != '-' ||
        !digitsAt(stamp, 8, 2) || stamp[10] != 'T' || !digitsAt(stamp, 11, 6) || stamp[17] != 'Z') {
        return std::nullopt;
    }
    std::tm tm{};
    tm.tm_year = number(stamp, 0, 4) - 1900;
    tm.tm_mon = number(stamp, 5, 2) - 1;
    tm.tm_mday = number(stamp, 8, 2);
    tm.tm_hour = number(stamp, 11, 2);
    tm.tm_min = number(stamp, 13, 2);
    tm.tm_sec = number(stamp, 15, 2);
    const Date date = Date::fromUnixSeconds(static_cast<double>(::timegm(&tm)));
    // timegm normalises 31 February and 25 o'clock into other dates; only a
    // stamp that reads back unchanged is a real one.
    if (fileName(date) != name) {
        return std::nullopt;
    }
    return date;
}

std::string ConfigBackupStore::encoded(const Config& config) {
    try {
        return WireConfig::encodeFile(config);
    } catch (const norvane::Error& e) {
        throw PersistenceError::writeFailed("encoding failed: " + e.description());
    }
}

fs::path ConfigBackupStore::take(const Config& config) const {
    const auto [url, written] = takeUnpruned(config, /*onlyIfChanged=*/false);
    prune(url);
    return url;
}

std::pair<fs::path, bool> ConfigBackupStore::takeUnpruned(const Config& config,
                                                          bool onlyIfChanged) const {
    sweepLeftovers();
    const std::string bytes = encoded(config);
    if (!onlyIfChanged) {
        return {write(bytes, config.groups.size()), true};
    }
    std::vector<ConfigBackup> backups;
    try {
        backups = list();
    } catch (const PersistenceError&) {
        // Nothing to compare with: taken, or refused by the take itself.
    }
    if (!backups.empty()) {
        try {
            if (files_->read(backups.front().url, FileOperations::kConfigurationReadCap) == bytes) {
                return {backups.front().url, false};
            }
        } catch (const FileError&) {
            // Gone or unreadable since it was listed: not kept, so taken.
        }
    }
    return {write(bytes, config.groups.size()), true};
}

PendingConfigBackup::~PendingConfigBackup() {
    withdraw();
}

void PendingConfigBackup::take(const Config& config, bool onlyIfChanged) {
    withdraw();
    auto [url, written] = store_.takeUnpruned(config, onlyIfChanged);
    url_ = std::move(url);
    written_ = written;
}

void PendingConfigBackup::keep() {
    if (url_ && written_) {
        store_.prune(*url_);
    }
    // Kept: nothing left to withdraw.
    written_ = false;
}

void PendingConfigBackup::withdraw() {
    if (url_ && written_) {
        removeQuietly(*store_.files_, *url_);
    }
    url_.reset();
}

fs::path ConfigBackupStore::write(const std::string& bytes, std::size_t groupCount) const {
    const Date date = now_();
    try {
        files_->createDirectories(directory_);
    } catch (const FileError& e) {
        throw PersistenceError::writeFailed("could not create " + directory_.string() + ": " +
                                            e.description());
    }

    // Written under a hidden name, then given its final name in a way that
    // fails rather than replace a backup of the same second: a take cut
    // short leaves only its hidden file, which a sweep removes.
    const fs::path temporary =
        directory_ / (std::string(temporaryPrefix) + Uuid::random().string());
    const FileOperations::Handle file = writeHidden(*files_, temporary, bytes);
    fs::path url;
    for (int later = 0;; ++later) {
        url = directory_ / fileName(date.adding(later));
        std::optional<FileError> failure;
        try {
            if (nameIfFree(*files_, temporary, url)) {
                break;
            }
            if (later + 1 < kFreeNameAttempts) {
                continue;
            }
            failure = FileError(EEXIST);
        } catch (const FileError& e) {
            failure = e;
        }
        removeQuietly(*files_, temporary);
        files_->close(file);
        throw PersistenceError::writeFailed("could not create " + url.filename().string() + ": " +
                                            failure->description());
    }
    removeQuietly(*files_, temporary);
    files_->close(file);
    // What it holds is known, so that listing it needs no reading; looked at
    // once its hidden name is gone, which changed its status.
    remember(url.filename().string(), files_->identity(url), static_cast<std::int64_t>(groupCount));
    try {
        files_->flushDirectory(directory_);
    } catch (const FileError&) {
        // The backup is complete; only its durability across a power loss
        // is in doubt, which a later backup settles.
    }
    return url;
}

std::vector<ConfigBackup> ConfigBackupStore::list() const {
    sweepLeftovers();
    std::vector<std::string> names;
    try {
        names = files_->list(directory_);
    } catch (const FileError& e) {
        // Only a folder that is not there holds none; one there that cannot
        // be read, or one behind a link whose target is away, is no empty one.
        if (e.isOutOfReach()) {
            throw PersistenceError::unreadable(couldNotLookIn(directory_, e));
        }
        return {};  // none taken yet
    }
    const bool anyDated = std::any_of(names.begin(), names.end(), [](const std::string& name) {
        return dateInFileName(name).has_value();
    });
    if (anyDated) {
        try {
            // A folder that can be read but not searched names its files, yet
            // none of them can be opened: no backup is left out for that.
            (void)files_->exists(directory_ / ".");
        } catch (const FileError& e) {
            throw PersistenceError::unreadable(couldNotLookIn(directory_, e));
        }
    }
    std::vector<ConfigBackup> backups;
    std::vector<std::string> dated;
    // Gone with the listing, however large the files were.
    Reading reading;
    for (const auto& name : names) {
        const auto takenAt = dateInFileName(name);
        if (!takenAt) {
            continue;
        }
        dated.push_back(name);
        if (const auto count = groupCountOf(name, reading)) {
            backups.push_back(ConfigBackup{directory_ / name, *takenAt, *count});
        }
    }
    {
        // Files gone from the folder are forgotten.
        std::sort(dated.begin(), dated.end());
        std::lock_guard lock(shared_->mutex);
        std::erase_if(shared_->known, [&](const auto& entry) {
            return !std::binary_search(dated.begin(), dated.end(), entry.first);
        });
    }
    std::stable_sort(backups.begin(), backups.end(),
                     [](const auto& a, const auto& b) { return a.takenAt > b.takenAt; });
    return backups;
}

Config ConfigBackupStore::read(const fs::path& url) const {
    sweepLeftovers();
    std::string bytes;
    try {
        bytes = files_->read(url, FileOperations::kConfigurationReadCap);
    } catch (const FileError& e) {
        throw PersistenceError::unreadable(url.filename().string() + ": " + e.description());
    }
    try {
        return WireConfig::decodeFile(bytes);
    } catch (const norvane::Error& e) {
        throw PersistenceError::unreadable(e.description());
    }
}

void ConfigBackupStore::removeAll() const {
    try {
        files_->removeAll(directory_);
    } catch (const FileError&) {
    }
}

void ConfigBackupStore::prune(const fs::path& taken) const {
    // Only what list() reports is counted; with no more dated names than
    // are kept there can be nothing to prune, and nothing need be read.
    std::vector<ConfigBackup> backups;
    try {
        const auto names = files_->list(directory_);
        if (std::count_if(names.begin(), names.end(), [](const std::string& name) {
                return dateInFileName(name).has_value();
            }) <= static_cast<std::ptrdiff_t>(generations)) {
            return;
        }
        backups = list();
    } catch (const FileError&) {
        return;
    } catch (const PersistenceError&) {
        return;
    }
    // The take itself stays, whatever its name says: the others may be
    // dated after it (a clock that once ran ahead, or one set back), and a
    // take that removed its own backup would hand back a file that is gone.
    std::erase_if(backups, [&](const ConfigBackup& backup) { return backup.url == taken; });
    for (std::size_t i = generations - 1; i < backups.size(); ++i) {
        removeQuietly(*files_, backups[i].url);
    }
}

}  // namespace norvane::Persistence
