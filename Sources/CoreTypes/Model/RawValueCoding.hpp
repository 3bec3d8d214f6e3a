#pragma once

// JSON for raw-value enums: the raw value as a bare string. .cpp files only.

#include <string>

#include "CoreTypes/Coding/JsonCoding.hpp"
#include "CoreTypes/Model/RawValue.hpp"

namespace norvane::CoreTypes::Coding {

template <class E>
Json encodeRawValue(E value) {
    return Json(std::string(rawValue(value)));
}

/// A string naming no case is dataCorrupted.
template <class E>
E decodeRawValue(const Json& json, const CodingPath& path) {
    const std::string text = readString(json, path);
    if (auto value = fromRawValue<E>(text)) {
        return *value;
    }
    throwDataCorrupted(path, "Cannot initialize " + std::string(RawValueCases<E>::typeName) +
                                 " from invalid String value " + text);
}

}  // namespace norvane::CoreTypes::Coding
