#pragma once

// The JSON value type and the coding errors, for headers. Only json_fwd is
// pulled in here; codecs are defined in .cpp files with JsonCoding.hpp.

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <string_view>
#include <vector>

#include "CoreTypes/Error.hpp"

namespace norvane::CoreTypes {

/// Objects keep insertion order, so a type writes its keys in its own order;
/// writers sort where a format asks for it.
using Json = nlohmann::ordered_json;

/// Where in a document a value sits: keys and "Index N" entries.
using CodingPath = std::vector<std::string>;

/// Why a JSON value could not be read as the type asked for.
class DecodingError final : public norvane::Error {
public:
    enum class Kind { keyNotFound, typeMismatch, valueNotFound, dataCorrupted };

    DecodingError(Kind kind, CodingPath path, std::string debugDescription);

    [[nodiscard]] Kind kind() const { return kind_; }
    [[nodiscard]] const CodingPath& codingPath() const { return path_; }
    [[nodiscard]] const std::string& debugDescription() const { return debug_; }

    /// e.g. `keyNotFound at groups[0].name: No value associated with key "name".`
    [[nodiscard]] std::string description() const override;

    bool operator==(const DecodingError& o) const {
        return kind_ == o.kind_ && path_ == o.path_ && debug_ == o.debug_;
    }

private:
    Kind kind_;
    CodingPath path_;
    std::string debug_;
};

/// A value the writer refuses, such as a non-finite number.
class EncodingError final : public norvane::Error {
public:
    EncodingError(CodingPath path, std::string debugDescription);
    [[nodiscard]] const CodingPath& codingPath() const { return path_; }
    [[nodiscard]] const std::string& debugDescription() const { return debug_; }
    [[nodiscard]] std::string description() const override;
    /// The same error seen from one level up: `component` (a key or an
    /// "Index N" entry) put in front of the path.
    [[nodiscard]] EncodingError prepending(std::string_view component) const;
    bool operator==(const EncodingError& o) const { return path_ == o.path_ && debug_ == o.debug_; }

private:
    CodingPath path_;
    std::string debug_;
};

/// How a document is written out.
struct JsonWriteOptions {
    /// Two-space indentation, one member per line, `"key" : value`.
    bool pretty = false;
    /// Keys of every object in byte order.
    bool sortedKeys = false;
    /// Forward slashes written as "\/".
    bool escapeSlashes = true;
};

/// Writes `value`. Whole-valued floats within ±2^53 are written without a
/// fraction ("60"), other floats as the shortest text that reads back to the
/// same double. Throws EncodingError for a non-finite number.
std::string writeJson(const Json& value, const JsonWriteOptions& options = {});

/// Parses a complete JSON text; integers stay integers. Throws DecodingError
/// (dataCorrupted, "The given data was not valid JSON.") when it is not JSON,
/// has anything but white space after the value, or nests arrays and objects
/// deeper than kMaxJsonDepth.
Json parseJson(std::string_view text);

/// Nesting depth past which a document is refused, so that no reader or
/// writer recurses without bound on outside input.
inline constexpr int kMaxJsonDepth = 512;

/// A value's coding: specialise with
///   static Json encode(const T&);                         // may throw EncodingError
///   static T decode(const Json&, const CodingPath& path); // throws DecodingError
template <class T>
struct JsonCodec;

}  // namespace norvane::CoreTypes
