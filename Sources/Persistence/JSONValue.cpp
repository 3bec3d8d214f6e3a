/*
 * Turns parsed JSON into JSONValue's variant and back, and looks up and compares the results. Text
 * goes through parseJson and then fromJson, which recurses into arrays and objects and settles
 * each number as an Int64 or a double; toJson walks the tree the other way. Equality treats
 * canonically equivalent strings and keys as the same, whereas member finds a key only by its
 * exact bytes.
 */
#include "Persistence/JSONValue.hpp"

#include <cmath>
#include <limits>

#include "CoreTypes/Coding/JsonCoding.hpp"
#include "CoreTypes/Text/Unicode.hpp"

namespace norvane::Persistence {

using CoreTypes::Json;

namespace {

/// A float that is a whole number inside Int64 counts as an integer, the same
/// rule the typed readers follow, so "4.0" is schema version 4.
JSONValue fromFloat(double d) {
    // 2^63 is exact as a double; Int64's max is not.
    constexpr double upper = 9223372036854775808.0;
    // The range test keeps the cast defined: -2^63 fits and is let in, 2^63 does not and stays a
    // double. So 4.0 becomes the integer 4, while 4.5, NaN and the infinities remain doubles.
    if (std::isfinite(d) && std::trunc(d) == d && d >= -upper && d < upper) {
        return JSONValue::integer(static_cast<std::int64_t>(d));
    }
    return JSONValue::number(d);
}

bool objectsEqual(const JSONValue::Object& a, const JSONValue::Object& b) {
    // The loop only looks up a's members in b, so without this test {"x":1} would equal
    // {"x":1,"y":2}.
    if (a.size() != b.size()) {
        return false;
    }
    for (const auto& [key, value] : a) {
        auto it = b.find(key);
        // The map orders keys by their bytes, so an equivalent spelling may sit anywhere in it.
        // The linear scan runs only after the exact lookup has missed.
        if (it == b.end()) {
            // Keys that differ only in their Unicode composition are one key.
            for (it = b.begin(); it != b.end(); ++it) {
                if (CoreTypes::Unicode::canonicallyEqual(it->first, key)) {
                    break;
                }
            }
            if (it == b.end()) {
                return false;
            }
        }
        if (!(it->second == value)) {
            return false;
        }
    }
    return true;
}

}  // namespace

const JSONValue* JSONValue::member(std::string_view key) const {
    const auto* object = as<Object>();
    if (object == nullptr) {
        return nullptr;
    }
    // The pointer returned leads into this value, so it lasts only as long as that member does.
    const auto it = object->find(std::string(key));
    return it == object->end() ? nullptr : &it->second;
}

JSONValue JSONValue::fromJson(const Json& json) {
    switch (json.type()) {
        case Json::value_t::null:
            return null();
        case Json::value_t::boolean:
            return boolean(json.get<bool>());
        case Json::value_t::number_integer:
            return integer(json.get<std::int64_t>());
        case Json::value_t::number_unsigned: {
            const auto u = json.get<std::uint64_t>();
            // 9223372036854775807 still becomes an integer. One more becomes a double, and above
            // that low digits can be lost: 18446744073709551615 reads as 18446744073709551616.0.
            if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                return integer(static_cast<std::int64_t>(u));
            }
            return number(static_cast<double>(u));
        }
        case Json::value_t::number_float:
            return fromFloat(json.get<double>());
        case Json::value_t::string:
            return string(json.get<std::string>());
        case Json::value_t::array: {
            Array items;
            items.reserve(json.size());
            for (const auto& item : json) {
                items.push_back(fromJson(item));
            }
            return array(std::move(items));
        }
        case Json::value_t::object: {
            Object members;
            for (const auto& [key, item] : json.items()) {
                members.insert_or_assign(key, fromJson(item));
            }
            return object(std::move(members));
        }
        // Neither kind has a JSON text form, so both leave the switch for the throw.
        case Json::value_t::binary:
        case Json::value_t::discarded:
            break;
    }
    CoreTypes::Coding::throwDataCorrupted({}, "The given data was not valid JSON.");
}

JSONValue JSONValue::parse(std::string_view text) {
    return fromJson(CoreTypes::parseJson(text));
}

Json JSONValue::toJson() const {
    return std::visit(
        [](const auto& v) -> Json {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, Null>) {
                return Json(nullptr);
            } else if constexpr (std::is_same_v<T, double>) {
                return CoreTypes::Coding::writeDouble(v);
            } else if constexpr (std::is_same_v<T, Array>) {
                // Starting from an explicit array keeps an empty one as []; a default Json would
                // be written as null.
                Json out = Json::array();
                for (const auto& item : v) {
                    out.push_back(item.toJson());
                }
                return out;
            } else if constexpr (std::is_same_v<T, Object>) {
                Json out = Json::object();
                for (const auto& [key, item] : v) {
                    out[key] = item.toJson();
                }
                return out;
            } else {
                return Json(v);
            }
        },
        value_);
}

bool operator==(const JSONValue& a, const JSONValue& b) {
    // Must come first: the visitor dereferences get_if for a's type, which is null when b holds
    // another case.
    if (a.value_.index() != b.value_.index()) {
        return false;
    }
    return std::visit(
        [&b](const auto& va) -> bool {
            using T = std::decay_t<decltype(va)>;
            const T& vb = *std::get_if<T>(&b.value_);
            if constexpr (std::is_same_v<T, std::string>) {
                return CoreTypes::Unicode::canonicallyEqual(va, vb);
            } else if constexpr (std::is_same_v<T, JSONValue::Object>) {
                return objectsEqual(va, vb);
            } else {
                // Arrays compare element by element, in order, through this same operator. NaN is
                // unequal even to itself.
                return va == vb;
            }
        },
        a.value_);
}

}  // namespace norvane::Persistence
