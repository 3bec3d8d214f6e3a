#pragma once

// What must hold for any bytes found in config.json or in a dated backup. The
// fuzz programs run these on generated inputs; the unit tests replay the
// committed corpus through them. Each returns an empty text when the input
// passes, else what went wrong.

#include <cerrno>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "CoreTypes/Coding/JsonCoding.hpp"
#include "CoreTypes/Errors/PersistenceError.hpp"
#include "Persistence/ConfigBackupStore.hpp"
#include "Persistence/ConfigFileFastPath.hpp"
#include "Persistence/ConfigStore.hpp"
#include "Persistence/WireConfig.hpp"

namespace norvane::Persistence::testing {

/// Files held in memory, enough for reading: one input, no disk.
class MemoryFiles final : public FileOperations {
public:
    void put(const std::filesystem::path& path, std::string_view bytes) {
        files_[path] = std::string(bytes);
    }
    bool exists(const std::filesystem::path& path) override { return files_.contains(path); }
    std::optional<FileIdentity> identity(const std::filesystem::path& path) override {
        const auto it = files_.find(path);
        if (it == files_.end()) {
            return std::nullopt;
        }
        // A new identity for every read, so nothing is taken as known.
        return FileIdentity{.inode = ++reads_,
                            .size = static_cast<std::int64_t>(it->second.size())};
    }
    std::string read(const std::filesystem::path& path, std::size_t cap) override {
        const auto it = files_.find(path);
        if (it == files_.end()) {
            throw FileError(ENOENT);
        }
        if (it->second.size() > cap) {
            throw FileError(EFBIG, "larger than the cap");
        }
        return it->second;
    }
    void createDirectories(const std::filesystem::path&) override { refuse(); }
    void makeDirectory(const std::filesystem::path&, unsigned) override { refuse(); }
    Handle create(const std::filesystem::path&) override { refuse(); }
    Handle createPrivate(const std::filesystem::path&) override { refuse(); }
    void write(Handle, std::string_view) override { refuse(); }
    void flush(Handle) override { refuse(); }
    void close(Handle) noexcept override {}
    bool isSymbolicLink(const std::filesystem::path&) override { return false; }
    void link(const std::filesystem::path&, const std::filesystem::path&) override { refuse(); }
    Handle copy(const std::filesystem::path&, const std::filesystem::path&) override { refuse(); }
    void rename(const std::filesystem::path&, const std::filesystem::path&) override { refuse(); }
    void renameNoReplace(const std::filesystem::path&, const std::filesystem::path&) override {
        refuse();
    }
    void exchange(const std::filesystem::path&, const std::filesystem::path&) override { refuse(); }
    void remove(const std::filesystem::path&) override { refuse(); }
    bool removeUnlessHeld(const std::filesystem::path&) override { refuse(); }
    void flushDirectory(const std::filesystem::path&) override { refuse(); }
    std::vector<std::string> list(const std::filesystem::path& directory) override {
        std::vector<std::string> names;
        for (const auto& [path, bytes] : files_) {
            if (path.parent_path() == directory) {
                names.push_back(path.filename().string());
            }
        }
        return names;
    }
    void removeAll(const std::filesystem::path&) override { refuse(); }

private:
    [[noreturn]] static void refuse() { throw FileError(EROFS); }

    std::map<std::filesystem::path, std::string> files_;
    std::uint64_t reads_ = 0;
};

/// A configuration that was read must write as the general path writes it,
/// and read back, through the fast reader, as the same configuration.
inline std::string checkWritesAndReadsBack(CoreTypes::Config config) {
    using namespace CoreTypes;
    config.schemaVersion = WireConfig::writtenSchemaVersion;
    std::string text;
    try {
        text = WireConfig::encodeFile(config);
    } catch (const std::exception& e) {
        return std::string("a configuration that was read does not write: ") + e.what();
    }
    if (text != writeJson(encodeJson(WireConfig(config)), kConfigFileWriteOptions)) {
        return "the fast writer and the general path write different bytes";
    }
    // The fast reader may decline a file this build wrote (a number past 64
    // bits in integer form, say); whichever reader answers must agree.
    try {
        if (!(WireConfig::decodeFile(text) == config)) {
            return "a written configuration reads back differently";
        }
    } catch (const std::exception& e) {
        return std::string("a written configuration does not read back: ") + e.what();
    }
    const auto fast = ConfigFileFastPath::read(text, WireConfig::writtenSchemaVersion);
    if (fast && !(*fast == config)) {
        return "the fast reader reads a written configuration differently";
    }
    return {};
}

/// The whole load of config.json: decoding, migration of older schema
/// versions and recovery. It ends in a configuration, or refuses a newer
/// schema version; wherever the fast reader answers, it answers as the
/// general path does.
inline std::string checkConfigFileBytes(std::string_view bytes) {
    using namespace CoreTypes;
    const std::filesystem::path folder = "/config";
    auto files = std::make_shared<MemoryFiles>();
    files->put(folder / ConfigStore::fileName, bytes);
    ConfigStore store(folder, SchemaMigrator::standard(), files);

    ConfigLoadOutcome outcome;
    try {
        outcome = store.load();
    } catch (const PersistenceError& e) {
        if (!e.is<PersistenceError::UnsupportedSchemaVersion>()) {
            return "load failed: " + e.description();
        }
        return {};
    } catch (const std::exception& e) {
        return std::string("load threw something else: ") + e.what();
    }

    const auto fast = ConfigFileFastPath::read(bytes, WireConfig::writtenSchemaVersion);
    if (fast) {
        Config general;
        try {
            general = decodeJsonText<WireConfig>(bytes).model();
        } catch (const std::exception& e) {
            return std::string("the fast reader took what the general path refuses: ") + e.what();
        }
        if (!(general == *fast)) {
            return "the fast reader and the general path read different configurations";
        }
        if (!(outcome.config == *fast) || outcome.recoveryNote) {
            return "the load did not give what the file holds";
        }
    }
    return checkWritesAndReadsBack(std::move(outcome.config));
}

/// A dated backup as a restore reads it: a configuration, or unreadable. The
/// backup list, which counts groups without reading the configuration,
/// shows the file exactly when a restore can read it, with as many groups.
inline std::string checkBackupFileBytes(std::string_view bytes) {
    using namespace CoreTypes;
    const std::filesystem::path folder = "/backups";
    const std::string name = "config-2026-12-14T083456Z.json";
    const std::filesystem::path file = folder / name;
    auto files = std::make_shared<MemoryFiles>();
    files->put(file, bytes);
    const ConfigBackupStore backups(
        folder, [] { return Date{0}; }, files);
    std::vector<ConfigBackup> listed;
    try {
        listed = backups.list();
    } catch (const std::exception& e) {
        return std::string("the list threw: ") + e.what();
    }
    Config config;
    try {
        config = backups.read(file);
    } catch (const PersistenceError& e) {
        if (!e.is<PersistenceError::Unreadable>()) {
            return "read failed otherwise than unreadable: " + e.description();
        }
        return listed.empty() ? "" : "the list shows a backup that a restore cannot read";
    } catch (const std::exception& e) {
        return std::string("read threw something else: ") + e.what();
    }
    const std::vector<ConfigBackup> expected = {{file, *ConfigBackupStore::dateInFileName(name),
                                                 static_cast<std::int64_t>(config.groups.size())}};
    if (listed != expected) {
        return listed.empty() ? "the list leaves out a backup that a restore reads"
                              : "the list counts other groups than a restore reads";
    }
    return checkWritesAndReadsBack(std::move(config));
}

}  // namespace norvane::Persistence::testing
