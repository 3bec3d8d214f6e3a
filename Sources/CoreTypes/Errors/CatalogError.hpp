#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

#include "CoreTypes/Error.hpp"
#include "CoreTypes/Text/Unicode.hpp"

namespace norvane::CoreTypes {

/// Failures of catalogue loading.
/// Texts in payloads compare under canonical equivalence.
class CatalogError final : public norvane::Error {
public:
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

    explicit CatalogError(Case value) : value_(std::move(value)) {}

    static CatalogError invalidJSON(std::string reason) {
        return CatalogError(InvalidJSON{std::move(reason)});
    }
    static CatalogError bundledCatalogMissing() { return CatalogError(BundledCatalogMissing{}); }

    template <class C>
    [[nodiscard]] bool is() const {
        return std::holds_alternative<C>(value_);
    }
    template <class C>
    [[nodiscard]] const C* as() const {
        return std::get_if<C>(&value_);
    }
    [[nodiscard]] const Case& value() const { return value_; }

    /// The case name, then any payload in parentheses (labels as declared).
    [[nodiscard]] std::string description() const override;

    friend bool operator==(const CatalogError& a, const CatalogError& b) {
        return a.value_ == b.value_;
    }

private:
    Case value_;
};

}  // namespace norvane::CoreTypes
