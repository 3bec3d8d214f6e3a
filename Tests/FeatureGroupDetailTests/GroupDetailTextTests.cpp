/*
 * Pins down the wording that users of the group editor see: the fixed strings, the texts with a
 * number in them, the alerts and the sentences that explain a failure. The tests compare either
 * key(), the text with its placeholders, or resolved(), the text with its arguments filled in.
 * Alerts combine both sources, taking the title from their kind and the message from a failure
 * sentence. None of this needs a model, an engine or a store; each value is built and compared on
 * the spot.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FeatureGroupDetail/Localization/GroupDetailStrings.hpp"
#include "FeatureGroupDetail/Model/GroupDetailAlert.hpp"

using namespace norvane::FeatureGroupDetail;
using namespace norvane::CoreTypes;
using Kind = GroupDetailAlert::Kind;
using Severity = norvane::DesignSystem::NVErrorBanner::Severity;

// The whole list is compared at once, names, texts and order together. Adding, removing, moving or
// rewording a string therefore means changing this table in the same way.
TEST(GroupDetailStrings, EveryTextInDeclarationOrder) {
    // Long texts are split into adjacent literals, which the language joins without adding
    // anything. The space between two words has to stand at the end of the first piece.
    const std::vector<std::pair<std::string, std::string>> expected{
        {"sidebarTitle", "Groups"},
        {"pickerUnavailableTitle", "No display templates"},
        {"pickerUnavailableMessage", "The template picker is not available in this build."},
        {"newGroupSheetTitle", "New Display Group"},
        {"newGroupSheetSubtitle", "Choose the first display for this group. You can name it and "
                                  "add more displays afterwards."},
        {"addDisplaySheetTitle", "Add a Display"},
        {"newGroup", "New Group…"},
        {"duplicateGroup", "Duplicate"},
        {"deleteGroup", "Delete"},
        {"cannotDeleteActiveTitle", "This group is in use"},
        {"cannotDeleteActiveMessage",
         "Deactivate it first — the menu bar item has Deactivate All — then delete it."},
        {"noGroupsTitle", "No display groups"},
        {"noGroupsMessage", "A group is a whole display setup you can switch to in one click. "
                            "Make your first one."},
        {"noSelectionTitle", "No group selected"},
        {"noSelectionMessage", "Choose a group in the sidebar to see and edit it."},
        {"groupNameLabel", "Group name"},
        {"groupNamePrompt", "Untitled group"},
        {"activeIndicator", "Active"},
        {"deactivate", "Deactivate"},
        {"switching", "Switching…"},
        {"hotkeyLabel", "Hotkey"},
        {"noHotkey", "No hotkey"},
        {"unsavedChanges", "Unsaved changes"},
        {"allChangesSaved", "All changes saved"},
        {"save", "Save"},
        {"revert", "Revert"},
        {"arrangementTitle", "Arrangement"},
        {"arrangementSubtitle",
         "Arrange the displays here, or in System Settings, and capture the result."},
        {"nothingToArrange", "One display has nowhere to go. Add another, or include the "
                             "connected ones, to arrange them."},
        {"captureLayout", "Capture Current Layout"},
        {"canvasPlaceholderTitle", "Arrangement unavailable"},
        {"canvasPlaceholderMessage",
         "The arrangement view is not available in this build. Everything else still works."},
        {"displaysTitle", "Displays"},
        {"noDisplaysTitle", "No displays in this group"},
        {"noDisplaysMessage",
         "Add one from the templates, or capture the layout your Mac is showing now."},
        {"optionsTitle", "Options"},
        {"symbolLabel", "Icon"},
        {"activateOnLaunch", "Apply when the app opens"},
        {"activateOnLaunchDetail",
         "Only one group can do this. Turning it on here turns it off elsewhere."},
        {"includePhysical", "Include connected displays"},
        {"includePhysicalDetail",
         "Arrange the monitors already attached to this Mac alongside the group's displays."},
        {"extraDocksTitle", "Extra Docks"},
        {"extraDocksOff", "Off"},
        {"extraDocksAll", "On all displays"},
        {"extraDocksPerDisplay", "Per display"},
        {"hideOnNativeDockDisplay", "Hide the extra dock on the display showing the native Dock"},
        {"notConnectedSuffix", "not connected"},
        {"positionLeft", "left"},
        {"positionCenter", "center"},
        {"positionRight", "right"},
        {"addDisplay", "Add Display…"},
        {"removeDisplay", "Remove from Group"},
        {"attachedDisplayExplanation", "This display is plugged into your Mac. The group arranges "
                                       "it because “Include connected displays” is on."},
        {"stopIncludingConnected", "Stop Including Connected Displays"},
        {"displayNameLabel", "Display name"},
        {"displayNamePrompt", "Display name"},
        {"duplicateDisplay", "Duplicate Display"},
        {"displayActions", "Display actions"},
        {"dynamicRange", "Dynamic range"},
        {"dynamicRangeStandard", "Standard"},
        {"dynamicRangeHigh", "High (HDR)"},
        {"dynamicRangeReference", "Reference (XDR)"},
        {"dynamicRangeHelp",
         "macOS composites an HDR display differently and it costs power, so this is standard "
         "unless you ask for it. Once the display is running, the headroom it actually got is "
         "shown beside its size."},
        {"resolution", "Resolution"},
        {"modeUnchanged", "Leave unchanged"},
        {"protectMode", "Keep this resolution"},
        {"protectModeHelp",
         "Puts the resolution back when something else changes it — a remote desktop session "
         "negotiating its own size, a monitor waking up, or a change made in System Settings. "
         "Off unless you ask for it."},
        {"protectModeNeedsAMode", "Choose a resolution for this display first; there is nothing "
                                  "to put back until the group has one."},
        {"pixelSize", "Pixel Size"},
        {"pixelSizeHelp", "The pixels the Mac actually draws. With HiDPI on that is twice the "
                          "resolution in each direction, which is what makes a Retina screen "
                          "sharp."},
        {"pixelWidth", "Width"},
        {"pixelHeight", "Height"},
        {"pixels", "pixels"},
        {"refreshRate", "Refresh Rate"},
        {"hiDPI", "HiDPI"},
        {"rotation", "Rotation"},
        {"setAsMain", "Set as Main"},
        {"notConnected", "Not connected"},
        {"hardwareControls", "Hardware Controls"},
        {"brightness", "Brightness"},
        {"contrast", "Contrast"},
        {"volume", "Volume"},
        {"noHardwareControls", "This display doesn’t answer DDC/CI, so it has no hardware controls."},
        {"brightnessUnavailable", "Brightness can’t be set on this display."},
        {"brightnessUnavailableDetail",
         "It doesn’t answer DDC/CI, and gamma brightness has no visible effect on this Mac. The "
         "control is switched off rather than left showing a value it can’t apply."},
        {"probingControls", "Checking what this display supports…"},
    };
    // Collected into the same type as the expected list, so that one comparison covers length,
    // order and content.
    std::vector<std::pair<std::string, std::string>> actual;
    for (const auto& [name, text] : GroupDetailStrings::all()) {
        // The strings are compared by key, which doesn't depend on how a text is resolved for
        // display.
        actual.emplace_back(std::string(name), text.key());
    }
    EXPECT_EQ(actual, expected);
    // Equality goes by the text and not by the name it is listed under; these two entries have the
    // same wording and so compare equal.
    EXPECT_EQ(GroupDetailStrings::displayNameLabel(), GroupDetailStrings::displayNamePrompt());
    EXPECT_EQ(GroupDetailStrings::save().resolved(), "Save");
}

// One is singular; every other count, none included, fills the plural key.
TEST(GroupDetailStrings, DisplayCount) {
    // One has a key of its own with no argument, so it equals a text built from the plain words.
    EXPECT_EQ(GroupDetailStrings::displayCount(1), LocalizableText("1 display"));
    // Zero takes the plural key with 0 as its argument. The number is given as a 64-bit integer to
    // match the %lld in the key.
    EXPECT_EQ(GroupDetailStrings::displayCount(0),
              LocalizableText("%lld displays",
                              std::vector<LocalizableText::Argument>{std::int64_t{0}}));
    EXPECT_EQ(GroupDetailStrings::displayCount(3).resolved(), "3 displays");
}

// The factor is shown with at most one decimal, and a decimal of zero is left out: 1.5 stays 1.5,
// while 2.0 becomes 2.
TEST(GroupDetailStrings, Headroom) {
    EXPECT_EQ(GroupDetailStrings::headroom(1.5).resolved(), "1.5× headroom");
    EXPECT_EQ(GroupDetailStrings::headroom(2.0).resolved(), "2× headroom");
    EXPECT_EQ(GroupDetailStrings::headroom(3).resolved(), "3× headroom");
    // 1.04 rounds to 1.0 first and then loses its zero, so it reads the same as exactly 1.
    EXPECT_EQ(GroupDetailStrings::headroom(1.04).resolved(), "1× headroom");
    // 1.25 lies exactly between 1.2 and 1.3, and a double holds it without error, so this fixes
    // how a tie is rounded: to 1.2. A formatter that rounds halves up would give 1.3 and fail
    // here.
    EXPECT_EQ(GroupDetailStrings::headroom(1.25).resolved(), "1.2× headroom");
    // The first separator is the decimal one, as the expected 1,5 shows. The formatter is passed
    // in, so the result doesn't depend on the settings of the machine that runs the test.
    const NumberFormatter comma(NumberLocale{",", "."});
    EXPECT_EQ(GroupDetailStrings::headroom(1.5, comma).resolved(), "1,5× headroom");
    // The number enters the text as an already formatted string, hence %@ and not a numeric
    // placeholder. One key thus serves every factor and every number format.
    EXPECT_EQ(GroupDetailStrings::headroom(1.5).key(), "%@× headroom");
}

// The kind alone decides title, severity and whether a retry is offered, as long as the alert is
// built with of(). The rows must stand in the order of allKinds, because the loop pairs them by
// index.
TEST(GroupDetailAlert, KindsTitlesSeveritiesAndRetry) {
    const struct {
        Kind kind;
        // The kind's name as text, spelled exactly as the enumerator. It serves as the alert's id
        // and can be turned back into the kind.
        const char* raw;
        const char* title;
        Severity severity;
        // What the kind gives by default. A particular error can still override it, as the
        // cancelled activation further down does.
        bool retryable;
    } table[] = {
        {Kind::loadFailed, "loadFailed", "Your display groups couldn’t be loaded.",
         Severity::error, true},
        {Kind::saveFailed, "saveFailed", "Your changes couldn’t be saved.", Severity::error, true},
        {Kind::activationFailed, "activationFailed", "This group couldn’t be switched to.",
         Severity::error, true},
        {Kind::deactivationFailed, "deactivationFailed", "This group couldn’t be switched off.",
         Severity::error, true},
        {Kind::captureFailed, "captureFailed", "The current layout couldn’t be captured.",
         Severity::error, true},
        {Kind::controlWriteFailed, "controlWriteFailed", "The display didn’t accept that value.",
         Severity::warning, false},
        {Kind::displaysUnreadable, "displaysUnreadable", "The connected displays couldn’t be read.",
         Severity::warning, true},
        {Kind::cannotDeleteActiveGroup, "cannotDeleteActiveGroup", "This group is in use",
         Severity::warning, false},
    };
    // A kind added without a row here stops the test at this point. It also keeps the index below
    // within allKinds.
    ASSERT_EQ(std::size(table), GroupDetailAlert::allKinds.size());
    for (std::size_t i = 0; i < std::size(table); ++i) {
        const auto& row = table[i];
        EXPECT_EQ(GroupDetailAlert::allKinds[i], row.kind);
        // The message is the same for every kind, so the differences checked below can come only
        // from the kind.
        const auto alert = GroupDetailAlert::of(row.kind, LocalizableText("m"));
        EXPECT_EQ(alert.id(), row.raw);
        EXPECT_EQ(alert.title.key(), row.title);
        EXPECT_EQ(alert.severity, row.severity);
        EXPECT_EQ(alert.isRetryable, row.retryable);
        // Completes the round trip: the text that id() gave leads back to the same kind.
        EXPECT_EQ(GroupDetailAlert::kindFromRawValue(row.raw), row.kind);
    }
    // The lookup is case-sensitive. A capital L is enough to make the name unknown, and an unknown
    // name gives no kind instead of a default one.
    EXPECT_EQ(GroupDetailAlert::kindFromRawValue("LoadFailed"), std::nullopt);
    // This kind has a message of its own for when none is passed. It is the same text that the
    // strings list as cannotDeleteActiveMessage.
    EXPECT_EQ(GroupDetailAlert::of(Kind::cannotDeleteActiveGroup, std::nullopt).message->key(),
              "Deactivate it first — the menu bar item has Deactivate All — then delete it.");

    // Two alerts of one kind share their id but aren't equal when their messages differ. Code that
    // goes by the id sees the same alert, while code that compares whole alerts notices the new
    // message.
    const auto a = GroupDetailAlert::of(Kind::loadFailed, LocalizableText("one"));
    const auto b = GroupDetailAlert::of(Kind::loadFailed, LocalizableText("two"));
    EXPECT_EQ(a.id(), b.id());
    EXPECT_NE(a, b);

    // The table says that a failed activation can be retried, yet a cancelled one can't: a newer
    // switch replaced it, and repeating the old one would undo that. A busy engine keeps the
    // default.
    EXPECT_FALSE(GroupDetailAlert::activationFailed(GroupActivationError::cancelled()).isRetryable);
    EXPECT_TRUE(GroupDetailAlert::activationFailed(GroupActivationError::engineBusy()).isRetryable);
    // Built from the error itself and not through of(), so this also checks that the error's
    // sentence ends up as the alert's message.
    EXPECT_EQ(GroupDetailAlert::controlWriteFailed(DDCError::readFailed(DDCControl::contrast))
                  .message->resolved(),
              "The display didn’t answer when its current value was read.");
}

// Covers one sentence or more from each of the four families: activation, persistence, display and
// control. Some errors carry details that the sentence leaves out: the "busy" of the failed sleep,
// the version 99, and the versions 1 and 4 of the migration, which shows only its reason.
TEST(GroupDetailFailureCopy, Sentences) {
    // Where a reason is shown, it follows the sentence after a space. An empty reason leaves that
    // space in place, which is why the first expected text ends with one.
    const std::pair<LocalizableText, std::string> table[] = {
        {GroupDetailFailureCopy::activation(GroupActivationError::virtualDisplayFailed("")),
         "A virtual display in this group couldn’t be created. "},
        {GroupDetailFailureCopy::activation(GroupActivationError::arrangementFailed("x")),
         "The displays exist, but they couldn’t be arranged. x"},
        {GroupDetailFailureCopy::activation(GroupActivationError::groupNotFound(Uuid{})),
         "This group is no longer in your configuration."},
        {GroupDetailFailureCopy::activation(GroupActivationError::cancelled()),
         "A newer switch replaced this one."},
        {GroupDetailFailureCopy::persistence(PersistenceError::corruptedPrimary(false)),
         "Your configuration was damaged and the backup was used instead."},
        {GroupDetailFailureCopy::persistence(PersistenceError::migrationFailed(1, 4, "why")),
         "Your configuration couldn’t be brought up to date. why"},
        {GroupDetailFailureCopy::persistence(PersistenceError::unsupportedSchemaVersion(99)),
         "Your configuration was written by a newer version of this app."},
        {GroupDetailFailureCopy::persistence(PersistenceError::writeFailed("disk full")),
         "The file couldn’t be written. disk full"},
        {GroupDetailFailureCopy::display(DisplayError::displaySleepFailed("busy")),
         "The displays couldn’t be put to sleep."},
        {GroupDetailFailureCopy::display(DisplayError::invalidLayout("gap")),
         "That arrangement isn’t valid, so it wasn’t applied. gap"},
        {GroupDetailFailureCopy::display(DisplayError::enumerationFailed()),
         "The system wouldn’t say which displays are connected."},
        {GroupDetailFailureCopy::control(DDCError::softwareBrightnessUnavailable()),
         "Gamma brightness reports success but has no effect on this Mac, so it wasn’t used."},
    };
    for (const auto& [text, expected] : table) {
        // Compares the resolved text, so a reason missing from the arguments or put in the wrong
        // place would show.
        EXPECT_EQ(text.resolved(), expected);
    }
    // The reason is an argument, never part of the key.
    EXPECT_EQ(GroupDetailFailureCopy::display(DisplayError::invalidLayout("gap")).key(),
              "That arrangement isn’t valid, so it wasn’t applied. %@");
}
