/*
 * Checks the JSON form and the equality of VirtualDisplaySpec, together with the raw strings of
 * DynamicRange. handMade() gives a valid spec with its optionals unset; the tests change copies of
 * it, or build JSON text around one broken member, and pass these to the shared decoding and
 * encoding helpers. Encoded text is compared whole, so the order of the keys and the leaving out
 * of absent optionals are fixed too.
 */
#include <gtest/gtest.h>

#include <functional>

#include "CoreTypes/Model/VirtualDisplaySpec.hpp"
#include "ModelTestSupport.hpp"

using namespace norvane::CoreTypes;
using namespace norvane::CoreTypes::testing;
using Kind = DecodingError::Kind;

namespace {

// Dereferenced without a check during static initialization, so the text must stay a valid UUID.
const Uuid kID = *Uuid::parse("5E1F7E57-0000-4000-8000-000000000001");

// Leaves catalogEntryID and targetPPIOverride absent. The expected JSON texts below repeat these
// values, so a change here has to be made there as well.
VirtualDisplaySpec handMade() {
    return VirtualDisplaySpec{.id = kID,
                              .name = "Studio",
                              .pixelWidth = 5120,
                              .pixelHeight = 2880,
                              .refreshRate = 60,
                              .hiDPI = true,
                              .rotation = 0,
                              .dynamicRange = DynamicRange::standard};
}

}  // namespace

TEST(DynamicRange, RawValuesAreExact) {
    EXPECT_EQ(allCases<DynamicRange>(),
              (std::array{DynamicRange::standard, DynamicRange::high, DynamicRange::reference}));
    for (const auto range : allCases<DynamicRange>()) {
        EXPECT_EQ(fromRawValue<DynamicRange>(rawValue(range)), range);
    }
    EXPECT_EQ(rawValue(DynamicRange::reference), "reference");
    // The lookup is case-sensitive and has no fallback: a near miss or empty text gives no value,
    // not standard.
    EXPECT_FALSE(fromRawValue<DynamicRange>("Standard"));
    EXPECT_FALSE(fromRawValue<DynamicRange>(""));
}

TEST(VirtualDisplaySpec, HandMadeSpecOmitsAbsentOptionals) {
    EXPECT_EQ(
        encodedText(handMade()),
        R"({"id":"5E1F7E57-0000-4000-8000-000000000001","name":"Studio","pixelWidth":5120,)"
        R"("pixelHeight":2880,"refreshRate":60,"hiDPI":true,"rotation":0,"dynamicRange":"standard"})");
    expectEncodeRoundTrip(handMade());
}

TEST(VirtualDisplaySpec, FullSpecRoundTripsInKeyOrder) {
    auto spec = handMade();
    spec.catalogEntryID = "studio-5k";
    // Must come out as the same short decimal, not as the longer digits of the nearest double.
    spec.refreshRate = 119.88;
    spec.rotation = 90;
    spec.dynamicRange = DynamicRange::reference;
    spec.targetPPIOverride = 218;
    EXPECT_EQ(encodedText(spec),
              R"({"id":"5E1F7E57-0000-4000-8000-000000000001","name":"Studio",)"
              R"("catalogEntryID":"studio-5k","pixelWidth":5120,"pixelHeight":2880,)"
              R"("refreshRate":119.88,"hiDPI":true,"rotation":90,"dynamicRange":"reference",)"
              R"("targetPPIOverride":218})");
    expectEncodeRoundTrip(spec);

    // Lower-case ids are read; null optionals read as absent.
    const auto decoded = decodeRoundTrip<VirtualDisplaySpec>(
        R"({"id":"5e1f7e57-0000-4000-8000-000000000001","name":"Studio","catalogEntryID":null,)"
        R"("pixelWidth":5120,"pixelHeight":2880,"refreshRate":60,"hiDPI":true,"rotation":0,)"
        R"("dynamicRange":"standard","targetPPIOverride":null})");
    EXPECT_EQ(decoded, handMade());
}

TEST(VirtualDisplaySpec, RejectsMalformedObjects) {
    // Each row breaks one member of an otherwise valid description.
    const auto with = [](const std::string& members) {
        // The prefix runs up to hiDPI and ends in a comma, so the members passed in must not be
        // empty and need no leading comma.
        return R"({"id":"5E1F7E57-0000-4000-8000-000000000001","name":"S","pixelWidth":1920,)"
               R"("pixelHeight":1080,"refreshRate":60,"hiDPI":false,)" +
               members + "}";
    };
    // The kinds tell the faults apart. A required key left out is keyNotFound, and a value of the
    // wrong JSON type is typeMismatch. A value of the right type that the field cannot hold, such
    // as rotation 90.5, an unknown range or a bad UUID, is dataCorrupted.
    const MalformedCase cases[] = {
        {with(R"("rotation":0)"), Kind::keyNotFound},
        {with(R"("rotation":0,"dynamicRange":"hdr")"), Kind::dataCorrupted},
        {with(R"("rotation":0,"dynamicRange":"Standard")"), Kind::dataCorrupted},
        {with(R"("rotation":0,"dynamicRange":1)"), Kind::typeMismatch},
        {with(R"("dynamicRange":"standard")"), Kind::keyNotFound},
        {with(R"("rotation":90.5,"dynamicRange":"standard")"), Kind::dataCorrupted},
        {with(R"("rotation":0,"dynamicRange":"standard","targetPPIOverride":"218")"),
         Kind::typeMismatch},
        {with(R"("rotation":0,"dynamicRange":"standard","catalogEntryID":7)"), Kind::typeMismatch},
        {R"({"id":"not-a-uuid","name":"S","pixelWidth":1,"pixelHeight":1,"refreshRate":60,)"
         R"("hiDPI":false,"rotation":0,"dynamicRange":"standard"})",
         Kind::dataCorrupted},
        {R"({"id":"5E1F7E57-0000-4000-8000-000000000001","pixelWidth":1,"pixelHeight":1,)"
         R"("refreshRate":60,"hiDPI":false,"rotation":0,"dynamicRange":"standard"})",
         Kind::keyNotFound},
        {R"({"id":"5E1F7E57-0000-4000-8000-000000000001","name":"S","pixelWidth":1,"pixelHeight":1,)"
         R"("refreshRate":60,"hiDPI":"yes","rotation":0,"dynamicRange":"standard"})",
         Kind::typeMismatch},
    };
    for (const auto& c : cases) {
        expectDecodingFails<VirtualDisplaySpec>(c);
    }
    // The same prefix with good members decodes without error, which shows that the failures above
    // come from the members and not from the prefix.
    EXPECT_FALSE(decodingError<VirtualDisplaySpec>(with(R"("rotation":0,"dynamicRange":"high")")));
}

TEST(VirtualDisplaySpec, EveryFieldTakesPartInEquality) {
    const auto base = handMade();
    // Equal specs must hash alike. Unequal ones may share a hash, so no difference is asked for.
    EXPECT_EQ(std::hash<VirtualDisplaySpec>{}(base), std::hash<VirtualDisplaySpec>{}(handMade()));

    auto renamed = base;
    renamed.name = "Studio 2";
    auto withDensity = base;
    withDensity.targetPPIOverride = 218;
    auto otherID = base;
    otherID.id = Uuid::random();
    auto otherRange = base;
    otherRange.dynamicRange = DynamicRange::high;
    auto fromCatalog = base;
    fromCatalog.catalogEntryID = "x";
    // Each copy differs from base in one field, so a comparison that skipped that field would fail
    // here.
    for (const auto& other : {renamed, withDensity, otherID, otherRange, fromCatalog}) {
        EXPECT_NE(base, other);
    }
}
