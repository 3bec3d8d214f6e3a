#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

#include "CoreTypes/ErrorFamily.hpp"
#include "CoreTypes/Text/Unicode.hpp"

namespace norvane::CoreTypes {

/// The cases of PersistenceError.
struct PersistenceErrorCases {
    /// Reading or decoding a file or stored copy failed.
    struct Unreadable {
        std::string reason;
        friend bool operator==(const Unreadable& a, const Unreadable& b) {
            return Unicode::canonicallyEqual(a.reason, b.reason);
        }
    };
    /// The primary configuration file was damaged; the flag says whether the
    /// backup copy was used in its place.
    struct CorruptedPrimary {
        bool recoveredFromBackup{};
        bool operator==(const CorruptedPrimary&) const = default;
    };
    /// Encoding or writing failed.
    struct WriteFailed {
        std::string reason;
        friend bool operator==(const WriteFailed& a, const WriteFailed& b) {
            return Unicode::canonicallyEqual(a.reason, b.reason);
        }
    };
    /// The schema step from version `from` to `to` failed.
    struct MigrationFailed {
        std::int64_t from{};
        std::int64_t to{};
        std::string reason;
        friend bool operator==(const MigrationFailed& a, const MigrationFailed& b) {
            return a.from == b.from && a.to == b.to &&
                   Unicode::canonicallyEqual(a.reason, b.reason);
        }
    };
    /// The document's schema version is newer than this build knows.
    struct UnsupportedSchemaVersion {
        std::int64_t version{};
        bool operator==(const UnsupportedSchemaVersion&) const = default;
    };
    using Case = std::variant<Unreadable, CorruptedPrimary, WriteFailed, MigrationFailed,
                              UnsupportedSchemaVersion>;
};

/// Failures of configuration storage, backups and the cloud copy.
/// Texts in payloads compare under canonical equivalence.
class PersistenceError final
    : public norvane::ErrorFamily<PersistenceError, PersistenceErrorCases> {
public:
    using ErrorFamily::ErrorFamily;

    static PersistenceError unreadable(std::string reason) {
        return PersistenceError(Unreadable{std::move(reason)});
    }
    static PersistenceError corruptedPrimary(bool recoveredFromBackup) {
        return PersistenceError(CorruptedPrimary{recoveredFromBackup});
    }
    static PersistenceError writeFailed(std::string reason) {
        return PersistenceError(WriteFailed{std::move(reason)});
    }
    static PersistenceError migrationFailed(std::int64_t from, std::int64_t to,
                                            std::string reason) {
        return PersistenceError(MigrationFailed{from, to, std::move(reason)});
    }
    static PersistenceError unsupportedSchemaVersion(std::int64_t version) {
        return PersistenceError(UnsupportedSchemaVersion{version});
    }

    /// The case name, then any payload in parentheses (labels as declared).
    [[nodiscard]] std::string description() const override;
};

}  // namespace norvane::CoreTypes
