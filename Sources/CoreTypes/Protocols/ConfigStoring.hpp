#pragma once

#include "CoreTypes/Errors/PersistenceError.hpp"
#include "CoreTypes/Model/Config.hpp"

namespace norvane::CoreTypes {

/// Storage of the configuration document. Called from the main thread and
/// from background work alike; implementations serialise their own file
/// access.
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
};

}  // namespace norvane::CoreTypes
