#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

#include "CoreTypes/Error.hpp"
#include "CoreTypes/Text/Unicode.hpp"

namespace norvane::CoreTypes {

/// Failures of the diagnostics export.
/// Texts in payloads compare under canonical equivalence.
class DiagnosticsError final : public norvane::Error {
public:
    /// Producing the support bundle, or a part of it such as the log
    /// snapshot, failed.
    struct ExportFailed {
        std::string reason;
        friend bool operator==(const ExportFailed& a, const ExportFailed& b) {
            return Unicode::canonicallyEqual(a.reason, b.reason);
        }
    };
    using Case = std::variant<ExportFailed>;

    explicit DiagnosticsError(Case value) : value_(std::move(value)) {}

    static DiagnosticsError exportFailed(std::string reason) {
        return DiagnosticsError(ExportFailed{std::move(reason)});
    }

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

    friend bool operator==(const DiagnosticsError& a, const DiagnosticsError& b) {
        return a.value_ == b.value_;
    }

private:
    Case value_;
};

}  // namespace norvane::CoreTypes
