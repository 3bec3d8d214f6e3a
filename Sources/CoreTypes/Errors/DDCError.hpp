#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

#include "CoreTypes/ErrorFamily.hpp"
#include "CoreTypes/Model/DDCControl.hpp"

namespace norvane::CoreTypes {

/// The cases of DDCError.
struct DDCErrorCases {
    /// Reading this control from the display failed.
    struct ReadFailed {
        DDCControl control{DDCControl::brightness};
        bool operator==(const ReadFailed&) const = default;
    };
    /// Writing this control to the display failed.
    struct WriteFailed {
        DDCControl control{DDCControl::brightness};
        bool operator==(const WriteFailed&) const = default;
    };
    /// The display does not offer the control.
    struct Unsupported {
        bool operator==(const Unsupported&) const = default;
    };
    /// No channel to the display's control bus is available.
    struct ServiceUnavailable {
        bool operator==(const ServiceUnavailable&) const = default;
    };
    /// Applying the software (gamma) brightness failed.
    struct SoftwareBrightnessUnavailable {
        bool operator==(const SoftwareBrightnessUnavailable&) const = default;
    };
    using Case = std::variant<ReadFailed, WriteFailed, Unsupported, ServiceUnavailable,
                              SoftwareBrightnessUnavailable>;
};

/// Failures of hardware display control.
class DDCError final : public norvane::ErrorFamily<DDCError, DDCErrorCases> {
public:
    using ErrorFamily::ErrorFamily;

    static DDCError readFailed(DDCControl control) { return DDCError(ReadFailed{control}); }
    static DDCError writeFailed(DDCControl control) { return DDCError(WriteFailed{control}); }
    static DDCError unsupported() { return DDCError(Unsupported{}); }
    static DDCError serviceUnavailable() { return DDCError(ServiceUnavailable{}); }
    static DDCError softwareBrightnessUnavailable() {
        return DDCError(SoftwareBrightnessUnavailable{});
    }

    /// The case name, then any payload in parentheses (labels as declared).
    [[nodiscard]] std::string description() const override;
};

}  // namespace norvane::CoreTypes
