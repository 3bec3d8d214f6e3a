#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <variant>

#include "CoreTypes/Error.hpp"

namespace norvane::DDCKit {

/// Failures of one I2C transfer or of finding a display's I2C path. Stays
/// inside the monitor controls: the controller turns it into its own errors.
class I2CError final : public norvane::Error {
public:
    /// This machine has no transport at all.
    struct ServiceUnavailable {
        bool operator==(const ServiceUnavailable&) const = default;
    };
    /// No I2C path to the display exists or opens.
    struct Unreachable {
        bool operator==(const Unreachable&) const = default;
    };
    /// The platform transfer did not finish within the transport's timeout.
    struct TimedOut {
        bool operator==(const TimedOut&) const = default;
    };
    /// The platform transfer finished with a non-zero status, or a read had
    /// no request to answer.
    struct TransferFailed {
        bool operator==(const TransferFailed&) const = default;
    };
    using Case = std::variant<ServiceUnavailable, Unreachable, TimedOut, TransferFailed>;

    explicit I2CError(Case value) : value_(std::move(value)) {}

    static I2CError serviceUnavailable() { return I2CError(ServiceUnavailable{}); }
    static I2CError unreachable() { return I2CError(Unreachable{}); }
    static I2CError timedOut() { return I2CError(TimedOut{}); }
    static I2CError transferFailed() { return I2CError(TransferFailed{}); }

    template <class C>
    [[nodiscard]] bool is() const {
        return std::holds_alternative<C>(value_);
    }
    [[nodiscard]] const Case& value() const { return value_; }

    /// The case name.
    [[nodiscard]] std::string description() const override;

    friend bool operator==(const I2CError& a, const I2CError& b) { return a.value_ == b.value_; }

private:
    Case value_;
};

}  // namespace norvane::DDCKit

template <>
struct std::hash<norvane::DDCKit::I2CError> {
    std::size_t operator()(const norvane::DDCKit::I2CError& e) const noexcept {
        return e.value().index();
    }
};
