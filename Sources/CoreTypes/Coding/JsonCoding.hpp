#pragma once

// Strict reading and writing rules shared by every coded type. Include from
// .cpp files only: it pulls in the whole of nlohmann-json.

#include <nlohmann/json.hpp>

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "CoreTypes/Coding/Json.hpp"
#include "CoreTypes/Date.hpp"
#include "CoreTypes/Geometry.hpp"
#include "CoreTypes/Uuid.hpp"

namespace norvane::CoreTypes {

/// How dates are written and read.
enum class JsonDateCoding {
    /// Seconds since 2001-01-01 00:00:00 UTC as a number: the shared form.
    secondsSinceReferenceDate,
    /// ISO-8601 text in UTC, whole seconds: "2024-05-01T12:34:56Z".
    iso8601,
};

/// Makes every date coded on this thread while it lives, nested values
/// included, use `coding`; the previous coding comes back after it. For the
/// few documents (the support bundle's) whose dates are text.
class ScopedJsonDateCoding {
public:
    explicit ScopedJsonDateCoding(JsonDateCoding coding);
    ~ScopedJsonDateCoding();
    ScopedJsonDateCoding(const ScopedJsonDateCoding&) = delete;
    ScopedJsonDateCoding& operator=(const ScopedJsonDateCoding&) = delete;

    /// The coding in force on this thread.
    static JsonDateCoding current();

private:
    JsonDateCoding previous_;
};

}  // namespace norvane::CoreTypes

namespace norvane::CoreTypes::Coding {

CodingPath appending(const CodingPath& path, std::string_view key);
CodingPath appendingIndex(const CodingPath& path, std::size_t index);

/// The JSON type name used in error texts ("a string", "a number", ...).
std::string describeType(const Json& value);

[[noreturn]] void throwTypeMismatch(const CodingPath& path, std::string_view expected,
                                    const Json& found);
[[noreturn]] void throwDataCorrupted(const CodingPath& path, std::string description);

// Strict scalar reads. Integers: a JSON integer, or a float with no fraction,
// within the target's range (else dataCorrupted "Parsed JSON number <n> does
// not fit in <Type>."). Floats: any JSON number. Bools: true/false only.
std::int64_t readInt64(const Json& v, const CodingPath& path);
std::int32_t readInt32(const Json& v, const CodingPath& path);
std::uint32_t readUInt32(const Json& v, const CodingPath& path);
std::uint16_t readUInt16(const Json& v, const CodingPath& path);
std::uint8_t readUInt8(const Json& v, const CodingPath& path);
double readDouble(const Json& v, const CodingPath& path);
bool readBool(const Json& v, const CodingPath& path);
std::string readString(const Json& v, const CodingPath& path);
/// A string holding a UUID (either case).
Uuid readUuid(const Json& v, const CodingPath& path);
/// A date in the coding in force (ScopedJsonDateCoding): a number of
/// seconds since 2001-01-01 00:00:00 UTC, or ISO-8601 text in UTC with whole
/// seconds ("2024-05-01T12:34:56Z", nothing else).
Date readDate(const Json& v, const CodingPath& path);
/// A date in the coding in force; the ISO-8601 form drops the fraction of a
/// second. Throws EncodingError for a non-finite date.
Json writeDate(Date v, const CodingPath& path = {});

/// A finite double as a JSON number; throws EncodingError otherwise.
Json writeDouble(double v, const CodingPath& path = {});

/// A finite double as the writer spells it: whole values below 2^53 without a
/// fraction ("60"), others as the shortest text that reads back exactly.
std::string numberText(double v);

}  // namespace norvane::CoreTypes::Coding

