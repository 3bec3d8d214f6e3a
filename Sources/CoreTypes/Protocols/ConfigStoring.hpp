#pragma once

#include <cstdint>
#include <functional>

#include "CoreTypes/Errors/PersistenceError.hpp"
#include "CoreTypes/Model/Config.hpp"

namespace norvane::CoreTypes {

/// A change to the stored configuration, made in place. It may throw to
/// write nothing.
using ConfigChange = std::function<void(Config&)>;

/// When `ConfigStoring::update` writes.
enum class ConfigWrite : std::uint8_t {
    /// Only when the change altered the configuration.
    whenChanged,
    /// Even when it did not, so that the file exists afterwards.
    always,
};

/// Storage of the configuration document. Called from the main thread and
/// from background work alike; implementations serialise their own file
/// access.
///
/// The file has writers on several threads, each changing its own part, so
/// every write goes through `update`: a load followed by a later save would
/// put back what another writer changed in between.
class ConfigStoring {
public:
    virtual ~ConfigStoring() = default;

    /// The stored document migrated to the current schema, recovered from a
    /// damaged one where possible. Throws PersistenceError when there is no
    /// usable outcome (for instance a document of a newer schema).
    virtual ConfigLoadOutcome load() = 0;

    /// Replaces the stored document by `config` as a whole. Throws
    /// PersistenceError when writing fails.
    virtual void save(const Config& config) = 0;

    /// Loads the document, lets `change` alter it and saves the result, with
    /// no other load or save of this store in between; returns what the file
    /// holds afterwards. Writes nothing when `change` throws (the exception
    /// goes on to the caller) or, with `whenChanged`, leaves the document as
    /// loaded. Throws PersistenceError as `load` and `save` do. `change` must
    /// not call the store. It may run more than once, each time on a fresh
    /// copy of what the file holds then (another program wrote it in
    /// between), so it must not move out of what it captured nor count or
    /// collect outside itself: the last run is the one that counts.
    ///
    /// This default runs `load`, `change` and `save` one after the other with
    /// nothing held across them, which is enough only for a store that one
    /// thread uses; a store shared between threads overrides it.
    virtual Config update(const ConfigChange& change, ConfigWrite write = ConfigWrite::whenChanged);

protected:
    /// The steps of `update` over the given load and save, for an override
    /// that holds its lock around them.
    static Config updating(const std::function<Config()>& load,
                           const std::function<void(const Config&)>& save,
                           const ConfigChange& change, ConfigWrite write);
};

}  // namespace norvane::CoreTypes
