/*
 * Drives the CLI command handler through a HandlerRig and checks two things: the reply, and the
 * effects left in the engine and the configuration. A test seeds groups, an engine state or a
 * display snapshot, sends a CLIRequest through handle and compares the reply, often flattened by
 * text(). It then looks at what the fakes recorded, such as the groups activated, saved or
 * refreshed, because a refusal must also leave those empty. Tables whose rows change the rig build
 * a new one per row, so recorded calls do not carry over. ProtectionRig adds an active group and
 * one attached display to the same setup.
 */
#include <gtest/gtest.h>

#include <thread>

#include "Automation/Socket/CLISocketServer.hpp"
#include "CoreTypes/AppIdentity.hpp"
#include "TestSupport/CommandFakes.hpp"

namespace norvane::Automation::testing {
namespace {

/// "ok: ...", "error: ..." or the wire form of any other reply, so that a
/// failure shows what came back.
std::string text(const CLIReply& reply) {
    // The prefix is added here and not by the handler: an Error whose text is "no active group"
    // reads "error: no active group" in the tables below.
    if (const auto* e = reply.as<CLIReply::Error>()) {
        return "error: " + e->text;
    }
    if (const auto* o = reply.as<CLIReply::Ok>()) {
        return "ok: " + o->text;
    }
    return "other: " + encodeCLIReply(reply);
}

// An empty configuration answers with an empty list and not with an error. Equal names are not
// merged: three stored groups give three names, although two of them are Work.
TEST(CommandHandler, ListsGroupNamesInStoredOrder) {
    HandlerRig rig;
    EXPECT_EQ(rig.handle(CLIRequest::list()), CLIReply::groups({}));

    rig.setGroups({makeGroup(1, "Work"), makeGroup(2, "Home"), makeGroup(3, "Work")});
    EXPECT_EQ(rig.handle(CLIRequest::list()), CLIReply::groups({"Work", "Home", "Work"}));
}

// The lookup expected here has two passes over the stored groups, and in both the first match in
// stored order wins. "home" equals group 3 exactly, so group 2, which is stored earlier and would
// match loosely, is passed over. "HOME" equals no stored name, so the second pass takes group 2,
// whose padded name comes back in the reply as stored.
TEST(CommandHandler, ActivateFindsGroupsExactlyFirstThenTrimmedAndCaseless) {
    // The numbers become the ids that the rows check. Group 6 spells its last letter as e plus a
    // combining accent, while the request uses the single code point, so a plain byte comparison
    // would miss it.
    const std::vector<DisplayGroup> groups = {
        makeGroup(1, "Work"),     makeGroup(2, "  Home\t"), makeGroup(3, "home"),
        makeGroup(4, "Gaming\n"), makeGroup(5, "Work"),     makeGroup(6, "Cafe\u0301"),
    };
    struct Case {
        std::string requested;
        std::string reply;
        // Empty means that the engine must not have been asked to activate anything.
        std::optional<std::uint8_t> activatedID;
    };
    const std::vector<Case> cases = {
        {"Work", "ok: activated Work", 1},  // the first of two equal names
        {"work", "ok: activated Work", 1},
        {" \tWORK  ", "ok: activated Work", 1},
        {"home", "ok: activated home", 3},             // exact beats an earlier loose match
        {"HOME", "ok: activated   Home\t", 2},         // the stored name, not the request
        {"Caf\u00e9", "ok: activated Cafe\u0301", 6},  // canonically equal
        {"Gaming\n", "ok: activated Gaming\n", 4},
        {"Gaming", "error: no group named \"Gaming\"", std::nullopt},  // line breaks stay
        {"Lab \"2\"", "error: no group named \"Lab \\\"2\\\"\"", std::nullopt},
        {"a\\b\tc\x01", "error: no group named \"a\\\\b\\tc\\u{01}\"", std::nullopt},
        {"Bob's", "error: no group named \"Bob's\"", std::nullopt},
    };
    for (const auto& c : cases) {
        HandlerRig rig;
        rig.setGroups(groups);
        EXPECT_EQ(text(rig.handle(CLIRequest::activate(c.requested))), c.reply) << c.requested;
        const auto activated = rig.engine->activated.get();
        if (c.activatedID) {
            // This has to stop the test on a mismatch, since front() on an empty vector is
            // undefined.
            ASSERT_EQ(activated.size(), 1U) << c.requested;
            EXPECT_EQ(activated.front().id, uuid(*c.activatedID)) << c.requested;
        } else {
            EXPECT_TRUE(activated.empty()) << c.requested;
        }
    }
}

// The engine throws typed errors and the reply carries a sentence for them. Activation and
// deactivation must give the same sentence for the same error, so each row runs both against one
// rig.
TEST(CommandHandler, EngineFailuresAreWordedByTheHandler) {
    // Written in lower case, yet the expected message shows it in upper case: the text is printed
    // from the parsed id and does not echo the spelling given.
    const Uuid gone = *Uuid::parse("0a1b2c3d-0000-4000-8000-00000000abcd");
    const std::vector<std::pair<GroupActivationError, std::string>> cases = {
        {GroupActivationError::virtualDisplayFailed("no slot"), "virtual display failed: no slot"},
        {GroupActivationError::arrangementFailed("rejected"), "arrangement failed: rejected"},
        {GroupActivationError::rollbackFailed("stuck"), "rollback failed: stuck"},
        {GroupActivationError::groupNotFound(gone),
         "group 0A1B2C3D-0000-4000-8000-00000000ABCD is no longer in the config"},
        {GroupActivationError::wouldLeaveZeroDisplays(),
         "refused: that would leave no active displays"},
        {GroupActivationError::virtualDisplaysDisabled(),
         "refused: virtual displays are switched off in settings"},
        {GroupActivationError::cancelled(), "superseded by a newer activation"},
        {GroupActivationError::engineBusy(), "another activation is already in flight"},
    };
    for (const auto& [error, expected] : cases) {
        HandlerRig rig;
        rig.setGroups({makeGroup(1, "Work")});
        // The init-capture gives the callback its own copy of the error. Naming a structured
        // binding in a plain capture is not allowed before C++20.
        rig.engine->onActivate = [e = error](const DisplayGroup&) { throw e; };
        rig.engine->onDeactivate = [e = error] { throw e; };
        EXPECT_EQ(text(rig.handle(CLIRequest::activate("Work"))), "error: " + expected);
        EXPECT_EQ(text(rig.handle(CLIRequest::deactivate())), "error: " + expected);
    }
}

TEST(CommandHandler, DeactivateAnswersDeactivated) {
    HandlerRig rig;
    EXPECT_EQ(text(rig.handle(CLIRequest::deactivate())), "ok: deactivated");
    EXPECT_EQ(rig.engine->deactivations.get(), 1);
}

// What gets saved is the group that the engine's capture returns, not the stored one. The fake
// adds a layout entry for display A that the stored groups lack, so finding it in the saved group
// shows that the result was passed on.
TEST(CommandHandler, CaptureSavesTheUpdatedGroup) {
    HandlerRig rig;
    rig.setGroups({makeGroup(1, "Work"), makeGroup(2, "Home")}, uuid(2));
    rig.engine->onCapture = [](const DisplayGroup& g) {
        DisplayGroup updated = g;
        updated.layout[DisplayRef::physical("A")] = Point{-1920, 0};
        return updated;
    };

    // The second request has no name and takes its group from this state. The first one names its
    // group, and " work" is matched as loosely as in an activation.
    rig.engine->current.set(GroupEngineState::active(uuid(2)));

    EXPECT_EQ(text(rig.handle(CLIRequest::capture(" work"))), "ok: captured into Work");
    EXPECT_EQ(text(rig.handle(CLIRequest::capture())), "ok: captured into Home");

    // Saves are listed in the order of the requests: Work from the named capture, then Home from
    // the unnamed one.
    const auto saved = rig.context->savedGroups();
    ASSERT_EQ(saved.size(), 2U);
    EXPECT_EQ(saved[0].id, uuid(1));
    EXPECT_EQ(saved[0].layout.at(DisplayRef::physical("A")), (Point{-1920, 0}));
    EXPECT_EQ(saved[1].id, uuid(2));
}

// Without a name, a capture goes into the group the displays are in, and
// records it as active with the capture, whatever the record named before:
// the record lags every switch, and another program may have written
// another. The displays of no group, or of a switch in flight, are no
// group's layout.
TEST(CommandHandler, ACaptureWithoutANameGoesIntoTheGroupTheDisplaysAreInAndRecordsIt) {
    using S = GroupEngineState;
    const Uuid home = uuid(2);
    const std::string captured = "ok: captured into Home";
    const std::string none = "error: no active group";
    const std::string busy = "error: another activation is already in flight";
    // Three outcomes follow from the state alone. Idle and failed count as being in no group, even
    // when the failure names one. The seven states of a switch in progress answer busy, although
    // they carry Home's id. Active captures, provided that the id is still stored: 9 is not, so it
    // gets an error of its own.
    const std::vector<std::pair<S, std::string>> rows = {
        {S::idle(), none},
        {S::failed(home, "rolled back"), none},
        {S::failed(std::nullopt, "no displays"), none},
        {S::validating(home), busy},
        {S::creating(home), busy},
        {S::verifying(home), busy},
        {S::arranging(home), busy},
        {S::settling(home), busy},
        {S::releasingOld(home), busy},
        {S::rollingBack(home), busy},
        {S::active(home), captured},
        {S::active(uuid(9)), "error: the active group is no longer stored"},
    };
    // Twelve states times three records make 36 rigs. The expected reply is the same for the three
    // records of a state, which is how the table shows that the record does not influence the
    // choice.
    for (const auto& [state, reply] : rows) {
        // The record names Home, Work, or no group.
        for (const std::optional<Uuid>& record : {std::optional<Uuid>(home),
                                                  std::optional<Uuid>(uuid(1)),
                                                  std::optional<Uuid>()}) {
            // Many rows share a reply, so a failed comparison alone would not tell which state and
            // record it came from.
            SCOPED_TRACE(EngineStateText::describe(state) + ", record " +
                         (record ? record->string() : "none"));
            HandlerRig rig;
            rig.setGroups({makeGroup(1, "Work"), makeGroup(2, "Home")}, record);
            rig.engine->current.set(state);
            EXPECT_EQ(text(rig.handle(CLIRequest::capture())), reply);
            // Reached by the three rows with Home active. The write of the record is expected even
            // when it already names Home, and it replaces Work or an empty record.
            if (reply == captured) {
                ASSERT_EQ(rig.context->savedGroups().size(), 1U);
                EXPECT_EQ(rig.context->savedGroups()[0].id, home);
                EXPECT_EQ(rig.context->recordedWithCapture.get(), 1);
                EXPECT_EQ(rig.context->currentConfig().activeGroupID, home);
            } else {
                // A refused capture must not even read the displays through the engine, and it
                // leaves the record exactly as the row set it.
                EXPECT_TRUE(rig.engine->captured.get().empty());
                EXPECT_TRUE(rig.context->savedGroups().empty());
                EXPECT_EQ(rig.context->currentConfig().activeGroupID, record);
            }
        }
    }
    // A name says where to capture, whatever the record, and leaves it.
    HandlerRig rig;
    rig.setGroups({makeGroup(1, "Work"), makeGroup(2, "Home")}, uuid(1));
    // The displays are in Home while the request names Work. The capture goes into Work, and the
    // record keeps naming Work without being written again.
    rig.engine->current.set(S::active(home));
    EXPECT_EQ(text(rig.handle(CLIRequest::capture("Work"))), "ok: captured into Work");
    EXPECT_EQ(rig.context->recordedWithCapture.get(), 0);
    EXPECT_EQ(rig.context->currentConfig().activeGroupID, uuid(1));
}

TEST(CommandHandler, CaptureFailures) {
    {
        // A switch away that begins while the displays are read: what was
        // read may be no longer Home's, and nothing is saved.
        HandlerRig rig;
        rig.setGroups({makeGroup(2, "Home")}, uuid(2));
        rig.engine->current.set(GroupEngineState::active(uuid(2)));
        rig.engine->onCapture = [&rig](const DisplayGroup& g) {
            // The state is active when the request arrives and releasingOld when the engine's
            // capture returns. The capture itself succeeds, so the refusal can come only from
            // looking at the state again after the read and before the save.
            rig.engine->current.set(GroupEngineState::releasingOld(uuid(2)));
            return g;
        };
        EXPECT_EQ(text(rig.handle(CLIRequest::capture())),
                  "error: another activation is already in flight");
        EXPECT_TRUE(rig.context->savedGroups().empty());
    }
    {
        HandlerRig rig;
        rig.setGroups({makeGroup(1, "Work")});
        EXPECT_EQ(text(rig.handle(CLIRequest::capture("Nope"))), "error: no group named \"Nope\"");
    }
    {
        HandlerRig rig;
        rig.setGroups({makeGroup(1, "Work")});
        // The return type has to be spelled out: the body only throws, so it would be deduced as
        // void and the lambda would not fit a callback that returns a group.
        rig.engine->onCapture = [](const DisplayGroup&) -> DisplayGroup {
            throw GroupActivationError::arrangementFailed("no displays");
        };
        EXPECT_EQ(text(rig.handle(CLIRequest::capture("Work"))),
                  "error: arrangement failed: no displays");
        EXPECT_TRUE(rig.context->savedGroups().empty());
    }
    {
        HandlerRig rig;
        rig.setGroups({makeGroup(1, "Work")});
        // The capture works and the save fails. The reply then wraps the error's own description,
        // with the case name and its quoted reason, in a sentence about saving.
        rig.context->saveError = PersistenceError::writeFailed("disk full");
        EXPECT_EQ(text(rig.handle(CLIRequest::capture("Work"))),
                  "error: capture could not be saved: writeFailed(reason: \"disk full\")");
        // Without a name the record goes with the capture, and stays with it.
        rig.engine->current.set(GroupEngineState::active(uuid(1)));
        EXPECT_EQ(text(rig.handle(CLIRequest::capture())),
                  "error: capture could not be saved: writeFailed(reason: \"disk full\")");
        // Still empty, so the failed save did not leave Work recorded as the active group.
        EXPECT_EQ(rig.context->currentConfig().activeGroupID, std::nullopt);
    }
}

// The status gives a fixed phrase for the state, followed by the reason if the state is a failure.
// The group name is found by looking up the state's id among the stored groups. It is left out
// when the state has no id, as in idle, or when the id is not stored, as with 9. Unlike an unnamed
// capture, the status still names the group of a failed switch.
TEST(CommandHandler, StatusFollowsTheEngineState) {
    const Uuid work = uuid(1);
    struct Case {
        GroupEngineState state;
        std::string description;
        std::optional<std::string> activeGroupName;
    };
    const std::vector<Case> cases = {
        {GroupEngineState::idle(), "idle", std::nullopt},
        {GroupEngineState::validating(work), "validating layout", "Work"},
        {GroupEngineState::creating(work), "creating virtual displays", "Work"},
        {GroupEngineState::verifying(work), "verifying new displays", "Work"},
        {GroupEngineState::arranging(work), "committing arrangement", "Work"},
        {GroupEngineState::settling(work), "waiting for the layout to settle", "Work"},
        {GroupEngineState::releasingOld(work), "releasing the previous displays", "Work"},
        {GroupEngineState::active(work), "active", "Work"},
        {GroupEngineState::rollingBack(work), "rolling back", "Work"},
        {GroupEngineState::failed(work, "the display vanished"), "failed: the display vanished",
         "Work"},
        {GroupEngineState::failed(std::nullopt, "x"), "failed: x", std::nullopt},
        {GroupEngineState::active(uuid(9)), "active", std::nullopt},  // not stored
    };
    for (const auto& c : cases) {
        HandlerRig rig;
        // The configuration's record plays no part in the status.
        rig.setGroups({makeGroup(1, "Work"), makeGroup(2, "Home")}, uuid(2));
        rig.engine->current.set(c.state);
        const CLIReply reply = rig.handle(CLIRequest::status());
        const auto* s = reply.as<CLIReply::Status>();
        // The pointer is null for another kind of reply and is dereferenced next, so the test must
        // stop here.
        ASSERT_NE(s, nullptr) << c.description;
        EXPECT_EQ(s->status.stateDescription, c.description);
        EXPECT_EQ(s->status.activeGroupName, c.activeGroupName) << c.description;
        EXPECT_EQ(s->status.groupNames, (std::vector<std::string>{"Work", "Home"}));
    }
}

TEST(CommandHandler, StatusCarriesTheContextsDescriptions) {
    HandlerRig rig;
    rig.setGroups({makeGroup(1, "Work"), makeGroup(2, "Home")});
    rig.engine->current.set(GroupEngineState::active(uuid(1)));
    rig.context->version = "1.4.2";
    rig.context->cloudSync = "synced";
    rig.context->loginWindowService = "enabled";
    // The adjacent literals join into one line of JSON. The comparison is between strings, so the
    // order of the keys matters as well as their values.
    EXPECT_EQ(encodeCLIReply(rig.handle(CLIRequest::status())),
              R"({"status":{"_0":{"appVersion":"1.4.2","activeGroupName":"Work",)"
              R"("groupNames":["Work","Home"],"stateDescription":"active",)"
              R"("cloudSync":"synced","loginWindowService":"enabled"}}})");

    // With nothing set, the optional fields are missing from the JSON and are not written as null
    // or as empty strings. The group list is present even when it is empty.
    HandlerRig bare;
    EXPECT_EQ(encodeCLIReply(bare.handle(CLIRequest::status())),
              R"({"status":{"_0":{"groupNames":[],"stateDescription":"idle"}}})");
}

// An activation is held open on a second thread while this one asks for the status. The callback
// sets the creating state before it opens started, so once the wait returns the state is certain.
// If the handler made a status request wait for the running activation, the test would hang and
// not fail, because release is opened after the status has come back.
TEST(CommandHandler, StatusIsAnsweredWhileAnActivationRuns) {
    HandlerRig rig;
    rig.setGroups({makeGroup(1, "Home"), makeGroup(2, "Work")}, uuid(1));
    rig.engine->current.set(GroupEngineState::active(uuid(1)));
    Gate started;
    Gate release;
    rig.engine->onActivate = [&](const DisplayGroup& g) {
        rig.engine->current.set(GroupEngineState::creating(g.id));
        started.open();
        release.wait();
        rig.engine->current.set(GroupEngineState::active(g.id));
    };

    // Written by the other thread and read after the join, which orders the two accesses without a
    // lock.
    std::optional<CLIReply> activation;
    std::thread activating([&] { activation = rig.handle(CLIRequest::activate("Work")); });
    started.wait();
    const CLIReply during = rig.handle(CLIRequest::status());
    release.open();
    // Joined before the assertions below. A failing ASSERT returns from the test, and destroying a
    // thread that is still joinable terminates the process.
    activating.join();

    const auto* s = during.as<CLIReply::Status>();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->status.activeGroupName, "Work");
    EXPECT_EQ(s->status.stateDescription, "creating virtual displays");
    EXPECT_EQ(text(activation.value()), "ok: activated Work");
}

// MARK: Displays

LiveDisplay liveDisplay(std::uint32_t displayID, std::string ref, double x,
                        std::uint32_t vendor = 0x10AC, std::uint32_t serial = 0) {
    // The defaults describe an ordinary display with serial 0. Tests for virtual displays pass
    // another vendor and serial. The mode's first pair, 3840 by 2160, is what later tests expect
    // as the pixel size.
    LiveDisplay d;
    d.displayID = displayID;
    d.ref = DisplayRef::physical(std::move(ref));
    d.vendorNumber = vendor;
    d.modelNumber = 0xA0B1;
    d.serialNumber = serial;
    d.bounds = Rect{{x, 0}, {1920, 1080}};
    d.currentMode = DisplayModeInfo{3840, 2160, 1920, 1080, 60};
    return d;
}

// The id comes from the same number as uuid(n), so a live display whose serial is made from
// uuid(10) belongs to spec(10).
VirtualDisplaySpec spec(std::uint8_t n) {
    VirtualDisplaySpec s;
    s.id = uuid(n);
    s.name = "Virtual " + std::to_string(n);
    return s;
}

// A reply of another kind gives an empty list too. To check that no displays are listed, compare
// the reply itself, as the next test does.
std::vector<std::string> listedRefs(const CLIReply& reply) {
    std::vector<std::string> refs;
    if (const auto* d = reply.as<CLIReply::Displays>()) {
        for (const auto& display : d->displays) {
            refs.push_back(display.ref);
        }
    }
    return refs;
}

TEST(CommandHandler, DisplaysAreListedByLeftEdgeKeepingTheSnapshotOrderOnTies) {
    HandlerRig rig;
    rig.displays->topology.displays = {
        liveDisplay(1, "right", 1920),
        liveDisplay(2, "left", -1280),
        liveDisplay(3, "tieA", 0),
        liveDisplay(4, "tieB", 0),
    };
    // A rectangle given with a negative width still starts at its left edge.
    rig.displays->topology.displays[1].bounds = Rect{{0, 0}, {-1280, 1024}};
    // The second display starts at 0 with a width of -1280, so its left edge is 0 - 1280 = -1280
    // and it comes first. The two at 0 follow in snapshot order, and the one at 1920 is last,
    // although the snapshot began with it.
    EXPECT_EQ(listedRefs(rig.handle(CLIRequest::displays())),
              (std::vector<std::string>{"physical:left", "physical:tieA", "physical:tieB",
                                        "physical:right"}));

    rig.displays->topology.displays.clear();
    EXPECT_EQ(rig.handle(CLIRequest::displays()), CLIReply::displays({}));
}

// A live display is named "virtual:" plus its id when it has the app's vendor number and its
// serial belongs to a display stored in some group. The first matches spec 20 of Home. The second
// has the vendor but an unstored id, 99, so it keeps its physical name and still counts as
// virtual. The third has the serial of spec 10 but another vendor, so it is neither renamed nor
// counted as virtual.
TEST(CommandHandler, OurVirtualDisplaysAreNamedByTheirID) {
    HandlerRig rig;
    DisplayGroup work = makeGroup(1, "Work");
    work.displays = {spec(10)};
    DisplayGroup home = makeGroup(2, "Home");
    home.displays = {spec(20), spec(10)};
    rig.setGroups({work, home});
    const std::uint32_t vendor = AppIdentity::virtualDisplayVendorID;
    rig.displays->topology.displays = {
        liveDisplay(1, "v20", 0, vendor, VirtualDisplaySerial::serialNumber(uuid(20))),
        liveDisplay(2, "orphan", 1920, vendor, VirtualDisplaySerial::serialNumber(uuid(99))),
        // Another vendor's display that happens to carry the same serial.
        liveDisplay(3, "dell", 3840, 0x10AC, VirtualDisplaySerial::serialNumber(uuid(10))),
    };
    const CLIReply reply = rig.handle(CLIRequest::displays());
    EXPECT_EQ(listedRefs(reply), (std::vector<std::string>{
                                     "virtual:" + uuid(20).string(),
                                     "physical:orphan",
                                     "physical:dell",
                                 }));
    const auto& listed = reply.as<CLIReply::Displays>()->displays;
    EXPECT_TRUE(listed[0].isVirtual);
    EXPECT_TRUE(listed[1].isVirtual);
    EXPECT_FALSE(listed[2].isVirtual);
    EXPECT_EQ(listed[0].pixelWidth, 3840);
}

// A failed read is reported as such by both requests. "physical:A" is a well-formed reference, so
// the answer must not claim that the display is not attached.
TEST(CommandHandler, UnreadableDisplaysAreAnError) {
    HandlerRig rig;
    rig.displays->failure = DisplayError::enumerationFailed();
    const std::string expected = "error: the displays could not be read: enumerationFailed";
    EXPECT_EQ(text(rig.handle(CLIRequest::displays())), expected);
    EXPECT_EQ(text(rig.handle(CLIRequest::displayEDID("physical:A"))), expected);
}

TEST(CommandHandler, DisplayEDIDComesFromThePanelOrElseFromTheSystem) {
    HandlerRig rig;
    DisplayGroup work = makeGroup(1, "Work");
    work.displays = {spec(10)};
    rig.setGroups({work});
    LiveDisplay dell = liveDisplay(7, "DELL-1", 0, 0x10AC, 4242);
    dell.name = "DELL U2720Q";
    LiveDisplay ours = liveDisplay(8, "ignored", 1920, AppIdentity::virtualDisplayVendorID,
                                   VirtualDisplaySerial::serialNumber(uuid(10)));
    // Without a mode the system fallback has no pixel size to report, which the last check of this
    // test relies on.
    ours.currentMode.reset();
    rig.displays->topology.displays = {dell, ours};

    DisplayEDIDSummary panel;
    panel.manufacturerCode = "DEL";
    panel.vendorNumber = 0x10AC;
    panel.productName = "DELL U2720Q";
    panel.yearOfManufacture = 2021;
    // Summaries are keyed by display id, and 7 is the one that dell was given above.
    rig.edid->summaries[7] = panel;

    const CLIReply fromPanel = rig.handle(CLIRequest::displayEDID("physical:DELL-1"));
    ASSERT_TRUE(fromPanel.is<CLIReply::Edid>()) << text(fromPanel);
    const auto& a = fromPanel.as<CLIReply::Edid>()->edid;
    EXPECT_EQ(a.ref, "physical:DELL-1");
    EXPECT_EQ(a.summary, panel);
    EXPECT_EQ(a.source, CLIDisplayEDID::Source::panel);
    EXPECT_FALSE(a.isVirtual);

    // With no panel data for display 7, the summary is put together from the live display: vendor,
    // model, serial, name, and the native size from its current mode. The manufacturer code and
    // the year have no source there and stay unset.
    rig.edid->summaries.clear();
    const CLIReply fromSystem = rig.handle(CLIRequest::displayEDID("physical:DELL-1"));
    ASSERT_TRUE(fromSystem.is<CLIReply::Edid>()) << text(fromSystem);
    const auto& b = fromSystem.as<CLIReply::Edid>()->edid;
    DisplayEDIDSummary expected;
    expected.vendorNumber = 0x10AC;
    expected.modelNumber = 0xA0B1;
    expected.serialNumber = 4242;
    expected.productName = "DELL U2720Q";
    expected.nativePixelWidth = 3840;
    expected.nativePixelHeight = 2160;
    EXPECT_EQ(b.summary, expected);
    EXPECT_EQ(b.source, CLIDisplayEDID::Source::system);

    // The reference is resolved through the vendor and serial, as in the list. The display's own
    // name, "ignored", plays no part.
    const std::string virtualKey = "virtual:" + uuid(10).string();
    const CLIReply virtualReply = rig.handle(CLIRequest::displayEDID(virtualKey));
    ASSERT_TRUE(virtualReply.is<CLIReply::Edid>()) << text(virtualReply);
    const auto& c = virtualReply.as<CLIReply::Edid>()->edid;
    EXPECT_TRUE(c.isVirtual);
    EXPECT_FALSE(c.summary.nativePixelWidth.has_value());  // no mode reported
}

TEST(CommandHandler, DisplayEDIDRefusesWhatNamesNoAttachedDisplay) {
    HandlerRig rig;
    DisplayGroup work = makeGroup(1, "Work");
    work.displays = {spec(0xAB)};
    rig.setGroups({work});
    rig.displays->topology.displays = {liveDisplay(1, "x", 0, AppIdentity::virtualDisplayVendorID,
                                                   VirtualDisplaySerial::serialNumber(uuid(0xAB)))};
    // The row needs an id with letters in it. One made of digits would be unchanged by the folding
    // and would find the attached display.
    std::string lower = "virtual:" + uuid(0xAB).string();
    // The characters go through unsigned char because tolower is undefined for negative values.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });

    // Two checks run in order. The first three rows fail to parse: no prefix, no UUID after
    // "virtual:", and an unknown prefix. The last two parse, and then match none of the attached
    // displays.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"DELL", "error: 'DELL' is not a display reference"},
        {"virtual:1234", "error: 'virtual:1234' is not a display reference"},
        {"screen:1", "error: 'screen:1' is not a display reference"},
        // Parses, but listed keys carry upper-case UUIDs.
        {lower, "error: no display named " + lower + " is attached"},
        {"physical:gone", "error: no display named physical:gone is attached"},
    };
    for (const auto& [ref, expected] : cases) {
        EXPECT_EQ(text(rig.handle(CLIRequest::displayEDID(ref))), expected);
    }
}

