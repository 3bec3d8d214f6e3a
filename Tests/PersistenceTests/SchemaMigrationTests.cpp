/*
 * Checks how JSON text becomes a value tree and how the migrator carries such a tree from an old
 * schema version to the newest. Test documents are written as text, parsed, migrated from a
 * version given beside them and compared as trees, so the order of members in the expected text
 * does not matter. Failures are compared as whole errors, which pins the version the chain stopped
 * at as well as the reason. Some tests use the standard chain, others build short chains of their
 * own to reach gaps and misbehaving steps.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "CoreTypes/Coding/JsonCoding.hpp"
#include "CoreTypes/Errors/PersistenceError.hpp"
#include "Persistence/JSONValue.hpp"
#include "Persistence/SchemaMigration.hpp"

using namespace norvane::CoreTypes;
using namespace norvane::Persistence;

namespace norvane::Persistence {
// Failures show the document as JSON text.
void PrintTo(const JSONValue& value, std::ostream* os) {
    *os << writeJson(value.toJson());
}
}  // namespace norvane::Persistence

namespace {

// Throws a DecodingError on malformed text, which one test below relies on.
JSONValue doc(const std::string& text) {
    return JSONValue::parse(text);
}

// Returns the error by value so that a test can compare it whole. A migration that succeeds is
// recorded as a failure, with the version it started from, and only persistence errors are caught.
PersistenceError migrationError(const SchemaMigrator& migrator, const JSONValue& document,
                                std::int64_t version) {
    try {
        (void)migrator.migrate(document, version);
    } catch (const PersistenceError& e) {
        return e;
    }
    ADD_FAILURE() << "migrated from " << version;
    return PersistenceError::unreadable("");
}

}  // namespace

TEST(JSONValue, ReadsEachValueInTheFirstCaseThatFits) {
    EXPECT_EQ(doc("1"), JSONValue::integer(1));
    // A number written with a fraction of zero still counts as an integer.
    EXPECT_EQ(doc("4.0"), JSONValue::integer(4));
    EXPECT_EQ(doc("-9223372036854775808"), JSONValue::integer(INT64_MIN));
    // One less than 2 to the 64th is beyond a signed 64-bit integer, so the next case, a double,
    // takes it. The double nearest to it is 2 to the 64th, and the literal on the right rounds the
    // same way.
    EXPECT_EQ(doc("18446744073709551615"), JSONValue::number(18446744073709551615.0));
    EXPECT_EQ(doc("1.5"), JSONValue::number(1.5));
    EXPECT_EQ(doc("true"), JSONValue::boolean(true));
    EXPECT_EQ(doc("null"), JSONValue::null());
    EXPECT_EQ(
        doc(R"(["a",{"k":[]}])"),
        JSONValue::array({JSONValue::string("a"), JSONValue::object({{"k", JSONValue::array()}})}));
    EXPECT_THROW(doc("{"), DecodingError);
}

TEST(JSONValue, EqualityKeepsCasesApartAndTextCanonical) {
    // The same amount held as an integer and as a double is not equal, so a comparison of
    // documents also pins which case each number was read into.
    EXPECT_FALSE(JSONValue::integer(1) == JSONValue::number(1.0));
    EXPECT_FALSE(JSONValue::boolean(true) == JSONValue::integer(1));
    EXPECT_FALSE(JSONValue::null() == JSONValue::object());
    // "é" precomposed and decomposed, as a value and as a key.
    EXPECT_EQ(JSONValue::string("\xC3\xA9"), JSONValue::string("e\xCC\x81"));
    EXPECT_EQ(JSONValue::object({{"\xC3\xA9", JSONValue::integer(1)}}),
              JSONValue::object({{"e\xCC\x81", JSONValue::integer(1)}}));
    EXPECT_FALSE(doc(R"({"a":1})") == doc(R"({"a":1,"b":2})"));
    EXPECT_FALSE(doc("[1,2]") == doc("[2,1]"));
}

TEST(JSONValue, MemberIsOnlyFoundInObjects) {
    const JSONValue object = doc(R"({"schemaVersion":4})");
    ASSERT_NE(object.member("schemaVersion"), nullptr);
    EXPECT_EQ(*object.member("schemaVersion"), JSONValue::integer(4));
    // A missing key gives a null pointer, and so does asking an array or a string, even where the
    // wanted key or text is inside it. Callers can ask without checking the kind of value first.
    EXPECT_EQ(object.member("groups"), nullptr);
    EXPECT_EQ(doc(R"([{"schemaVersion":4}])").member("schemaVersion"), nullptr);
    EXPECT_EQ(doc(R"("schemaVersion")").member("schemaVersion"), nullptr);
}

TEST(JSONValue, WritesBackWhatItRead) {
    const JSONValue value = doc(R"({"a":[1,1.25,-0.5,"x\/y",null,false],"b":{}})");
    // Compares trees, not text: the escaped slash in the input is read as a plain one, so the
    // written text may differ from what was read.
    EXPECT_EQ(JSONValue::fromJson(value.toJson()), value);
}

TEST(SchemaMigrator, HeadVersionDocumentIsReturnedUnchanged) {
    // The group has a member no schema knows and lacks the usual ones; at the newest version no
    // step runs that could add or drop anything.
    const JSONValue document = doc(R"({"schemaVersion":4,"groups":[{"odd":1}]})");
    EXPECT_EQ(SchemaMigrator::standard().migrate(document, 4), document);
}

TEST(SchemaMigrator, Failures) {
    const SchemaMigrator standard = SchemaMigrator::standard();
    const JSONValue document = doc(R"({"groups":[]})");
    // A version above the newest, 4, is unsupported, while one below the first step fails as a
    // migration from that version to 4, because no step starts there.
    EXPECT_EQ(migrationError(standard, document, 5), PersistenceError::unsupportedSchemaVersion(5));
    EXPECT_EQ(migrationError(standard, document, 0),
              PersistenceError::migrationFailed(0, 4, "no migration step registered"));
    EXPECT_EQ(migrationError(standard, document, -3),
              PersistenceError::migrationFailed(-3, 4, "no migration step registered"));

    // A gap in the chain is met after the steps before it ran.
    const SchemaMigrator gap{4,
                             {SchemaMigrationSteps::addModificationDatesAndTombstones(),
                              SchemaMigrationSteps::addExtraDockSettings()}};
    // Started at 1, the first step brings the document to 2, and no step starts at 2. The error
    // therefore names 2, where the chain stopped, not the 1 it was called with.
    EXPECT_EQ(migrationError(gap, document, 1),
              PersistenceError::migrationFailed(2, 4, "no migration step registered"));

    const SchemaMigrator throwing{
        3,
        {SchemaMigrationStep{1, [](JSONValue d) { return d; }},
         SchemaMigrationStep{
             2, [](JSONValue) -> JSONValue { throw PersistenceError::writeFailed("boom"); }}}};
    // What a step throws is wrapped: the printed form of its error becomes the reason, beside the
    // version that step started from and the chain's last one.
    EXPECT_EQ(migrationError(throwing, document, 1),
              PersistenceError::migrationFailed(2, 3, "writeFailed(reason: \"boom\")"));

    const SchemaMigrator notObject{
        2, {SchemaMigrationStep{1, [](JSONValue) { return JSONValue::array(); }}}};
    // A step's result is checked too: an array ends the migration, blamed on the step from 1.
    EXPECT_EQ(migrationError(notObject, document, 1),
              PersistenceError::migrationFailed(
                  1, 2, "the step produced a document that is not a JSON object"));
}

TEST(SchemaMigrator, SetsTheVersionAfterEveryStep) {
    // The step leaves a wrong version behind; the migrator overrides it.
    const SchemaMigrator migrator{
        3,
        {SchemaMigrationStep{1,
                             [](JSONValue d) {
                                 (*d.as<JSONValue::Object>())["schemaVersion"] =
                                     JSONValue::string("?");
                                 return d;
                             }},
         SchemaMigrationStep{2, [](JSONValue d) {
                                 // Looks at what the first step's result became: the "?" must
                                 // already be replaced by 2 here. Were the version set only once
                                 // at the end, this step would throw and the migration would fail
                                 // instead of returning version 3.
                                 const JSONValue* v = d.member("schemaVersion");
                                 if (v == nullptr || !(*v == JSONValue::integer(2))) {
                                     throw std::runtime_error("saw no version 2");
                                 }
                                 return d;
                             }}}};
    EXPECT_EQ(migrator.migrate(doc(R"({"schemaVersion":1})"), 1), doc(R"({"schemaVersion":3})"));
}

TEST(SchemaMigrationSteps, ChangeOnlyWhatTheyAdd) {
    struct Case {
        const char* what;
        std::int64_t from;
        std::string input;
        std::string expected;
    };
    // The starting version is passed beside the text, so an input may leave out its own. In the
    // first case the object group gains a date and dock settings while the bare 7 passes
    // untouched, and the old tombstones are replaced by an empty object. From version 2 the
    // tombstones stay as they are, even as a list, since only the step from version 1 touches
    // them.
    const std::vector<Case> cases = {
        {"a version-1 document with an odd group list and old tombstones", 1,
         R"({"schemaVersion":1,"groups":[{"id":"X"},7],"deletedGroups":{"a":1}})",
         R"({"schemaVersion":4,"deletedGroups":{},"groups":[{"id":"X","modifiedAt":-978307200,)"
         R"("extraDockSettings":{"mode":"off","enabledDisplays":[],)"
         R"("hideOnNativeDockDisplay":true}},7]})"},
        {"a version-1 document without groups", 1, R"({"schemaVersion":1})",
         R"({"schemaVersion":4,"deletedGroups":{}})"},
        {"a version-1 group whose date is not a number keeps it", 1,
         R"({"groups":[{"modifiedAt":"yesterday","extraDockSettings":1}]})",
         R"({"schemaVersion":4,"deletedGroups":{},)"
         R"("groups":[{"modifiedAt":"yesterday","extraDockSettings":1}]})"},
        {"version-2 displays gain a standard range unless they have one", 2,
         R"({"groups":[{"displays":[{"name":"a"},{"name":"b","dynamicRange":"high"},3]}]})",
         R"({"schemaVersion":4,"groups":[{"displays":[{"name":"a","dynamicRange":"standard"},)"
         R"({"name":"b","dynamicRange":"high"},3],"extraDockSettings":{"mode":"off",)"
         R"("enabledDisplays":[],"hideOnNativeDockDisplay":true}}]})"},
        {"version-2 groups without a display list pass", 2,
         R"({"groups":[{},{"displays":"none","extraDockSettings":null}],"deletedGroups":[1]})",
         R"({"schemaVersion":4,"groups":[{"extraDockSettings":{"mode":"off",)"
         R"("enabledDisplays":[],"hideOnNativeDockDisplay":true}},)"
         R"({"displays":"none","extraDockSettings":null}],"deletedGroups":[1]})"},
        {"a version-3 group keeps null extra-dock settings", 3,
         R"({"groups":[{"extraDockSettings":null}]})",
         R"({"schemaVersion":4,"groups":[{"extraDockSettings":null}]})"},
        {"groups that are not a list are left alone", 1, R"({"groups":{"a":{}}})",
         R"({"schemaVersion":4,"groups":{"a":{}},"deletedGroups":{}})"},
    };
    const SchemaMigrator migrator = SchemaMigrator::standard();
    for (const auto& c : cases) {
        // Read back from text as the store does, where the added date, a
        // whole double, reads as an integer.
        const JSONValue migrated = migrator.migrate(doc(c.input), c.from);
        EXPECT_EQ(JSONValue::fromJson(migrated.toJson()), doc(c.expected)) << c.what;
    }
    // A step given something that is not an object returns it as it is.
    for (const auto& step : SchemaMigrationSteps::all()) {
        EXPECT_EQ(step.transform(JSONValue::integer(7)), JSONValue::integer(7));
    }
}
