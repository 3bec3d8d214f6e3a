/*
 * Applies the strict rules for moving between Json values and C++ scalars, dates, points and
 * object members. Readers check the JSON kind first and then the range or format, and throw a
 * DecodingError carrying the path their caller passed in. ObjectReader and the case helpers extend
 * that path by a key as they go down, whereas encoding errors start with a short path and gain
 * components on the way up. Dates also depend on a per-thread setting, which must be in force
 * before the coding starts and last until it ends.
 */
#include "CoreTypes/Coding/JsonCoding.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <ctime>
#include <limits>

#include "CoreTypes/Coding/JsonTextWriter.hpp"
#include "CoreTypes/Text/NumberText.hpp"

namespace norvane::CoreTypes::Coding {

namespace {

using Kind = DecodingError::Kind;

/// The number as its JSON text, for error texts.
std::string jsonNumberText(const Json& v) {
    // Non-finite values have no JSON spelling, so they take describeDouble instead of numberText.
    if (v.is_number_float()) {
        const double d = v.get<double>();
        return std::isfinite(d) ? numberText(d) : describeDouble(d);
    }
    // The library counts unsigned numbers as integers too, so unsigned is asked first. Read as
    // signed, 18446744073709551615 would print as -1.
    return v.is_number_unsigned() ? std::to_string(v.get<std::uint64_t>())
                                  : std::to_string(v.get<std::int64_t>());
}

[[noreturn]] void throwDoesNotFit(const CodingPath& path, const Json& v, std::string_view type) {
    throwDataCorrupted(path, "Parsed JSON number <" + jsonNumberText(v) + "> does not fit in " +
                                 std::string(type) + ".");
}

/// A JSON integer, or a float without a fraction, inside T's range.
template <class T>
T readInteger(const Json& v, const CodingPath& path, std::string_view type) {
    using Limits = std::numeric_limits<T>;
    // Must come before the is_number_integer test, which is also true for unsigned values. For
    // UInt8, 255 passes and 300 is above the maximum and throws.
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(Limits::max())) {
            throwDoesNotFit(path, v, type);
        }
        return static_cast<T>(u);
    }
    if (v.is_number_integer()) {
        const auto i = v.get<std::int64_t>();
        if constexpr (Limits::is_signed) {
            if (i < static_cast<std::int64_t>(Limits::min()) ||
                i > static_cast<std::int64_t>(Limits::max())) {
                throwDoesNotFit(path, v, type);
            }
        } else {
            // The sign is tested first, so that the cast to unsigned only sees values it leaves
            // unchanged.
            if (i < 0 ||
                static_cast<std::uint64_t>(i) > static_cast<std::uint64_t>(Limits::max())) {
                throwDoesNotFit(path, v, type);
            }
        }
        return static_cast<T>(i);
    }
    if (v.is_number_float()) {
        const double d = v.get<double>();
        // Bounds as exact powers of two: T's max itself may not be a double.
        const double upper = std::ldexp(1.0, Limits::digits);
        // The minimum is zero or a negative power of two, so it converts to double exactly.
        const double lower = static_cast<double>(Limits::min());
        // The upper bound is exclusive because it is one past the maximum: UInt8 has 8 digits,
        // giving 256, so 255.0 passes while 256.0 and 12.5 throw. For Int64 the bound is 2^63. All
        // of this has to precede the cast, since converting an out-of-range or NaN double to an
        // integer is undefined.
        if (!std::isfinite(d) || std::trunc(d) != d || d < lower || d >= upper) {
            throwDoesNotFit(path, v, type);
        }
        return static_cast<T>(d);
    }
    throwTypeMismatch(path, type, v);
}

}  // namespace

// Returns a copy, so one parent path can serve all of its members in turn.
CodingPath appending(const CodingPath& path, std::string_view key) {
    CodingPath out = path;
    out.emplace_back(key);
    return out;
}

CodingPath appendingIndex(const CodingPath& path, std::size_t index) {
    return appending(path, "Index " + std::to_string(index));
}

std::string describeType(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return "a boolean";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
        case Json::value_t::number_float:
            return "a number";
        case Json::value_t::string:
            return "a string";
        case Json::value_t::array:
            return "an array";
        case Json::value_t::object:
            return "an object";
        case Json::value_t::binary:
        case Json::value_t::discarded:
            break;
    }
    return "no JSON value";
}

// Names only the kind of the value found, not its content, as in "Expected to decode Bool but
// found a string instead."
void throwTypeMismatch(const CodingPath& path, std::string_view expected, const Json& found) {
    throw DecodingError(Kind::typeMismatch, path,
                        "Expected to decode " + std::string(expected) + " but found " +
                            describeType(found) + " instead.");
}

void throwDataCorrupted(const CodingPath& path, std::string description) {
    throw DecodingError(Kind::dataCorrupted, path, std::move(description));
}

std::int64_t readInt64(const Json& v, const CodingPath& path) {
    return readInteger<std::int64_t>(v, path, "Int64");
}

std::int32_t readInt32(const Json& v, const CodingPath& path) {
    return readInteger<std::int32_t>(v, path, "Int32");
}

