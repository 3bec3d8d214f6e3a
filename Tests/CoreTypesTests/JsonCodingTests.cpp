/*
 * Exercises the JSON coding layer from both ends: values are encoded, written as text and decoded
 * back to an equal value, while unsuitable documents must throw an error with the expected kind,
 * path and text. Member and Team receive their own JsonCodec specialisations, which gives the
 * tests a nested route through an object, an array and another object. throughText makes the whole
 * round trip, and decodingError turns a throw into a value whose parts can be compared.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "CoreTypes/Coding/JsonCoding.hpp"
#include "ModelTestSupport.hpp"
#include "TempFolder.hpp"
#include "TestSupport/Locales.hpp"

using namespace norvane::CoreTypes;
using Kind = DecodingError::Kind;

namespace {

/// A small nested type, coded the way model types are.
struct Member {
    std::string name;
    std::optional<std::int32_t> count;
    bool operator==(const Member&) const = default;
};

struct Team {
    std::vector<Member> groups;
    bool operator==(const Team&) const = default;
};

}  // namespace

// The unnamed namespace is closed above because a specialisation must sit in a namespace that
// encloses JsonCodec. It also has to come before the first use of JsonCodec<Member>, which would
// otherwise instantiate the primary template.
template <>
struct norvane::CoreTypes::JsonCodec<Member> {
    static Json encode(const Member& m) {
        // An empty count leaves its key out instead of writing null, so Member{"x", std::nullopt}
        // becomes {"name":"x"}.
        return Coding::ObjectWriter().set("name", m.name).setOptional("count", m.count).finish();
    }
    static Member decode(const Json& j, const CodingPath& p) {
        // Passing p on lets the reader's errors name the full path from the document's root, not
        // just the key inside this object.
        const Coding::ObjectReader r(j, p);
        // Braced initialisers are evaluated left to right, so when both members are bad the error
        // for name is the one thrown.
        return Member{r.required<std::string>("name"), r.optional<std::int32_t>("count")};
    }
};

template <>
struct norvane::CoreTypes::JsonCodec<Team> {
    static Json encode(const Team& t) {
        return Coding::ObjectWriter().set("groups", t.groups).finish();
    }
    static Team decode(const Json& j, const CodingPath& p) {
        const Coding::ObjectReader r(j, p);
        // Each array element is decoded by JsonCodec<Member> with its index added to the path,
        // which is where "Index 0" in the error tests comes from.
        return Team{r.required<std::vector<Member>>("groups")};
    }
};

namespace {

template <class T>
T throughText(const T& value) {
    // Going through text, not just the Json tree, puts number spelling, escaping and parsing under
    // test along with the codecs.
    return decodeJsonText<T>(writeJson(encodeJson(value)));
}

/// Runs `f`, which must throw DecodingError, and returns the error.
DecodingError decodingError(const std::function<void()>& f) {
    try {
        f();
    } catch (const DecodingError& e) {
        return e;
    }
    // ADD_FAILURE records the failure but does not leave the function, so a placeholder error
    // follows to give the caller something to compare.
    ADD_FAILURE() << "no DecodingError thrown";
    return DecodingError(Kind::dataCorrupted, {}, "<none>");
}

using norvane::CoreTypes::testing::kindName;

}  // namespace

TEST(JsonCoding, ScalarsAndContainersSurviveTheTextForm) {
    // The extremes need exact integer handling on the whole way: through a double, the largest
    // Int64 would round up to 2^63 and no longer fit.
    EXPECT_EQ(throughText(std::numeric_limits<std::int64_t>::min()),
              std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(throughText(std::numeric_limits<std::int64_t>::max()),
              std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(throughText(std::int32_t{-7}), -7);
    EXPECT_EQ(throughText(std::uint32_t{4294967295u}), 4294967295u);
    EXPECT_EQ(throughText(std::uint16_t{65535}), 65535);
    EXPECT_EQ(throughText(std::uint8_t{255}), 255);
    EXPECT_EQ(throughText(true), true);
    EXPECT_EQ(throughText(std::string("Desk / \"Home\" \n é 😀")), "Desk / \"Home\" \n é 😀");
    // The list includes the smallest subnormal and the largest finite double. Whole values such as
    // 60.0 are written without a decimal point, so the double codec must also accept integer
    // tokens. The literal 9007199254740993.0 is 2^53 + 1 and already rounds to 9007199254740992
    // when compiled.
    for (const double d : {0.1, 59.94, 60.0, -0.5, 1e16, 5e-324, 1.7976931348623157e308,
                           9007199254740993.0, -978307200.0}) {
        EXPECT_EQ(throughText(d), d) << d;
    }
    const Uuid id = *Uuid::parse("5E1F7E57-0000-4000-8000-00000000000A");
    EXPECT_EQ(throughText(id), id);
    EXPECT_EQ(throughText(Date{818843696.25}), Date{818843696.25});

    const std::vector<std::string> names{"Work", "Home", ""};
    EXPECT_EQ(throughText(names), names);
    const std::set<std::int32_t> numbers{3, -1, 2};
    EXPECT_EQ(throughText(numbers), numbers);
    const std::vector<Point> points{{0, 0}, {1512, -982.5}};
    EXPECT_EQ(throughText(points), points);
    // One member lacks count and the other has it, so both forms pass through the same array.
    const Team team{{{"a", std::nullopt}, {"b", 3}}};
    EXPECT_EQ(throughText(team), team);
}

// The JSON library reads numbers with strtod, which follows the C library's
// locale: the toolkit sets that from the person's environment.
TEST(JsonCoding, NumbersReadTheSameInEveryLocale) {
    const norvane::testing::TempFolder folder(norvane::testing::colonFree);
    norvane::testing::inEachNumberLocale(folder.path(), [](const std::string&) {
        // Where the decimal mark is a comma, strtod stops at the point and would give 59 for
        // 59.94. The list mixes signs, both exponent letters and an integer.
        const Json read = parseJson(R"([59.94, -0.125, 1.5e2, 2.5E-3, 7])");
        ASSERT_TRUE(read.is_array());
        std::vector<double> numbers;
        for (const auto& number : read) {
            // get<double> also converts the integer token 7, so one vector can hold the whole
            // list.
            numbers.push_back(number.get<double>());
        }
        EXPECT_EQ(numbers, (std::vector<double>{59.94, -0.125, 150.0, 0.0025, 7.0}));
        EXPECT_EQ(decodeJsonText<double>("23.976"), 23.976);
    });
}

TEST(JsonCoding, WritesTheSharedForms) {
    const Uuid id = *Uuid::parse("5e1f7e57-0000-4000-8000-00000000000a");
    // The id was parsed from lower-case letters, yet the written form is upper case.
    EXPECT_EQ(writeJson(encodeJson(id)), R"("5E1F7E57-0000-4000-8000-00000000000A")");
    EXPECT_EQ(writeJson(encodeJson(Date{-978307200})), "-978307200");
    EXPECT_EQ(writeJson(encodeJson(Point{1512, 0.5})), "[1512,0.5]");
    EXPECT_EQ(writeJson(encodeJson(Member{"x", std::nullopt})), R"({"name":"x"})");
    EXPECT_EQ(writeJson(Coding::ObjectWriter().finish()), "{}");
    // A case without a payload still gets an empty object, the shape casePayload expects; null or
    // an array in that place would be refused.
    EXPECT_EQ(writeJson(Coding::caseObject("list")), R"({"list":{}})");
    EXPECT_EQ(writeJson(Coding::caseObject(
                  "groups",
                  Json::object({{"_0", encodeJson(std::vector<std::string>{"Work", "Home"})}}))),
              R"({"groups":{"_0":["Work","Home"]}})");
}

TEST(JsonCoding, StrictScalarReads) {
    struct Case {
        const char* json;
        // std::function hides the target type, so reads into different types can share one table.
        std::function<void(const Json&)> read;
        Kind kind;
        const char* debug;  // nullptr: not checked
    };
    const auto int32 = [](const Json& j) { (void)decodeJson<std::int32_t>(j); };
    const auto int64 = [](const Json& j) { (void)decodeJson<std::int64_t>(j); };
    const auto uint8 = [](const Json& j) { (void)decodeJson<std::uint8_t>(j); };
    const auto uint32 = [](const Json& j) { (void)decodeJson<std::uint32_t>(j); };
    const auto boolean = [](const Json& j) { (void)decodeJson<bool>(j); };
    const auto dbl = [](const Json& j) { (void)decodeJson<double>(j); };
    const auto str = [](const Json& j) { (void)decodeJson<std::string>(j); };
    const auto uuid = [](const Json& j) { (void)decodeJson<Uuid>(j); };
    const auto point = [](const Json& j) { (void)decodeJson<Point>(j); };
    // Two kinds are kept apart. A JSON value of the wrong type is a typeMismatch, while one of the
    // right type whose content cannot be represented is dataCorrupted. For Int32, the quoted "5"
    // is therefore a mismatch but 2.5 is corrupted; for Point, an object is a mismatch but an
    // array of one or three numbers is corrupted. A bare null read as Int64 counts as a mismatch,
    // unlike a null member of an object.
    const std::vector<Case> cases{
        {"2.5", int32, Kind::dataCorrupted, "Parsed JSON number <2.5> does not fit in Int32."},
        {"256", uint8, Kind::dataCorrupted, "Parsed JSON number <256> does not fit in UInt8."},
        {"-1", uint32, Kind::dataCorrupted, "Parsed JSON number <-1> does not fit in UInt32."},
        {"2147483648", int32, Kind::dataCorrupted, nullptr},
        {"-2147483649", int32, Kind::dataCorrupted, nullptr},
        {"9223372036854775808", int64, Kind::dataCorrupted,
         "Parsed JSON number <9223372036854775808> does not fit in Int64."},
        // 2^63 as a float: one past the largest Int64.
        {"9.223372036854775808e18", int64, Kind::dataCorrupted, nullptr},
        {"1e20", int64, Kind::dataCorrupted, "Parsed JSON number <1e+20> does not fit in Int64."},
        {"\"5\"", int32, Kind::typeMismatch,
         "Expected to decode Int32 but found a string instead."},
        {"true", int32, Kind::typeMismatch, nullptr},
        {"null", int64, Kind::typeMismatch, nullptr},
        {"1", boolean, Kind::typeMismatch, "Expected to decode Bool but found a number instead."},
        {"\"true\"", boolean, Kind::typeMismatch, nullptr},
        {"\"60\"", dbl, Kind::typeMismatch, nullptr},
        {"5", str, Kind::typeMismatch, nullptr},
        {"\"not-a-uuid\"", uuid, Kind::dataCorrupted, nullptr},
        {"\"{5E1F7E57-0000-4000-8000-00000000000A}\"", uuid, Kind::dataCorrupted, nullptr},
        {"7", uuid, Kind::typeMismatch, nullptr},
        {"{\"x\":1,\"y\":2}", point, Kind::typeMismatch, nullptr},
        {"[1]", point, Kind::dataCorrupted, nullptr},
        {"[1,2,3]", point, Kind::dataCorrupted, nullptr},
    };
    for (const auto& c : cases) {
        const DecodingError e = decodingError([&] { c.read(parseJson(c.json)); });
        // Comparing names instead of enum values makes a failure readable, and the std::string
        // makes it a comparison of contents.
        EXPECT_EQ(kindName(e.kind()), std::string(kindName(c.kind))) << c.json;
        if (c.debug != nullptr) {
            EXPECT_EQ(e.debugDescription(), c.debug) << c.json;
        }
    }

    // What the strict reads do accept.
    EXPECT_EQ(decodeJsonText<std::int32_t>("60.0"), 60);
    EXPECT_EQ(decodeJsonText<std::int32_t>("-2147483648"),
              std::numeric_limits<std::int32_t>::min());
    // The range is not symmetric: -2^63 is exactly the smallest Int64 and is accepted as a float,
    // while +2^63 in the table above is refused.
    EXPECT_EQ(decodeJsonText<std::int64_t>("-9.223372036854775808e18"),
              std::numeric_limits<std::int64_t>::min());
    // Negative zero is whole and within range, so even an unsigned type takes it, as plain 0.
    EXPECT_EQ(decodeJsonText<std::uint8_t>("-0.0"), 0);
    EXPECT_EQ(decodeJsonText<double>("60"), 60.0);
    // 2^64 - 1 has no exact double; the parsed number and the literal both round to 2^64.
    EXPECT_EQ(decodeJsonText<double>("18446744073709551615"), 18446744073709551615.0);
    EXPECT_EQ(decodeJsonText<Uuid>("\"5e1f7e57-0000-4000-8000-00000000000a\""),
              *Uuid::parse("5E1F7E57-0000-4000-8000-00000000000A"));
    // Dates do not count from the Unix epoch: their zero lies 978307200 seconds after it, so this
    // value lands on Unix time 0.
    EXPECT_EQ(decodeJsonText<Date>("-978307200").unixSeconds(), 0.0);
}

TEST(JsonCoding, ErrorsNameWhereTheyHappened) {
    // The empty object fails on its missing name. codingPath keeps the position as the element
    // "Index 0", which description() spells as [0], giving groups[0].name.
    const auto missing = decodingError([] { (void)decodeJsonText<Team>(R"({"groups":[{}]})"); });
    EXPECT_EQ(missing.kind(), Kind::keyNotFound);
    EXPECT_EQ(missing.codingPath(), (CodingPath{"groups", "Index 0", "name"}));
    EXPECT_EQ(missing.description(),
              R"(keyNotFound at groups[0].name: No value associated with key "name".)");

    // A required member that is null gives valueNotFound, not the keyNotFound of a missing one.
    // The first group is sound, so the path must point at index 1.
    const auto null = decodingError(
        [] { (void)decodeJsonText<Team>(R"({"groups":[{"name":"a"},{"name":null}]})"); });
    EXPECT_EQ(null.kind(), Kind::valueNotFound);
    EXPECT_EQ(null.codingPath(), (CodingPath{"groups", "Index 1", "name"}));

    const auto wrong = decodingError(
        [] { (void)decodeJsonText<Team>(R"({"groups":[{"name":"a","count":1.5}]})"); });
    EXPECT_EQ(wrong.description(),
              "dataCorrupted at groups[0].count: Parsed JSON number <1.5> does not fit in Int32.");

    // The failure is at the root, where the path is empty, so the description has no "at" part.
    const auto notObject = decodingError([] { (void)decodeJsonText<Team>("[]"); });
    EXPECT_EQ(notObject.description(),
              "typeMismatch: Expected to decode an object but found an array instead.");

    // Text that does not parse fails before any codec runs; the error has no path, and what()
    // gives the same words as description().
    const auto notJson = decodingError([] { (void)decodeJsonText<Team>("{"); });
    EXPECT_EQ(notJson.description(), "dataCorrupted: The given data was not valid JSON.");
    EXPECT_STREQ(notJson.what(), "dataCorrupted: The given data was not valid JSON.");
}

TEST(JsonCoding, OptionalMembersReadMissingOrNullAsAbsent) {
    const Json j = parseJson(R"({"name":"a","count":null,"extra":[1]})");
    const Coding::ObjectReader r(j, {});
    EXPECT_EQ(r.optional<std::int32_t>("count"), std::nullopt);
    EXPECT_EQ(r.optional<std::int32_t>("absent"), std::nullopt);
    // The fallback is used for a null as well as for a missing key: count is null, so 9 comes
    // back, while name is present and its "z" is ignored.
    EXPECT_EQ(r.value<std::int32_t>("count", 9), 9);
    EXPECT_EQ(r.value<std::string>("name", "z"), "a");
    // contains looks only at the key, so it is true for the null count that optional reports as
    // absent.
    EXPECT_TRUE(r.contains("count"));
    EXPECT_FALSE(r.contains("absent"));
    // Present with another type is an error even for an optional member.
    const auto e = decodingError([&] { (void)r.optional<std::string>("extra"); });
    EXPECT_EQ(e.kind(), Kind::typeMismatch);
    EXPECT_EQ(e.codingPath(), CodingPath{"extra"});
}

TEST(JsonCoding, CaseKeyCountsOnlyCaseNames) {
    // auto makes this a std::initializer_list whose backing array lives as long as cases does, so
    // the lambda may capture it by reference.
    const auto cases = {std::string_view("list"), std::string_view("status"),
                        std::string_view("capture")};
    // The parsed Json is a temporary that is gone once the lambda returns, so the result must not
    // point into it.
    const auto key = [&](const char* text) { return Coding::caseKey(parseJson(text), cases, {}); };
    // Matching is case-sensitive and unknown keys are not counted, which leaves status as the
    // single match among three keys.
    EXPECT_EQ(key(R"({"status":{},"Status":1,"other":null})"), "status");
    EXPECT_EQ(key(R"({"capture":{"group":"a"}})"), "capture");

    // No match and two matches give the same error: the first, third and fourth texts hold no case
    // name, the second holds two.
    for (const char* bad :
         {R"({})", R"({"list":{},"status":{}})", R"({"List":{}})", R"({"other":{}})"}) {
        const auto e = decodingError([&] { (void)key(bad); });
        EXPECT_EQ(e.kind(), Kind::typeMismatch) << bad;
        EXPECT_EQ(e.debugDescription(), "Invalid number of keys found, expected one.") << bad;
    }
    EXPECT_EQ(decodingError([&] { (void)key("[]"); }).kind(), Kind::typeMismatch);
}

TEST(JsonCoding, CasePayloadMustBeAnObject) {
    // Extra keys inside the payload do no harm; only the requested ones are read.
    const Json ok = parseJson(R"({"activate":{"group":"Desk","ignored":true}})");
    EXPECT_EQ(Coding::casePayload(ok, "activate", {}).required<std::string>("group"), "Desk");

    struct Case {
        const char* json;
        Kind kind;
    };
    for (const auto& c :
         {Case{R"({"list":[]})", Kind::typeMismatch}, Case{R"({"list":"x"})", Kind::typeMismatch},
          Case{R"({"list":null})", Kind::valueNotFound},
          Case{R"({"status":{}})", Kind::keyNotFound}}) {
        const Json j = parseJson(c.json);
        // The case name is added to the given path for each failure, even when the key itself is
        // missing, as in {"status":{}}.
        const auto e = decodingError([&] { (void)Coding::casePayload(j, "list", {"reply"}); });
        EXPECT_EQ(kindName(e.kind()), std::string(kindName(c.kind))) << c.json;
        EXPECT_EQ(e.codingPath(), (CodingPath{"reply", "list"})) << c.json;
    }
}

TEST(JsonCoding, PairsAlternateKeysAndValues) {
    const Uuid a = *Uuid::parse("00000000-0000-4000-8000-000000000001");
    const Uuid b = *Uuid::parse("00000000-0000-4000-8000-000000000002");
    // std::map iterates in key order, so a comes before b and the written array is the same each
    // time.
    const std::map<Uuid, double> dates{{a, 1.5}, {b, -2}};
    const Json encoded = Coding::encodePairs<Uuid, double>(dates);
    EXPECT_EQ(
        writeJson(encoded),
        R"(["00000000-0000-4000-8000-000000000001",1.5,"00000000-0000-4000-8000-000000000002",-2])");
    // The inner parentheses keep the comma between the template arguments from splitting the
    // macro's arguments.
    EXPECT_EQ((Coding::decodePairs<Uuid, double>(parseJson(writeJson(encoded)), {})), dates);

    // A repeated key keeps its last value.
    const auto repeated =
        Coding::decodePairs<std::string, std::int32_t>(parseJson(R"(["k",1,"j",2,"k",3])"), {});
    // k is first stored as 1 and then overwritten by 3, while j keeps 2.
    EXPECT_EQ(repeated, (std::map<std::string, std::int32_t>{{"j", 2}, {"k", 3}}));

    // The last key, j, has no value to go with it. The error concerns the list as a whole, so its
    // path stops at m.
    const auto odd = decodingError(
        [] { (void)Coding::decodePairs<std::string, double>(parseJson(R"(["k",1,"j"])"), {"m"}); });
    EXPECT_EQ(odd.kind(), Kind::dataCorrupted);
    EXPECT_EQ(odd.codingPath(), CodingPath{"m"});
    const auto badValue = decodingError(
        [] { (void)Coding::decodePairs<std::string, double>(parseJson(R"(["k","x"])"), {"m"}); });
    // The index counts elements of the flat array, not pairs: the first pair's key is element 0
    // and its value element 1, hence m[1].
    EXPECT_EQ(badValue.description(),
              "typeMismatch at m[1]: Expected to decode Double but found a string instead.");
    EXPECT_EQ(decodingError([] {
                  (void)Coding::decodePairs<std::string, double>(parseJson("{}"), {});
              }).kind(),
              Kind::typeMismatch);
}

TEST(JsonCoding, NonFiniteNumbersAreRefusedWithTheirPath) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The refusal comes while the value is being encoded, before any text is written. 60 passes at
    // index 0 and nan stops at index 1.
    try {
        (void)Coding::ObjectWriter().set("rates", std::vector<double>{60, nan});
        FAIL() << "no EncodingError thrown";
    } catch (const EncodingError& e) {
        EXPECT_EQ(e.codingPath(), (CodingPath{"rates", "Index 1"}));
        EXPECT_EQ(e.description(),
                  "invalidValue at rates[1]: Unable to encode the non-finite number nan in JSON.");
    }
    // Types built on double refuse as well, so a non-finite coordinate or date cannot enter a Json
    // tree through encodeJson.
    EXPECT_THROW((void)encodeJson(Point{-inf, 0}), EncodingError);
    EXPECT_THROW((void)encodeJson(Date{inf}), EncodingError);
    EXPECT_THROW(
        (void)(Coding::encodePairs<std::string, double>(std::map<std::string, double>{{"k", inf}})),
        EncodingError);
}