namespace norvane::CoreTypes {

// Codecs of the shared scalars and containers.

#define NORVANE_SCALAR_CODEC(T, reader)                                              \
    template <>                                                                      \
    struct JsonCodec<T> {                                                            \
        static Json encode(const T& v) { return Json(v); }                           \
        static T decode(const Json& j, const CodingPath& p) { return reader(j, p); } \
    };
NORVANE_SCALAR_CODEC(std::int64_t, Coding::readInt64)
NORVANE_SCALAR_CODEC(std::int32_t, Coding::readInt32)
NORVANE_SCALAR_CODEC(std::uint32_t, Coding::readUInt32)
NORVANE_SCALAR_CODEC(std::uint16_t, Coding::readUInt16)
NORVANE_SCALAR_CODEC(std::uint8_t, Coding::readUInt8)
NORVANE_SCALAR_CODEC(bool, Coding::readBool)
NORVANE_SCALAR_CODEC(std::string, Coding::readString)
#undef NORVANE_SCALAR_CODEC

template <>
struct JsonCodec<double> {
    static Json encode(const double& v) { return Coding::writeDouble(v); }
    static double decode(const Json& j, const CodingPath& p) { return Coding::readDouble(j, p); }
};

template <>
struct JsonCodec<Uuid> {
    static Json encode(const Uuid& v) { return Json(v.string()); }
    static Uuid decode(const Json& j, const CodingPath& p) { return Coding::readUuid(j, p); }
};

template <>
struct JsonCodec<Date> {
    static Json encode(const Date& v) { return Coding::writeDate(v); }
    static Date decode(const Json& j, const CodingPath& p) { return Coding::readDate(j, p); }
};

/// A point is [x, y].
template <>
struct JsonCodec<Point> {
    static Json encode(const Point& v);
    static Point decode(const Json& j, const CodingPath& p);
};

template <class T>
struct JsonCodec<std::vector<T>> {
    static Json encode(const std::vector<T>& v) {
        Json a = Json::array();
        for (std::size_t i = 0; i < v.size(); ++i) {
            try {
                a.push_back(JsonCodec<T>::encode(v[i]));
            } catch (const EncodingError& e) {
                throw e.prepending("Index " + std::to_string(i));
            }
        }
        return a;
    }
    static std::vector<T> decode(const Json& j, const CodingPath& p) {
        if (!j.is_array()) {
            Coding::throwTypeMismatch(p, "an array", j);
        }
        std::vector<T> out;
        out.reserve(j.size());
        for (std::size_t i = 0; i < j.size(); ++i) {
            out.push_back(JsonCodec<T>::decode(j[i], Coding::appendingIndex(p, i)));
        }
        return out;
    }
};

/// A set is an array; duplicates collapse on reading.
template <class T>
struct JsonCodec<std::set<T>> {
    static Json encode(const std::set<T>& v) {
        Json a = Json::array();
        std::size_t i = 0;
        for (const auto& e : v) {
            try {
                a.push_back(JsonCodec<T>::encode(e));
            } catch (const EncodingError& err) {
                throw err.prepending("Index " + std::to_string(i));
            }
            ++i;
        }
        return a;
    }
    static std::set<T> decode(const Json& j, const CodingPath& p) {
        auto items = JsonCodec<std::vector<T>>::decode(j, p);
        return std::set<T>(items.begin(), items.end());
    }
};

template <class T>
Json encodeJson(const T& value) {
    return JsonCodec<T>::encode(value);
}

template <class T>
T decodeJson(const Json& json, const CodingPath& path = {}) {
    return JsonCodec<T>::decode(json, path);
}

/// Parses `text` and decodes it as T.
template <class T>
T decodeJsonText(std::string_view text) {
    return JsonCodec<T>::decode(parseJson(text), {});
}

}  // namespace norvane::CoreTypes

namespace norvane::CoreTypes::Coding {

/// Reads the members of one JSON object. Missing or null required members
/// fail (keyNotFound / valueNotFound); optional ones read as absent.
class ObjectReader {
public:
    /// Throws typeMismatch when `object` is not an object. The reader refers
    /// to `object`, which must outlive it.
    ObjectReader(const Json& object, CodingPath path);
    ObjectReader(const Json&& object, CodingPath path) = delete;