std::uint32_t readUInt32(const Json& v, const CodingPath& path) {
    return readInteger<std::uint32_t>(v, path, "UInt32");
}

std::uint16_t readUInt16(const Json& v, const CodingPath& path) {
    return readInteger<std::uint16_t>(v, path, "UInt16");
}

std::uint8_t readUInt8(const Json& v, const CodingPath& path) {
    return readInteger<std::uint8_t>(v, path, "UInt8");
}

double readDouble(const Json& v, const CodingPath& path) {
    if (!v.is_number()) {
        throwTypeMismatch(path, "Double", v);
    }
    // Integers are accepted and converted, so those beyond 2^53 may be rounded: 9007199254740993
    // reads as 9007199254740992.
    return v.get<double>();
}

bool readBool(const Json& v, const CodingPath& path) {
    // No conversion takes place: 0, 1 and "true" are all refused.
    if (!v.is_boolean()) {
        throwTypeMismatch(path, "Bool", v);
    }
    return v.get<bool>();
}

std::string readString(const Json& v, const CodingPath& path) {
    if (!v.is_string()) {
        throwTypeMismatch(path, "String", v);
    }
    return v.get<std::string>();
}

Uuid readUuid(const Json& v, const CodingPath& path) {
    if (!v.is_string()) {
        throwTypeMismatch(path, "a UUID string", v);
    }
    auto uuid = Uuid::parse(v.get_ref<const std::string&>());
    // A string of the wrong form is dataCorrupted, while a value that is no string at all was a
    // typeMismatch above.
    if (!uuid) {
        throwDataCorrupted(path, "Attempted to decode UUID from invalid UUID string.");
    }
    return *uuid;
}

Date readDate(const Json& v, const CodingPath& path) {
    if (ScopedJsonDateCoding::current() == JsonDateCoding::secondsSinceReferenceDate) {
        return Date{readDouble(v, path)};
    }
    const std::string text = readString(v, path);
    // yyyy-MM-ddTHH:mm:ssZ exactly.
    constexpr std::string_view shape = "dddd-dd-ddTdd:dd:ddZ";
    // Comparing length and characters first guarantees that the fields below hold digits only, so
    // stoi cannot throw on them.
    bool matches = text.size() == shape.size();
    for (std::size_t i = 0; matches && i < shape.size(); ++i) {
        matches = shape[i] == 'd' ? (text[i] >= '0' && text[i] <= '9') : text[i] == shape[i];
    }
    std::tm parts{};
    if (matches) {
        const auto number = [&](std::size_t at, std::size_t length) {
            return std::stoi(text.substr(at, length));
        };
        // std::tm counts years from 1900 and months from zero, so "2024-05-01" gives tm_year 124,
        // tm_mon 4 and tm_mday 1.
        parts.tm_year = number(0, 4) - 1900;
        parts.tm_mon = number(5, 2) - 1;
        parts.tm_mday = number(8, 2);
        parts.tm_hour = number(11, 2);
        parts.tm_min = number(14, 2);
        parts.tm_sec = number(17, 2);
        // timegm rewrites its argument, so it gets a copy and `parts` keeps the fields as read.
        // For month 13, tm_mon goes in as 12 and comes back as 0, which fails the comparison. The
        // year needs no comparison, because rolling into another year changes the month as well.
        std::tm normalized = parts;
        const std::time_t seconds = ::timegm(&normalized);
        // timegm rolls 31 April over into May; such a text is no date.
        matches = normalized.tm_mon == parts.tm_mon && normalized.tm_mday == parts.tm_mday &&
                  normalized.tm_hour == parts.tm_hour && normalized.tm_min == parts.tm_min &&
                  normalized.tm_sec == parts.tm_sec;
        if (matches) {
            return Date::fromUnixSeconds(static_cast<double>(seconds));
        }
    }
    // Both a wrong shape and an impossible calendar date end here, with the same error.
    throwDataCorrupted(path, "Expected date string to be ISO8601-formatted.");
}

Json writeDate(Date v, const CodingPath& path) {
    // Runs for both codings, since this is the step that refuses a non-finite date; in the text
    // form its result is otherwise unused.
    const Json seconds = writeDouble(v.secondsSinceReferenceDate, path);
    if (ScopedJsonDateCoding::current() == JsonDateCoding::secondsSinceReferenceDate) {
        return seconds;
    }
    return Json(v.formatUTC("%Y-%m-%dT%H:%M:%SZ"));
}

Json writeDouble(double v, const CodingPath& path) {
    if (!std::isfinite(v)) {
        throw EncodingError(
            path, "Unable to encode the non-finite number " + describeDouble(v) + " in JSON.");
    }
    // Stays a floating-point Json even when whole. The writer spells 60.0 as "60", which parses
    // back as an integer, and readDouble accepts that.
    return Json(v);
}

std::string numberText(double v) {
    std::string out;
    appendNumberText(out, v);
    return out;
}

