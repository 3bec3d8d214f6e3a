/*
 * Tests the error types: the text each gives of itself, equality between errors, and access to the
 * payload of a case. The expected texts are compared character by character, so a change to a
 * label, to quoting or to escaping shows up here. Equality is tested by putting values that look
 * alike into one list and comparing each with the others.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CoreTypes/Errors/AutomationError.hpp"
#include "CoreTypes/Errors/CatalogError.hpp"
#include "CoreTypes/Errors/DDCError.hpp"
#include "CoreTypes/Errors/DiagnosticsError.hpp"
#include "CoreTypes/Errors/DisplayError.hpp"
#include "CoreTypes/Errors/GroupActivationError.hpp"
#include "CoreTypes/Errors/PersistenceError.hpp"
#include "CoreTypes/Errors/VirtualDisplayError.hpp"
#include "CoreTypes/Text/TextForm.hpp"

using namespace norvane::CoreTypes;

namespace {

// Given in lower case; the texts below show it in upper case, so the case of the source is not
// kept.
const Uuid kGroup = *Uuid::parse("5e1f7e57-0000-4000-8000-00000000000a");

struct TextFormCase {
    std::string actual;
    std::string expected;
};

// Every value must equal itself and a copy, and differ from every other value
// in the list; the lists hold look-alikes (same payload, other case).
template <class E>
void expectPairwiseDistinct(const std::vector<E>& values) {
    // Each pair is compared twice, as (i, j) and (j, i), so an inequality that holds only one way
    // round is caught. The list must have no duplicates, or the test fails on them.
    for (std::size_t i = 0; i < values.size(); ++i) {
        const E copy = values[i];
        EXPECT_EQ(values[i], copy) << values[i].description();
        for (std::size_t j = 0; j < values.size(); ++j) {
            if (i != j) {
                EXPECT_NE(values[i], values[j])
                    << values[i].description() << " vs " << values[j].description();
            }
        }
    }
}

}  // namespace

TEST(ErrorTextForm, EveryPayloadShape) {
    // The form is the case name, followed by the payload in brackets if there is one. Labels come
    // where the case has them, as in displayID: 3, and are left out elsewhere, as in
    // groupNotFound. Text is quoted, even when empty; numbers and booleans are not. An enum or
    // display reference inside an error is written with its type's full name, as in
    // CoreTypes.DDCControl.brightness. The displayID 4294967295 is the largest 32-bit unsigned
    // value and must not come out as -1.
    const std::vector<TextFormCase> cases = {
        {DisplayError::modeListUnavailable(3).description(), "modeListUnavailable(displayID: 3)"},
        {DisplayError::modeListUnavailable(4294967295u).description(),
         "modeListUnavailable(displayID: 4294967295)"},
        {DisplayError::enumerationFailed().description(), "enumerationFailed"},
        {DisplayError::invalidLayout("displays overlap").description(),
         R"(invalidLayout(reason: "displays overlap"))"},
        {DisplayError::displayNotFound(DisplayRef::physical("37D8832A-2D66-02CA-B9F7-8F30A301B230"))
             .description(),
         R"(displayNotFound(CoreTypes.DisplayRef.physical(colorSyncUUID: "37D8832A-2D66-02CA-B9F7-8F30A301B230")))"},
        {DisplayError::displayNotFound(DisplayRef::virtualDisplay(kGroup)).description(),
         "displayNotFound(CoreTypes.DisplayRef.virtual(5E1F7E57-0000-4000-8000-00000000000A))"},
        {VirtualDisplayError::invalidSpec("odd width").description(),
         R"(invalidSpec(reason: "odd width"))"},
        {VirtualDisplayError::disabledByKillSwitch().description(), "disabledByKillSwitch"},
        {GroupActivationError::engineBusy().description(), "engineBusy"},
        {GroupActivationError::arrangementFailed("enumerationFailed").description(),
         R"(arrangementFailed("enumerationFailed"))"},
        {GroupActivationError::groupNotFound(kGroup).description(),
         "groupNotFound(5E1F7E57-0000-4000-8000-00000000000A)"},
        {PersistenceError::writeFailed("the group being captured no longer exists").description(),
         R"(writeFailed(reason: "the group being captured no longer exists"))"},
        {PersistenceError::corruptedPrimary(true).description(),
         "corruptedPrimary(recoveredFromBackup: true)"},
        {PersistenceError::corruptedPrimary(false).description(),
         "corruptedPrimary(recoveredFromBackup: false)"},
        {PersistenceError::migrationFailed(1, 2, "x").description(),
         R"(migrationFailed(from: 1, to: 2, reason: "x"))"},
        {PersistenceError::unsupportedSchemaVersion(7).description(),
         "unsupportedSchemaVersion(7)"},
        {DDCError::readFailed(DDCControl::brightness).description(),
         "readFailed(control: CoreTypes.DDCControl.brightness)"},
        {DDCError::writeFailed(DDCControl::inputSource).description(),
         "writeFailed(control: CoreTypes.DDCControl.inputSource)"},
        {DDCError::softwareBrightnessUnavailable().description(), "softwareBrightnessUnavailable"},
        {CatalogError::invalidJSON("bad").description(), R"(invalidJSON(reason: "bad"))"},
        {CatalogError::bundledCatalogMissing().description(), "bundledCatalogMissing"},
        {AutomationError::hotkeyRegistrationFailed(-50).description(),
         "hotkeyRegistrationFailed(status: -50)"},
        {AutomationError::socketUnavailable("in use").description(),
         R"(socketUnavailable(reason: "in use"))"},
        {AutomationError::appNotRunning().description(), "appNotRunning"},
        {DiagnosticsError::exportFailed("").description(), R"(exportFailed(reason: ""))"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.actual, c.expected);
    }
}

TEST(ErrorTextForm, QuotesAndEscapesTexts) {
    const std::vector<TextFormCase> cases = {
        {quotedTextForm("line\nbreak \"quoted\""), R"("line\nbreak \"quoted\"")"},
        {quotedTextForm(R"(back\slash it's)"), R"("back\\slash it\'s")"},
        {quotedTextForm(std::string("nul\0cr\rtab\t", 11)), R"("nul\0cr\rtab\t")"},
        {quotedTextForm("\x01\x1b\x1f\x7f"), R"("\u{01}\u{1B}\u{1F}\u{7F}")"},
        {quotedTextForm("caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x96\xa5"),
         "\"caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x96\xa5\""},
        {quotedTextForm(" ~"), "\" ~\""},
        {DisplayError::configurationFailed("a\nb\"c").description(),
         R"(configurationFailed(reason: "a\nb\"c"))"},
        {DisplayError::displayNotFound(DisplayRef::physical("a\"b")).description(),
         R"(displayNotFound(CoreTypes.DisplayRef.physical(colorSyncUUID: "a\"b")))"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.actual, c.expected);
    }
}

TEST(ErrorTextForm, WhatIsTheTextFormAndFollowsAssignment) {
    PersistenceError e = PersistenceError::unsupportedSchemaVersion(5);
    // what() returns a pointer, so it must follow the value: after the assignment it has to give
    // the text of the new case, not the one built first.
    EXPECT_STREQ(e.what(), "unsupportedSchemaVersion(5)");
    e = PersistenceError::unreadable("gone");
    EXPECT_STREQ(e.what(), R"(unreadable(reason: "gone"))");
    try {
        // Thrown as one type and caught as its base by reference, which keeps the full error;
        // description() must still give the text of the case.
        throw DDCError::unsupported();
    } catch (const norvane::Error& caught) {
        EXPECT_EQ(caught.description(), "unsupported");
    }
}

TEST(ErrorEquality, CasesNeverEqualOtherCases) {
    const DisplayRef virtualRef = DisplayRef::virtualDisplay(kGroup);
    // The same UUID text as in virtualRef, so the two displayNotFound values differ only in the
    // kind of reference.
    const DisplayRef physicalRef = DisplayRef::physical(kGroup.string());
    // The payload "x" is reused across cases, so that only the case can tell those values apart.
    expectPairwiseDistinct<DisplayError>({
        DisplayError::modeListUnavailable(1),
        DisplayError::modeListUnavailable(2),
        DisplayError::configurationFailed("x"),
        DisplayError::invalidLayout("x"),
        DisplayError::displaySleepFailed("x"),
        DisplayError::displayNotFound(virtualRef),
        DisplayError::displayNotFound(physicalRef),
        DisplayError::enumerationFailed(),
        DisplayError::wouldLeaveZeroDisplays(),
    });
    expectPairwiseDistinct<VirtualDisplayError>({
        VirtualDisplayError::apiUnavailable("x"),
        VirtualDisplayError::unsupportedOSVersion("x"),
        VirtualDisplayError::invalidSpec("x"),
        VirtualDisplayError::creationFailed("x"),
        VirtualDisplayError::creationFailed("y"),
        VirtualDisplayError::notActiveAfterCreation(),
        VirtualDisplayError::configurationRejected(),
        VirtualDisplayError::disabledByKillSwitch(),
    });
    expectPairwiseDistinct<GroupActivationError>({
        GroupActivationError::virtualDisplayFailed("x"),
        GroupActivationError::arrangementFailed("x"),
        GroupActivationError::rollbackFailed("x"),
        GroupActivationError::groupNotFound(kGroup),
        GroupActivationError::groupNotFound(Uuid{}),
        GroupActivationError::wouldLeaveZeroDisplays(),
        GroupActivationError::virtualDisplaysDisabled(),
        GroupActivationError::cancelled(),
        GroupActivationError::engineBusy(),
    });
    // migrationFailed is listed four times, each later one changing a single field of (1, 2, "x"),
    // so an equality that ignored from, to or reason would fail.
    expectPairwiseDistinct<PersistenceError>({
        PersistenceError::unreadable("x"),
        PersistenceError::writeFailed("x"),
        PersistenceError::corruptedPrimary(true),
        PersistenceError::corruptedPrimary(false),
        PersistenceError::migrationFailed(1, 2, "x"),
        PersistenceError::migrationFailed(1, 3, "x"),
        PersistenceError::migrationFailed(0, 2, "x"),
        PersistenceError::migrationFailed(1, 2, "y"),
        PersistenceError::unsupportedSchemaVersion(1),
    });
    // readFailed and writeFailed share the brightness control, and readFailed comes with two
    // controls, so both the direction and the control must count.
    expectPairwiseDistinct<DDCError>({
        DDCError::readFailed(DDCControl::brightness),
        DDCError::readFailed(DDCControl::contrast),
        DDCError::writeFailed(DDCControl::brightness),
        DDCError::unsupported(),
        DDCError::serviceUnavailable(),
        DDCError::softwareBrightnessUnavailable(),
    });
    expectPairwiseDistinct<CatalogError>({
        CatalogError::invalidJSON("x"),
        CatalogError::invalidJSON("y"),
        CatalogError::bundledCatalogMissing(),
    });
    // The two hotkey failures differ only in their status number.
    expectPairwiseDistinct<AutomationError>({
        AutomationError::hotkeyRegistrationFailed(-50),
        AutomationError::hotkeyRegistrationFailed(-9878),
        AutomationError::launchAtLoginFailed("x"),
        AutomationError::loginWindowServiceFailed("x"),
        AutomationError::socketUnavailable("x"),
        AutomationError::hotkeyConflict(),
        AutomationError::appNotRunning(),
    });
    expectPairwiseDistinct<DiagnosticsError>({
        DiagnosticsError::exportFailed("x"),
        DiagnosticsError::exportFailed("y"),
    });
}

TEST(ErrorEquality, TextsCompareUnderCanonicalEquivalence) {
    const std::string precomposed = "Caf\xc3\xa9";  // é as one code point
    const std::string decomposed = "Cafe\xcc\x81";  // e + combining acute
    // The two spellings differ as bytes, C3 A9 against 65 CC 81, but are canonically equivalent in
    // Unicode, so a reason written either way is the same error.
    EXPECT_EQ(DisplayError::invalidLayout(precomposed), DisplayError::invalidLayout(decomposed));
    EXPECT_EQ(GroupActivationError::rollbackFailed(precomposed),
              GroupActivationError::rollbackFailed(decomposed));
    EXPECT_EQ(PersistenceError::migrationFailed(1, 2, precomposed),
              PersistenceError::migrationFailed(1, 2, decomposed));
    // Equivalence does not go as far as ignoring accents: plain e and é stay different.
    EXPECT_NE(DisplayError::invalidLayout("Cafe"), DisplayError::invalidLayout(precomposed));
    // A display identifier is an exact string, not text.
    EXPECT_NE(DisplayError::displayNotFound(DisplayRef::physical(precomposed)),
              DisplayError::displayNotFound(DisplayRef::physical(decomposed)));
}

TEST(ErrorCases, AccessorsExposeThePayload) {
    const auto e = PersistenceError::migrationFailed(3, 4, "bad");
    ASSERT_TRUE(e.is<PersistenceError::MigrationFailed>());
    EXPECT_FALSE(e.is<PersistenceError::WriteFailed>());
    // Asking for a case the error does not hold gives a null pointer and no exception.
    EXPECT_EQ(e.as<PersistenceError::WriteFailed>(), nullptr);
    const auto* payload = e.as<PersistenceError::MigrationFailed>();
    // The reads below go through the pointer, so the test must stop here if it is null.
    ASSERT_NE(payload, nullptr);
    EXPECT_EQ(payload->from, 3);
    EXPECT_EQ(payload->to, 4);
    EXPECT_EQ(payload->reason, "bad");
}
