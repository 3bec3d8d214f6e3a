#pragma once

#include <utility>
#include <variant>

#include "CoreTypes/Error.hpp"

namespace norvane {

/// Base of an error family whose value is one of a fixed set of cases, each a
/// struct with its payload. `Cases` declares the case structs and `Case`, the
/// variant of them; the family inherits both, so `Family::SomeCase` names a
/// case. A family adds its factories and its `description()`:
///
///     struct ExampleErrorCases {
///         struct Broken {
///             std::string reason;
///             bool operator==(const Broken&) const = default;
///         };
///         struct Gone {
///             bool operator==(const Gone&) const = default;
///         };
///         using Case = std::variant<Broken, Gone>;
///     };
///
///     class ExampleError final : public ErrorFamily<ExampleError, ExampleErrorCases> {
///     public:
///         using ErrorFamily::ErrorFamily;
///         static ExampleError gone() { return ExampleError(Gone{}); }
///         std::string description() const override;
///     };
template <class Family, class Cases>
class ErrorFamily : public Error, public Cases {
public:
    using Case = typename Cases::Case;

    explicit ErrorFamily(Case value) : value_(std::move(value)) {}

    template <class C>
    [[nodiscard]] bool is() const {
        return std::holds_alternative<C>(value_);
    }
    template <class C>
    [[nodiscard]] const C* as() const {
        return std::get_if<C>(&value_);
    }
    [[nodiscard]] const Case& value() const { return value_; }

    /// Same case with equal payloads.
    friend bool operator==(const Family& a, const Family& b) { return a.value() == b.value(); }

private:
    Case value_;
};

}  // namespace norvane