    [[nodiscard]] bool contains(std::string_view key) const;
    /// The member, or nullptr when missing.
    [[nodiscard]] const Json* find(std::string_view key) const;
    [[nodiscard]] CodingPath pathFor(std::string_view key) const { return appending(path_, key); }
    [[nodiscard]] const CodingPath& path() const { return path_; }
    [[nodiscard]] const Json& json() const { return object_; }

    /// The member; throws keyNotFound when missing and valueNotFound when null.
    [[nodiscard]] const Json& require(std::string_view key) const;

    template <class T>
    T required(std::string_view key) const {
        return JsonCodec<T>::decode(require(key), pathFor(key));
    }

    template <class T>
    std::optional<T> optional(std::string_view key) const {
        const Json* v = find(key);
        if (v == nullptr || v->is_null()) {
            return std::nullopt;
        }
        return JsonCodec<T>::decode(*v, pathFor(key));
    }

    /// The member when present and not null, else `fallback`.
    template <class T>
    T value(std::string_view key, T fallback) const {
        auto v = optional<T>(key);
        return v ? std::move(*v) : std::move(fallback);
    }

private:
    const Json& object_;
    CodingPath path_;
};

/// Builds one JSON object, keys in the order they are set.
class ObjectWriter {
public:
    ObjectWriter();

    /// Throws EncodingError, with `key` in its path, when the value cannot be written.
    template <class T>
    ObjectWriter& set(std::string_view key, const T& value) {
        try {
            object_[std::string(key)] = JsonCodec<T>::encode(value);
        } catch (const EncodingError& e) {
            throw e.prepending(key);
        }
        return *this;
    }

    /// Omits the key when absent.
    template <class T>
    ObjectWriter& setOptional(std::string_view key, const std::optional<T>& value) {
        if (value) {
            set(key, *value);
        }
        return *this;
    }

    ObjectWriter& setJson(std::string_view key, Json value);

    /// The object built; the writer is left empty. Works at the end of a chain
    /// of `set` calls as well as on a named writer.
    [[nodiscard]] Json finish() { return std::exchange(object_, Json::object()); }

private:
    Json object_;
};

/// For an enum with payloads: the one member of `object` named after a case.
/// Only members named in `cases` count; unless exactly one is present this
/// throws typeMismatch "Invalid number of keys found, expected one.".
std::string caseKey(const Json& object, std::initializer_list<std::string_view> cases,
                    const CodingPath& path);

/// The payload object of `caseName`; throws typeMismatch when not an object.
ObjectReader casePayload(const Json& object, std::string_view caseName, const CodingPath& path);

/// {"<caseName>": payload}; payload defaults to an empty object.
Json caseObject(std::string_view caseName, Json payload);
Json caseObject(std::string_view caseName);

/// A dictionary written as an array of alternating keys and values.
template <class K, class V, class Map>
Json encodePairs(const Map& map) {
    Json a = Json::array();
    for (const auto& [k, v] : map) {
        try {
            a.push_back(JsonCodec<K>::encode(k));
            a.push_back(JsonCodec<V>::encode(v));
        } catch (const EncodingError& e) {
            throw e.prepending("Index " + std::to_string(a.size()));
        }
    }
    return a;
}

/// Reads alternating keys and values; an odd length is dataCorrupted.
/// A repeated key keeps its last value.
template <class K, class V, class Map = std::map<K, V>>
Map decodePairs(const Json& array, const CodingPath& path) {
    if (!array.is_array()) {
        throwTypeMismatch(path, "an array", array);
    }
    if (array.size() % 2 != 0) {
        throwDataCorrupted(
            path, "Expected collection of key-value pairs; encountered odd-length array instead.");
    }
    Map out;
    for (std::size_t i = 0; i < array.size(); i += 2) {
        K k = JsonCodec<K>::decode(array[i], appendingIndex(path, i));
        V v = JsonCodec<V>::decode(array[i + 1], appendingIndex(path, i + 1));
        out.insert_or_assign(std::move(k), std::move(v));
    }
    return out;
}

}  // namespace norvane::CoreTypes::Coding