// MARK: Protection

struct ProtectionRig : HandlerRig {
    // Work is recorded as active and owns virtual display 10, which is not attached. The one
    // attached display is DELL-1. The engine's state is left alone, so the record decides the
    // group unless a test sets a state.
    ProtectionRig() {
        DisplayGroup work = makeGroup(1, "Work");
        work.displays = {spec(10)};
        DisplayGroup home = makeGroup(2, "Home");
        setGroups({work, home}, uuid(1));
        displays->topology.displays = {liveDisplay(5, "DELL-1", 0)};
    }
    std::string protect(const std::string& ref, bool on = true) {
        return text(handle(CLIRequest::protectDisplay(ref, on)));
    }
};

TEST(CommandHandler, ProtectingAnAttachedDisplayStoresItsModeAndRefreshesTheEngine) {
    ProtectionRig rig;
    EXPECT_EQ(rig.protect("physical:DELL-1"), "ok: defending physical:DELL-1 in \"Work\"");

    const auto saved = rig.context->savedGroups();
    // Only Work is saved, with the mode that DELL-1 is running now. The engine is then given that
    // same group, so that it defends what was stored.
    ASSERT_EQ(saved.size(), 1U);
    const DisplayRef dell = DisplayRef::physical("DELL-1");
    EXPECT_EQ(saved[0].id, uuid(1));
    EXPECT_TRUE(saved[0].protectedDisplays.contains(dell));
    EXPECT_EQ(saved[0].modes.at(dell), (DisplayModeInfo{3840, 2160, 1920, 1080, 60}));
    EXPECT_EQ(rig.engine->refreshed.get(), saved);
}

