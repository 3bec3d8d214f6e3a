/*
 * Pins the exact bytes that the JSON writer produces and the texts that the parser takes or
 * refuses. Output is compared with literals for compact, pretty and sorted forms, escapes and
 * numbers, and some of it is parsed again to show that the value survives. Two tests instead
 * compare one route with another: numberText with std::to_chars, and plainKey with key.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "CoreTypes/Coding/JsonCoding.hpp"
#include "CoreTypes/Coding/JsonTextWriter.hpp"

using namespace norvane::CoreTypes;

namespace {

const JsonWriteOptions kPrettySorted{.pretty = true, .sortedKeys = true};

Json number(double d) {
    // The value is held as a float even when it is whole, so the tests can see how 60.0 is spelt.
    return Json(d);
}

}  // namespace

TEST(JsonWriter, CompactKeepsInsertionOrder) {
    // The keys are added out of alphabetical order, so any sorting would show in the output.
    Json j = Json::object();
    j["status"] = Json::object(
        {{"_0", Json::object({{"stateDescription", "idle"}, {"groupNames", Json::array()}})}});
    j["flag"] = false;
    j["none"] = nullptr;
    j["n"] = -3;
    EXPECT_EQ(
        writeJson(j),
        R"({"status":{"_0":{"stateDescription":"idle","groupNames":[]}},"flag":false,"none":null,"n":-3})");
}

TEST(JsonWriter, PrettySortedLayout) {
    const Json doc = parseJson(R"({
        "schemaVersion": 4,
        "settings": {},
        "groups": [{
            "symbol": "display.2", "name": "Desk/Home",
            "layout": {"virtual:B": {"y": 0, "x": 1512.5}, "physical:A": {"x": 0, "y": 0}},
            "protectedDisplays": [], "displays": ["b", "a"]
        }]
    })");
    // The pretty form puts a space on both sides of the colon, writes empty containers with one
    // space inside and escapes the slash. Keys are sorted at each level, but arrays keep their
    // order: "b" stays before "a".
    const std::string expected = R"({
  "groups" : [
    {
      "displays" : [
        "b",
        "a"
      ],
      "layout" : {
        "physical:A" : {
          "x" : 0,
          "y" : 0
        },
        "virtual:B" : {
          "x" : 1512.5,
          "y" : 0
        }
      },
      "name" : "Desk\/Home",
      "protectedDisplays" : [ ],
      "symbol" : "display.2"
    }
  ],
  "schemaVersion" : 4,
  "settings" : { }
})";
    EXPECT_EQ(writeJson(doc, kPrettySorted), expected);
    // Json equality counts key order, so compare the sorted compact forms.
    EXPECT_EQ(writeJson(parseJson(expected), {.sortedKeys = true}),
              writeJson(doc, {.sortedKeys = true}));
}

TEST(JsonWriter, SortedKeysUseByteOrder) {
    // Bytes decide the order: digits, upper case, underscore, lower case, then the lead byte of é.
    // "10" precedes "9" because '1' is less than '9'.
    const Json j = parseJson(R"({"é":1,"b":2,"_0":3,"B":4,"a":{"z":1,"Z":2},"10":5,"9":6})");
    EXPECT_EQ(writeJson(j, {.sortedKeys = true}),
              R"({"10":5,"9":6,"B":4,"_0":3,"a":{"Z":2,"z":1},"b":2,"é":1})");
    // Unsorted output keeps the document's own order.
    EXPECT_EQ(writeJson(j), R"({"é":1,"b":2,"_0":3,"B":4,"a":{"z":1,"Z":2},"10":5,"9":6})");
}

TEST(JsonWriter, StringEscapes) {
    // The zero byte is appended as a character because inside a literal it would end the text
    // early. Control bytes below 0x20 are escaped, by the short form where JSON has one, while
    // 0x7f is written as it is.
    const std::string raw = std::string("q\"b\\s/\b\f\n\r\t") + '\x01' + '\x1f' + '\0' + "\x7f é 😀";
    EXPECT_EQ(writeJson(Json(raw)),
              "\"q\\\"b\\\\s\\/\\b\\f\\n\\r\\t\\u0001\\u001f\\u0000\x7f é 😀\"");
    EXPECT_EQ(writeJson(Json("a/b"), {.escapeSlashes = false}), R"("a/b")");
    EXPECT_EQ(parseJson(writeJson(Json(raw))), Json(raw));
    // Bytes that are not UTF-8 would make the document unreadable.
    EXPECT_EQ(writeJson(Json("a\xFF"
                             "b")),
              "\"a\xEF\xBF\xBD"
              "b\"");
    // Keys are escaped by the same rules as values.
    EXPECT_EQ(writeJson(Json::object({{"k\n", 1}})), R"({"k\n":1})");
}

TEST(JsonWriter, NumberSpelling) {
    struct Case {
        Json value;
        const char* text;
    };
    // Whole floats are written like integers here up to 2^53, but 1e16 takes an exponent. 0.0001
    // becomes 1e-04, which is one character shorter.
    const Case cases[] = {
        {number(60.0), "60"},
        {number(-0.5), "-0.5"},
        {number(59.94), "59.94"},
        {number(0.1), "0.1"},
        {number(-978307200.0), "-978307200"},
        {number(9007199254740991.0), "9007199254740991"},
        {number(9007199254740992.0), "9007199254740992"},
        {number(1e16), "1e+16"},
        {number(1.5e300), "1.5e+300"},
        {number(0.0001), "1e-04"},
        {number(5e-324), "5e-324"},
        {number(0.0), "0"},
        {Json(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
        {Json(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(writeJson(c.value), c.text);
        if (c.value.is_number_float()) {
            const double back = parseJson(c.text).get<double>();
            // Comparing bytes is stricter than ==, which would treat 0.0 and -0.0 as equal.
            EXPECT_EQ(std::memcmp(&back, &c.value.get_ref<const double&>(), sizeof back), 0)
                << c.text;
        }
    }
    // Integers stay integers on reading; whole floats written as integers do too.
    EXPECT_TRUE(parseJson("60").is_number_integer());
    EXPECT_TRUE(parseJson("60.0").is_number_float());
    EXPECT_TRUE(parseJson(writeJson(number(60.0))).is_number_integer());
}

// Fractions are spelt by a shortcut for a few decimals; its bytes must be the
// shortest text's, including for the doubles right beside such decimals.
TEST(JsonWriter, FractionsAreTheShortestTextThatReadsBack) {
    // The fixed seed gives the same numbers on each run, so a failure can be repeated. Overflow in
    // the unsigned arithmetic simply wraps.
    std::uint64_t state = 0x9E3779B97F4A7C15ULL;
    const auto next = [&state] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // The low bits of such a generator repeat soonest, so they are dropped; the 53 bits left
        // fit a double exactly.
        return state >> 11;
    };
    for (const double scale : {10.0, 100.0, 1000.0, 10000.0}) {
        for (int i = 0; i < 20000; ++i) {
            // Mostly small values, as in a file, and some up to and past 1e9.
            const std::uint64_t range = (i % 4 == 0) ? 2'000'000'000'000ULL : 200'000ULL;
            // With scale 100, the small range gives 0 to 1999.99. The large one stays below 2e11
            // at scale 10 and below 2e8 at scale 10000.
            const double decimal = static_cast<double>(next() % range) / scale;
            // The neighbours differ from the decimal only in the last bit, so a shortcut that
            // rounded too freely would print the decimal's text for them.
            for (const double v : {decimal, -decimal, std::nextafter(decimal, 0.0),
                                   std::nextafter(decimal, 1e300), decimal / 3.0}) {
                // Only fractions are compared. A decimal of 0 is skipped, but its upper neighbour,
                // 5e-324, is not.
                if (std::trunc(v) == v) {
                    continue;
                }
                char expected[32];
                // Without a format, to_chars gives the shortest text that reads back. It adds no
                // terminating zero, so the end pointer sets the length.
                const auto end = std::to_chars(expected, expected + sizeof expected, v).ptr;
                ASSERT_EQ(Coding::numberText(v), std::string(expected, end)) << v;
            }
        }
    }
}

TEST(JsonWriter, RefusesNonFiniteNumbers) {
    for (const double d :
         {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
          std::numeric_limits<double>::quiet_NaN()}) {
        EXPECT_THROW((void)writeJson(number(d)), EncodingError);
    }
    // The infinity is placed in the tree directly, without encodeJson, so the writer itself must
    // find it and build the path from key and index.
    Json j = Json::object({{"a", Json::array({1, std::numeric_limits<double>::infinity()})}});
    try {
        (void)writeJson(j, kPrettySorted);
        FAIL() << "no EncodingError thrown";
    } catch (const EncodingError& e) {
        EXPECT_EQ(e.codingPath(), (CodingPath{"a", "Index 1"}));
        EXPECT_EQ(e.description(),
                  "invalidValue at a[1]: Unable to encode the non-finite number inf in JSON.");
    }
}

TEST(JsonParser, RefusesWhatIsNotOneJsonValue) {
    // The brackets balance, so depth is the only reason to refuse this text.
    const std::string tooDeep =
        std::string(kMaxJsonDepth + 1, '[') + std::string(kMaxJsonDepth + 1, ']');
    const std::string bad[] = {
        "",      "   ",     "{",           R"({"a":1} x)",      R"({"a":1}{})",
        "[1,]",  "{'a':1}", "// note\n{}", "{\"a\":1 /* c */}", "NaN",
        "1e400", "01",      R"("\ud800")", "\"a\xFF\"",         "\"line\nbreak\"",
        tooDeep,
    };
    for (const auto& text : bad) {
        try {
            (void)parseJson(text);
            ADD_FAILURE() << "accepted: " << text.substr(0, 40);
        } catch (const DecodingError& e) {
            EXPECT_EQ(e.kind(), DecodingError::Kind::dataCorrupted);
            EXPECT_EQ(e.debugDescription(), "The given data was not valid JSON.");
            EXPECT_TRUE(e.codingPath().empty());
        }
    }
}

