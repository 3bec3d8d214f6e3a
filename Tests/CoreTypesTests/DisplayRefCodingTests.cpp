/*
 * Tests the JSON form of DisplayRef: an object whose single known key names the case and whose
 * value holds the payload. Encoding is compared as exact text, decoding as values, and broken
 * input goes through decodeFailure, which turns the thrown error into a value whose kind and text
 * can be checked.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CoreTypes/Coding/JsonCoding.hpp"
#include "CoreTypes/Model/DisplayRef.hpp"

using namespace norvane::CoreTypes;

namespace {

const Uuid kSpec = *Uuid::parse("5E1F7E57-0000-4000-8000-000000000001");

DecodingError decodeFailure(std::string_view text) {
    try {
        (void)decodeJsonText<DisplayRef>(text);
    } catch (const DecodingError& e) {
        return e;
    }
    // Reached only if decoding succeeded. The test is marked as failed here, so the error returned
    // below only satisfies the return type; it cannot let a case that expects dataCorrupted pass.
    ADD_FAILURE() << "decoded: " << text;
    return DecodingError(DecodingError::Kind::dataCorrupted, {}, "");
}

}  // namespace

TEST(DisplayRefCoding, EncodesEachCaseAsOneKeyObject) {
    EXPECT_EQ(writeJson(encodeJson(DisplayRef::virtualDisplay(kSpec))),
              R"({"virtual":{"_0":"5E1F7E57-0000-4000-8000-000000000001"}})");
    EXPECT_EQ(writeJson(encodeJson(DisplayRef::physical("1552-41001-0"))),
              R"({"physical":{"colorSyncUUID":"1552-41001-0"}})");
}

TEST(DisplayRefCoding, DecodesKnownKeysAndIgnoresOthers) {
    EXPECT_EQ(decodeJsonText<DisplayRef>(
                  R"({"virtual":{"_0":"5e1f7e57-0000-4000-8000-000000000001","x":1},"extra":2})"),
              DisplayRef::virtualDisplay(kSpec));
    EXPECT_EQ(decodeJsonText<DisplayRef>(R"({"physical":{"colorSyncUUID":""}})"),
              DisplayRef::physical(""));
}

TEST(DisplayRefCoding, RejectsMalformedObjects) {
    struct Case {
        const char* json;
        DecodingError::Kind kind;
        std::string debug;  // empty: only the kind is checked
    };
    // Only known keys are counted: {"screen":{}} has none and fails like the empty object, and two
    // known keys fail as well, while an unknown key beside one known key was accepted above.
    const std::vector<Case> cases = {
        {R"({})", DecodingError::Kind::typeMismatch, "Invalid number of keys found, expected one."},
        {R"({"virtual":{"_0":"5E1F7E57-0000-4000-8000-000000000001"},"physical":{"colorSyncUUID":"a"}})",
         DecodingError::Kind::typeMismatch, "Invalid number of keys found, expected one."},
        {R"({"screen":{}})", DecodingError::Kind::typeMismatch,
         "Invalid number of keys found, expected one."},
        {R"({"virtual":{}})", DecodingError::Kind::keyNotFound, ""},
        {R"({"physical":{"colorSyncUUID":5}})", DecodingError::Kind::typeMismatch, ""},
        {R"({"virtual":{"_0":"not-a-uuid"}})", DecodingError::Kind::dataCorrupted, ""},
        {R"({"virtual":"5E1F7E57-0000-4000-8000-000000000001"})", DecodingError::Kind::typeMismatch,
         ""},
        {R"([])", DecodingError::Kind::typeMismatch, ""},
    };
    for (const auto& c : cases) {
        const DecodingError e = decodeFailure(c.json);
        EXPECT_EQ(e.kind(), c.kind) << c.json << ": " << e.description();
        if (!c.debug.empty()) {
            EXPECT_EQ(e.debugDescription(), c.debug) << c.json;
        }
    }
}
