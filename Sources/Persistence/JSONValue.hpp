#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "CoreTypes/Coding/Json.hpp"

namespace norvane::Persistence {

/// A JSON document whose shape is not known in advance: what the schema
/// migration works on before the typed file form can be decoded.
class JSONValue {
public:
    struct Null {
        bool operator==(const Null&) const = default;
    };
    using Array = std::vector<JSONValue>;
    /// Member order is not kept.
    using Object = std::map<std::string, JSONValue>;
    using Case = std::variant<bool, std::int64_t, double, std::string, Array, Object, Null>;

    /// null.
    JSONValue() : value_(Null{}) {}
    explicit JSONValue(Case value) : value_(std::move(value)) {}

    static JSONValue boolean(bool v) { return JSONValue(std::in_place_type<bool>, v); }
    static JSONValue integer(std::int64_t v) {
        return JSONValue(std::in_place_type<std::int64_t>, v);
    }
    static JSONValue number(double v) { return JSONValue(std::in_place_type<double>, v); }
    static JSONValue string(std::string v) {
        return JSONValue(std::in_place_type<std::string>, std::move(v));
    }
    static JSONValue array(Array v = {}) {
        return JSONValue(std::in_place_type<Array>, std::move(v));
    }
    static JSONValue object(Object v = {}) {
        return JSONValue(std::in_place_type<Object>, std::move(v));
    }
    static JSONValue null() { return JSONValue(); }

    template <class C>
    [[nodiscard]] bool is() const {
        return std::holds_alternative<C>(value_);
    }
    template <class C>
    [[nodiscard]] const C* as() const {
        return std::get_if<C>(&value_);
    }
    template <class C>
    [[nodiscard]] C* as() {
        return std::get_if<C>(&value_);
    }
    [[nodiscard]] const Case& value() const { return value_; }

    /// The member named `key` of an object; nullptr when the object lacks it
    /// and for every value that is not an object.
    [[nodiscard]] const JSONValue* member(std::string_view key) const;

    /// Reads a value in the first form that fits, in this order: null, bool,
    /// a whole number within Int64 (`int`), any other number (`double`),
    /// string, array, object. A number is never taken as a bool.
    static JSONValue fromJson(const CoreTypes::Json& json);
    /// Parses a complete JSON text. Throws CoreTypes::DecodingError when the
    /// text is not JSON.
    static JSONValue parse(std::string_view text);

    /// Throws CoreTypes::EncodingError for a non-finite double.
    [[nodiscard]] CoreTypes::Json toJson() const;

    /// Same case and equal payloads: `int(1)` differs from `double(1.0)`,
    /// strings and object keys compare under canonical equivalence.
    friend bool operator==(const JSONValue& a, const JSONValue& b);

private:
    template <class T, class... Args>
    explicit JSONValue(std::in_place_type_t<T> type, Args&&... args)
        : value_(type, std::forward<Args>(args)...) {}

    Case value_;
};

}  // namespace norvane::Persistence