ObjectReader::ObjectReader(const Json& object, CodingPath path)
    : object_(object), path_(std::move(path)) {
    // Uses path_ from here on, because the parameter was moved from in the initialiser list.
    if (!object_.is_object()) {
        throwTypeMismatch(path_, "an object", object_);
    }
}

bool ObjectReader::contains(std::string_view key) const {
    return find(key) != nullptr;
}

const Json* ObjectReader::find(std::string_view key) const {
    const auto it = object_.find(key);
    // A member holding null is still found, so contains() is true for it; require() and optional()
    // each decide what null means. The pointer refers into the object and is good only while that
    // stays alive and unchanged.
    return it == object_.end() ? nullptr : &*it;
}

const Json& ObjectReader::require(std::string_view key) const {
    const Json* v = find(key);
    // Missing and null are told apart: for {"a": null}, requiring "a" throws valueNotFound and
    // requiring "b" throws keyNotFound.
    if (v == nullptr) {
        throw DecodingError(Kind::keyNotFound, pathFor(key),
                            "No value associated with key \"" + std::string(key) + "\".");
    }
    if (v->is_null()) {
        throw DecodingError(
            Kind::valueNotFound, pathFor(key),
            "Expected a value for key \"" + std::string(key) + "\" but found null instead.");
    }
    return *v;
}

// Starts as an empty object rather than null, so finishing without setting a key gives {}.
ObjectWriter::ObjectWriter() : object_(Json::object()) {}

ObjectWriter& ObjectWriter::setJson(std::string_view key, Json value) {
    // Setting a key again replaces its value and keeps its first position in the order.
    object_[std::string(key)] = std::move(value);
    return *this;
}

std::string caseKey(const Json& object, std::initializer_list<std::string_view> cases,
                    const CodingPath& path) {
    if (!object.is_object()) {
        throwTypeMismatch(path, "an object", object);
    }
    std::string_view found;
    int count = 0;
    for (const auto name : cases) {
        // Members not named in `cases` are ignored, so {"a": {}, "extra": 1} with cases "a" and
        // "b" yields "a". A null member counts as present here and is refused later by
        // casePayload.
        if (object.find(name) != object.end()) {
            found = name;
            ++count;
        }
    }
    if (count != 1) {
        throw DecodingError(Kind::typeMismatch, path,
                            "Invalid number of keys found, expected one.");
    }
    // Copied into a string, so the result does not depend on the storage behind `cases`.
    return std::string(found);
}

ObjectReader casePayload(const Json& object, std::string_view caseName, const CodingPath& path) {
    const ObjectReader outer(object, path);
    // `outer` ends with this call, but require() returns a reference into `object`, so the
    // returned reader stays valid as long as the caller's object does. The payload's path includes
    // the case name.
    return ObjectReader(outer.require(caseName), outer.pathFor(caseName));
}

Json caseObject(std::string_view caseName, Json payload) {
    Json object = Json::object();
    object[std::string(caseName)] = std::move(payload);
    return object;
}

Json caseObject(std::string_view caseName) {
    // An empty object rather than null, because casePayload accepts nothing but an object.
    return caseObject(caseName, Json::object());
}

}  // namespace norvane::CoreTypes::Coding

namespace norvane::CoreTypes {

Json JsonCodec<Point>::encode(const Point& v) {
    // The paths are relative to the point and are completed by the encoders around it: a NaN in y,
    // set under "origin", is reported at origin[1].
    return Json::array(
        {Coding::writeDouble(v.x, {"Index 0"}), Coding::writeDouble(v.y, {"Index 1"})});
}

Point JsonCodec<Point>::decode(const Json& j, const CodingPath& p) {
    if (!j.is_array()) {
        Coding::throwTypeMismatch(p, "a point [x, y]", j);
    }
    // An array of the wrong length is dataCorrupted and is checked before the elements are
    // accessed, so [1] and [1, 2, 3] both fail here.
    if (j.size() != 2) {
        Coding::throwDataCorrupted(p, "Expected a point [x, y] but found an array of " +
                                          std::to_string(j.size()) + " elements.");
    }
    return Point{Coding::readDouble(j[0], Coding::appendingIndex(p, 0)),
                 Coding::readDouble(j[1], Coding::appendingIndex(p, 1))};
}

namespace {

// Each thread starts with the numeric form, and a scope opened on one thread has no effect on
// coding done by another.
thread_local JsonDateCoding currentDateCoding = JsonDateCoding::secondsSinceReferenceDate;

}  // namespace

// Stores the coding it replaces, so scopes can nest: an inner one gives back the outer one's
// choice, not the default.
ScopedJsonDateCoding::ScopedJsonDateCoding(JsonDateCoding coding)
    : previous_(std::exchange(currentDateCoding, coding)) {}

ScopedJsonDateCoding::~ScopedJsonDateCoding() {
    // Also runs when an exception leaves the scope. It writes the variable of the thread it runs
    // on, so a scope must end on the thread that opened it, and nested scopes in reverse order.
    currentDateCoding = previous_;
}

JsonDateCoding ScopedJsonDateCoding::current() {
    return currentDateCoding;
}

}  // namespace norvane::CoreTypes