// The group is the one in the engine's state if that carries an id, and the recorded one
// otherwise. Validating Home beats a record of Work, while a failure without an id falls back to
// the record. An unstored id from the engine is an error and does not fall back. Unlike a capture,
// protection is accepted while a switch is in progress.
TEST(CommandHandler, ProtectionUsesTheEnginesGroupBeforeTheConfigurationsRecord) {
    struct Case {
        GroupEngineState state;
        std::optional<std::uint8_t> recorded;
        std::string reply;
    };
    const std::string none = "error: no group is active; protection is something a group remembers";
    const std::vector<Case> cases = {
        {GroupEngineState::idle(), 1, "ok: defending physical:DELL-1 in \"Work\""},
        {GroupEngineState::validating(uuid(2)), 1, "ok: defending physical:DELL-1 in \"Home\""},
        {GroupEngineState::failed(std::nullopt, "x"), 2,
         "ok: defending physical:DELL-1 in \"Home\""},
        {GroupEngineState::idle(), std::nullopt, none},
        {GroupEngineState::active(uuid(9)), 1, none},  // the engine's id wins, stored or not
    };
    for (const auto& c : cases) {
        ProtectionRig rig;
        Config config = rig.context->config.get();
        // The explicit optional gives both branches of the conditional a common type, which an id
        // and nullopt would not have.
        config.activeGroupID = c.recorded ? std::optional(uuid(*c.recorded)) : std::nullopt;
        rig.context->config.set(config);
        rig.engine->current.set(c.state);
        EXPECT_EQ(rig.protect("physical:DELL-1"), c.reply);
        if (c.reply == none) {
            EXPECT_TRUE(rig.context->savedGroups().empty());
        }
    }
}