TEST(JsonParser, AcceptsWhiteSpaceAndDeepButBoundedNesting) {
    EXPECT_EQ(parseJson(" \t\r\n{ \"a\" : [ 1 , \"\\/\" ] }\n "),
              Json::object({{"a", Json::array({1, "/"})}}));
    // Exactly kMaxJsonDepth levels pass; the refusal test uses one more.
    const std::string deep = std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']');
    EXPECT_NO_THROW((void)parseJson(deep));
    // Brackets inside texts do not count as nesting.
    const std::string inText = "\"" + std::string(2000, '[') + "\\\"\"";
    // The size is 2000 brackets plus the escaped quote, whose backslash disappears on reading.
    EXPECT_EQ(parseJson(inText).get<std::string>().size(), 2001u);
}

TEST(JsonWriter, PlainKeysWriteAsKeysAtAnyDepth) {
    // Past the deepest indentation kept ready, a plain key takes the general way.
    for (const bool pretty : {true, false}) {
        JsonWriteOptions options;
        options.pretty = pretty;
        JsonTextWriter plain(options);
        JsonTextWriter general(options);
        constexpr int kDepth = 70;
        for (int i = 0; i < kDepth; ++i) {
            // Both writers get identical calls apart from the key, so any difference in the text
            // comes from plainKey.
            plain.beginObject();
            plain.plainKey("a");
            general.beginObject();
            general.key("a");
        }
        plain.integer(1);
        general.integer(1);
        for (int i = 0; i < kDepth; ++i) {
            plain.endObject();
            general.endObject();
        }
        // take is called on an rvalue: the writer gives up its text and is not used again, and the
        // next pass builds new ones.
        EXPECT_EQ(std::move(plain).take(), std::move(general).take()) << pretty;
    }
}
