/*
 * Checks the value types that the contracts exchange, together with the reader that knows no
 * display. For the EDID summary it fixes the exact JSON text, the optional members and the error
 * kinds; for the other types it fixes what counts as equal, and for the handle also that equal
 * values hash alike. Including the contract headers is itself a check, made when this code
 * compiles. The tests share no state, and the JSON helpers come from the testing namespace.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "CoreTypes/Coding/JsonCoding.hpp"
#include "CoreTypes/Model/DDCCapabilities.hpp"
#include "CoreTypes/Model/DisplayEDIDSummary.hpp"
#include "CoreTypes/Model/VirtualDisplayAvailability.hpp"
#include "CoreTypes/Model/VirtualDisplayHandle.hpp"
// Every contract header must stand on its own.
#include "CoreTypes/Protocols/BrightnessOSDPresenting.hpp"
#include "CoreTypes/Protocols/CLICommandServing.hpp"
#include "CoreTypes/Protocols/CatalogProviding.hpp"
#include "CoreTypes/Protocols/DDCControlling.hpp"
#include "CoreTypes/Protocols/DiagnosticsExporting.hpp"
#include "CoreTypes/Protocols/DisplayEDIDReading.hpp"
#include "CoreTypes/Protocols/HotkeyRegistering.hpp"
#include "CoreTypes/Protocols/LaunchAtLoginManaging.hpp"
#include "CoreTypes/Protocols/UpdateProviding.hpp"
#include "CoreTypes/Protocols/VirtualDisplayManaging.hpp"
#include "ModelTestSupport.hpp"

namespace norvane::CoreTypes {
namespace {

using testing::encodedText;
using testing::expectDecodingFails;
using testing::MalformedCase;
using Kind = DecodingError::Kind;

// A serial number of 0 is still written: zero is a value here, and only unset optionals are left
// out.
TEST(DisplayEDIDSummary, OnlyTheThreeNumbersAreWrittenWhenNothingElseIsKnown) {
    const DisplayEDIDSummary s{.vendorNumber = 1552, .modelNumber = 41012, .serialNumber = 0};
    EXPECT_EQ(encodedText(s), R"({"vendorNumber":1552,"modelNumber":41012,"serialNumber":0})");
    testing::expectEncodeRoundTrip(s);
}

TEST(DisplayEDIDSummary, FullSummaryKeepsFieldOrder) {
    // The serial number is the largest that 32 unsigned bits hold, so it also shows that the value
    // is not narrowed to a signed type on the way out or back.
    const DisplayEDIDSummary s{.manufacturerCode = "DEL",
                               .vendorNumber = 4268,
                               .modelNumber = 41393,
                               .serialNumber = 4294967295u,
                               .productName = "DELL U2720Q",
                               .weekOfManufacture = 12,
                               .yearOfManufacture = 2021,
                               .nativePixelWidth = 3840,
                               .nativePixelHeight = 2160};
    const std::string text =
        R"({"manufacturerCode":"DEL","vendorNumber":4268,"modelNumber":41393,"serialNumber":4294967295,)"
        R"("productName":"DELL U2720Q","weekOfManufacture":12,"yearOfManufacture":2021,)"
        R"("nativePixelWidth":3840,"nativePixelHeight":2160})";
    // Comparing text, not parsed JSON, is what makes the order of the members count.
    EXPECT_EQ(encodedText(s), text);
    EXPECT_EQ(testing::decodeRoundTrip<DisplayEDIDSummary>(text), s);
}

TEST(DisplayEDIDSummary, ReadsNullOptionalsAsAbsentAndIgnoresUnknownKeys) {
    const auto s = decodeJsonText<DisplayEDIDSummary>(
        R"({"vendorNumber":1,"modelNumber":2,"serialNumber":3,"productName":null,"colour":"grey"})");
    // The null product name reads as unset and the unknown colour member is skipped, so the result
    // equals a summary built from the three numbers alone.
    EXPECT_EQ(s, (DisplayEDIDSummary{.vendorNumber = 1, .modelNumber = 2, .serialNumber = 3}));
}

TEST(DisplayEDIDSummary, MalformedSummariesFail) {
    // A missing number and a null one fail with different kinds. So do a wrong type and a number
    // out of range: the text "1" is a type mismatch, while -1 and 4294967296, one past the 32-bit
    // maximum, are corrupted data. An optional member may be absent, but a wrong type in it still
    // fails the whole summary.
    const std::vector<MalformedCase> cases = {
        {R"({"vendorNumber":1,"modelNumber":2})", Kind::keyNotFound},
        {R"({"modelNumber":2,"serialNumber":3})", Kind::keyNotFound},
        {R"({"vendorNumber":1,"modelNumber":null,"serialNumber":3})", Kind::valueNotFound},
        {R"({"vendorNumber":"1","modelNumber":2,"serialNumber":3})", Kind::typeMismatch},
        {R"({"vendorNumber":-1,"modelNumber":2,"serialNumber":3})", Kind::dataCorrupted},
        {R"({"vendorNumber":4294967296,"modelNumber":2,"serialNumber":3})", Kind::dataCorrupted},
        {R"({"vendorNumber":1,"modelNumber":2,"serialNumber":3,"yearOfManufacture":"2021"})",
         Kind::typeMismatch},
        {R"([1,2,3])", Kind::typeMismatch},
    };
    for (const auto& c : cases) {
        expectDecodingFails<DisplayEDIDSummary>(c);
    }
}

TEST(DDCCapabilities, EqualityIgnoresInsertionOrderButNotTheCapabilityString) {
    DDCCapabilities a;
    a.supportedControls.insert(DDCControl::volume);
    a.supportedControls.insert(DDCControl::brightness);
    DDCCapabilities b;
    b.supportedControls.insert(DDCControl::brightness);
    b.supportedControls.insert(DDCControl::volume);
    EXPECT_EQ(a, b);

    // Now b has a capability string and a has none, which is enough to make them differ until a is
    // given the same one.
    b.capabilityString = "";
    EXPECT_NE(a, b);
    a.capabilityString = "";
    EXPECT_EQ(a, b);
    // The flag takes part in equality too, even with the same controls and string.
    b.softwareBrightnessFunctional = true;
    EXPECT_NE(a, b);
}

TEST(UnavailableEDIDReader, KnowsNoDisplay) {
    const UnavailableEDIDReader reader;
    // Called through a const reference to the interface, as a user of the contract would, so the
    // query has to stay a const member. The IDs include both ends of the 32-bit range.
    const DisplayEDIDReading& asContract = reader;
    for (std::uint32_t id : {0u, 1u, 2u, 69733382u, 4294967295u}) {
        EXPECT_FALSE(asContract.edidSummary(id)) << id;
    }
}

TEST(VirtualDisplayAvailability, EqualityComparesCaseAndExactReason) {
    const auto unavailable =
        VirtualDisplayAvailability::unavailable("Virtual displays need macOS 14 or later.");
    EXPECT_EQ(unavailable,
              VirtualDisplayAvailability::unavailable("Virtual displays need macOS 14 or later."));
    EXPECT_NE(unavailable, VirtualDisplayAvailability::unavailable(
                               "Virtual displays are unavailable on this machine."));
    EXPECT_NE(unavailable, VirtualDisplayAvailability::available());
    EXPECT_NE(VirtualDisplayAvailability::unavailable(""), VirtualDisplayAvailability::available());
    // A default-constructed value means available, so code that needs the opposite has to say so
    // with a reason.
    EXPECT_EQ(VirtualDisplayAvailability(), VirtualDisplayAvailability::available());

    EXPECT_TRUE(VirtualDisplayAvailability::available().isAvailable());
    EXPECT_EQ(VirtualDisplayAvailability::available().reason(), nullptr);
    // The reason is a pointer and is null when displays are available. The assertion ends the test
    // before the next line could dereference null.
    ASSERT_NE(unavailable.reason(), nullptr);
    EXPECT_EQ(*unavailable.reason(), "Virtual displays need macOS 14 or later.");
}

TEST(VirtualDisplayHandle, EveryFieldCountsAndSignedZeroHashesAlike) {
    const VirtualDisplaySpec spec{.id = *Uuid::parse("5E1F7E57-0000-4000-8000-000000000001"),
                                  .name = "Sidecar",
                                  .pixelWidth = 2560,
                                  .pixelHeight = 1440,
                                  .refreshRate = 60,
                                  .hiDPI = true};
    const VirtualDisplayHandle handle{.spec = spec, .displayID = 7, .acceptedPPI = 110};
    // Needs a std::hash specialization for the handle, which is also what unordered containers
    // look up by default.
    const std::hash<VirtualDisplayHandle> hash;

    VirtualDisplayHandle same = handle;
    EXPECT_EQ(same, handle);
    EXPECT_EQ(hash(same), hash(handle));

    VirtualDisplayHandle other = handle;
    other.acceptedPPI = 109.5;
    EXPECT_NE(other, handle);
    // Starting again from the original leaves exactly one field different in each comparison, so
    // no earlier change can hide a field that equality forgot.
    other = handle;
    other.displayID = 8;
    EXPECT_NE(other, handle);
    other = handle;
    other.spec.name = "Sidecar 2";
    EXPECT_NE(other, handle);

    VirtualDisplayHandle positiveZero = handle;
    positiveZero.acceptedPPI = 0.0;
    VirtualDisplayHandle negativeZero = handle;
    // 0.0 and -0.0 compare equal but differ in their bits. A hash taken from the raw bits would
    // give equal handles different hashes, and a lookup in an unordered container could then miss
    // a stored one.
    negativeZero.acceptedPPI = -0.0;
    EXPECT_EQ(positiveZero, negativeZero);
    EXPECT_EQ(hash(positiveZero), hash(negativeZero));
}

}  // namespace
}  // namespace norvane::CoreTypes