TEST(CommandHandler, ProtectingNeedsAResolutionToDefend) {
    const std::string detached =
        "error: physical:OLD is not attached, so there is no resolution to defend";
    {
        ProtectionRig rig;
        EXPECT_EQ(rig.protect("physical:OLD"), detached);
        EXPECT_TRUE(rig.context->savedGroups().empty());
        EXPECT_TRUE(rig.engine->refreshed.get().empty());
    }
    {
        // Attached but reporting no mode.
        ProtectionRig rig;
        rig.displays->topology.displays[0].currentMode.reset();
        EXPECT_EQ(rig.protect("physical:DELL-1"),
                  "error: physical:DELL-1 is not attached, so there is no resolution to defend");
    }
    {
        // Unreadable displays count as detached.
        ProtectionRig rig;
        // The read error is not passed on here, unlike in the display list: protection needs the
        // live displays just as a source for a mode.
        rig.displays->failure = DisplayError::enumerationFailed();
        EXPECT_EQ(rig.protect("physical:OLD"), detached);
    }
    {
        // A stored mode is enough, attached or not.
        ProtectionRig rig;
        // With the live displays unreadable, the mode can come from nowhere but the stored group,
        // and it must be saved back unchanged.
        rig.displays->failure = DisplayError::enumerationFailed();
        Config config = rig.context->config.get();
        const DisplayModeInfo stored{2560, 1440, 2560, 1440, 59.94};
        config.groups[0].modes[DisplayRef::physical("OLD")] = stored;
        rig.context->config.set(config);
        EXPECT_EQ(rig.protect("physical:OLD"), "ok: defending physical:OLD in \"Work\"");
        EXPECT_EQ(rig.context->savedGroups().at(0).modes.at(DisplayRef::physical("OLD")), stored);
    }
    {
        // A virtual display needs no stored mode.
        ProtectionRig rig;
        const std::string key = "virtual:" + uuid(10).string();
        EXPECT_EQ(rig.protect(key), "ok: defending " + key + " in \"Work\"");
        const auto saved = rig.context->savedGroups().at(0);
        EXPECT_TRUE(saved.protectedDisplays.contains(DisplayRef::virtualDisplay(uuid(10))));
        EXPECT_TRUE(saved.modes.empty());
    }
}

