#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "Persistence/JSONValue.hpp"

namespace norvane::Persistence {

/// One document-to-document step from `fromVersion` to `fromVersion + 1`.
struct SchemaMigrationStep {
    std::int64_t fromVersion = 0;
    /// May throw any exception; must be safe to call from any thread.
    std::function<JSONValue(JSONValue)> transform;
};

/// Brings a document of an older schema version up to `headVersion` by
/// chaining steps. Touches no file and holds no state between calls.
struct SchemaMigrator {
    std::int64_t headVersion = 0;
    std::vector<SchemaMigrationStep> steps;

    /// The migrator of the configuration file: head 4, `SchemaMigrationSteps::all()`.
    static SchemaMigrator standard();

    /// `document` as it reads at `headVersion`, its "schemaVersion" member set
    /// to `headVersion` (left as it is when `version` already is the head).
    /// Throws CoreTypes::PersistenceError: unsupportedSchemaVersion(version)
    /// above the head, migrationFailed when no step takes a version or a step
    /// fails or returns something other than an object.
    [[nodiscard]] JSONValue migrate(JSONValue document, std::int64_t version) const;
};

/// The steps between the configuration file's schema versions. None fails.
struct SchemaMigrationSteps {
    SchemaMigrationSteps() = delete;

    /// 1 → 2: every group object gains "modifiedAt" (1970-01-01 in the file's
    /// date form) unless it has one; "deletedGroups" becomes an empty object.
    static const SchemaMigrationStep& addModificationDatesAndTombstones();
    /// 2 → 3: every virtual display object gains "dynamicRange": "standard"
    /// unless it has one.
    static const SchemaMigrationStep& addDynamicRange();
    /// 3 → 4: every group object gains the default "extraDockSettings" unless
    /// it has some.
    static const SchemaMigrationStep& addExtraDockSettings();
    /// The three, oldest first.
    static const std::vector<SchemaMigrationStep>& all();
};

}  // namespace norvane::Persistence
