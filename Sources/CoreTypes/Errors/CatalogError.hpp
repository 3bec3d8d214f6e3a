#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

#include "CoreTypes/ErrorFamily.hpp"
#include "CoreTypes/Text/Unicode.hpp"

namespace norvane::CoreTypes {

/// The cases of CatalogError.
struct CatalogErrorCases {
    /// Decoding a catalogue file failed.
    struct InvalidJSON {
        std::string reason;
        friend bool operator==(const InvalidJSON& a, const InvalidJSON& b) {
            return Unicode::canonicallyEqual(a.reason, b.reason);
        }
    };
    /// The catalogue that ships with the app is missing.
    struct BundledCatalogMissing {
        bool operator==(const BundledCatalogMissing&) const = default;
    };
    using Case = std::variant<InvalidJSON, BundledCatalogMissing>;
};

/// Failures of catalogue loading.
/// Texts in payloads compare under canonical equivalence.
class CatalogError final : public norvane::ErrorFamily<CatalogError, CatalogErrorCases> {
public:
    using ErrorFamily::ErrorFamily;

    static CatalogError invalidJSON(std::string reason) {
        return CatalogError(InvalidJSON{std::move(reason)});
    }
    static CatalogError bundledCatalogMissing() { return CatalogError(BundledCatalogMissing{}); }

    /// The case name, then any payload in parentheses (labels as declared).
    [[nodiscard]] std::string description() const override;
};

}  // namespace norvane::CoreTypes