// Removing protection needs no mode and does not check that the display was protected. It still
// writes the group once. In the second rig DELL-1 is taken out of a set of two and HP has to
// remain.
TEST(CommandHandler, UnprotectingSavesEvenWhenNothingWasProtected) {
    ProtectionRig rig;
    EXPECT_EQ(rig.protect("physical:DELL-1", false), "ok: no longer defending physical:DELL-1");
    ASSERT_EQ(rig.context->savedGroups().size(), 1U);

    ProtectionRig protectedRig;
    Config config = protectedRig.context->config.get();
    config.groups[0].protectedDisplays = {DisplayRef::physical("DELL-1"),
                                          DisplayRef::physical("HP")};
    protectedRig.context->config.set(config);
    EXPECT_EQ(protectedRig.protect("physical:DELL-1", false),
              "ok: no longer defending physical:DELL-1");
    EXPECT_EQ(protectedRig.context->savedGroups().at(0).protectedDisplays,
              (std::set<DisplayRef>{DisplayRef::physical("HP")}));
}

TEST(CommandHandler, ProtectionRefusesBadReferencesAndReportsFailedSaves) {
    ProtectionRig rig;
    EXPECT_EQ(rig.protect("DELL-1"), "error: 'DELL-1' is not a display reference");

    rig.context->saveError =
        PersistenceError::writeFailed("the group being captured no longer exists");
    EXPECT_EQ(rig.protect("physical:DELL-1"),
              "error: the group could not be saved: writeFailed(reason: \"the group being "
              "captured no longer exists\")");
    // A refresh sent despite the failed save would give the engine a group that the configuration
    // does not hold.
    EXPECT_TRUE(rig.engine->refreshed.get().empty());
}

}  // namespace
}  // namespace norvane::Automation::testing
