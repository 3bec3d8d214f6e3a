#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

#include "CoreTypes/Error.hpp"
#include "CoreTypes/Model/DDCControl.hpp"

namespace norvane::CoreTypes {

/// Failures of hardware display control.
class DDCError final : public norvane::Error {
public:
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

    explicit DDCError(Case value) : value_(std::move(value)) {}

    static DDCError readFailed(DDCControl control) { return DDCError(ReadFailed{control}); }
    static DDCError writeFailed(DDCControl control) { return DDCError(WriteFailed{control}); }
    static DDCError unsupported() { return DDCError(Unsupported{}); }
    static DDCError serviceUnavailable() { return DDCError(ServiceUnavailable{}); }
    static DDCError softwareBrightnessUnavailable() {
        return DDCError(SoftwareBrightnessUnavailable{});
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

    friend bool operator==(const DDCError& a, const DDCError& b) { return a.value_ == b.value_; }

private:
    Case value_;
};

}  // namespace norvane::CoreTypes
