#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

#include "CoreTypes/ErrorFamily.hpp"
#include "CoreTypes/Text/Unicode.hpp"

namespace norvane::CoreTypes {

/// The cases of DiagnosticsError.
struct DiagnosticsErrorCases {
    /// Producing the support bundle, or a part of it such as the log
    /// snapshot, failed.
    struct ExportFailed {
        std::string reason;
        friend bool operator==(const ExportFailed& a, const ExportFailed& b) {
            return Unicode::canonicallyEqual(a.reason, b.reason);
        }
    };
    using Case = std::variant<ExportFailed>;
};

/// Failures of the diagnostics export.
/// Texts in payloads compare under canonical equivalence.
class DiagnosticsError final
    : public norvane::ErrorFamily<DiagnosticsError, DiagnosticsErrorCases> {
public:
    using ErrorFamily::ErrorFamily;

    static DiagnosticsError exportFailed(std::string reason) {
        return DiagnosticsError(ExportFailed{std::move(reason)});
    }

    /// The case name, then any payload in parentheses (labels as declared).
    [[nodiscard]] std::string description() const override;
};

}  // namespace norvane::CoreTypes
