#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "CoreTypes/Coding/JsonCoding.hpp"

namespace norvane::CoreTypes::testing {

/// Decodes `text`, encodes the result, decodes that again: both values must be
/// equal. Returns the first value.
template <class T>
T decodeRoundTrip(std::string_view text) {
    const T first = decodeJsonText<T>(text);
    const std::string written = writeJson(encodeJson(first));
    const T second = decodeJsonText<T>(written);
    EXPECT_EQ(first, second) << "after writing " << written;
    return first;
}

/// Encodes then decodes `value`: the result must be equal.
template <class T>
void expectEncodeRoundTrip(const T& value) {
    const std::string written = writeJson(encodeJson(value));
    EXPECT_EQ(decodeJsonText<T>(written), value) << "after writing " << written;
}

template <class T>
std::string encodedText(const T& value) {
    return writeJson(encodeJson(value));
}

/// The error decoding `text` as T throws, or nothing when it decodes.
template <class T>
std::optional<DecodingError> decodingError(std::string_view text) {
    try {
        (void)decodeJsonText<T>(text);
    } catch (const DecodingError& e) {
        return e;
    }
    return std::nullopt;
}

inline const char* kindName(DecodingError::Kind kind) {
    switch (kind) {
        case DecodingError::Kind::keyNotFound:
            return "keyNotFound";
        case DecodingError::Kind::typeMismatch:
            return "typeMismatch";
        case DecodingError::Kind::valueNotFound:
            return "valueNotFound";
        case DecodingError::Kind::dataCorrupted:
            return "dataCorrupted";
    }
    return "?";
}

/// One malformed input and the kind of error it must give.
struct MalformedCase {
    std::string json;
    DecodingError::Kind kind;
};

template <class T>
void expectDecodingFails(const MalformedCase& c) {
    const auto error = decodingError<T>(c.json);
    ASSERT_TRUE(error.has_value()) << "decoded: " << c.json;
    EXPECT_EQ(kindName(error->kind()), std::string(kindName(c.kind)))
        << c.json << " -> " << error->description();
}

}  // namespace norvane::CoreTypes::testing
