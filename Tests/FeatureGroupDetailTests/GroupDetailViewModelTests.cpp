/*
 * Drives the group editor's view model through load, edit, save, revert and retry, and checks what
 * reaches the store, the draft and the alert. A typical test puts groups in a store, calls load(),
 * copies the draft, changes the copy, hands it back with draft.set() and then saves. Changing the
 * stored config after load() but before the save plays the part of another writer, so that order
 * is what makes the merge tests meaningful. Most tests use the in-memory store with its settable
 * errors and save counter; those about the file itself use the real ConfigStore in a temporary
 * folder.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include "CoreTypes/Logging/CaptureSink.hpp"
#include "CoreTypesTests/TempFolder.hpp"
#include "EditorTestSupport.hpp"
#include "GroupEngine/LayoutCapture.hpp"
#include "Persistence/ConfigStore.hpp"

using namespace norvane::FeatureGroupDetail;
using namespace norvane::FeatureGroupDetail::testing;
using Kind = GroupDetailAlert::Kind;

namespace {

// Keeps its own pointer to the same store the Editor base receives, typed as FakeStore, so a test
// can change the config or inject errors behind the view model. The base is initialised before the
// member, which is why the base takes `s` as it is and only the member moves from it.
struct Fake : Editor {
    std::shared_ptr<FakeStore> store;
    explicit Fake(std::shared_ptr<FakeStore> s = std::make_shared<FakeStore>())
        : Editor(s), store(std::move(s)) {}
    GroupDetailViewModel& m() { return *model; }
};

}  // namespace

TEST(GroupDetailViewModel, LoadsAndKeepsTheSelection) {
    Fake f;
    f.m().load();
    EXPECT_TRUE(f.m().groups().empty());
    EXPECT_FALSE(f.m().selectedGroupID());
    EXPECT_FALSE(f.m().draft());
    EXPECT_FALSE(f.m().isDirty());

    auto twin = group(1, "Twin");
    f.store->config.groups = {group(1, "A"), group(2, "B"), twin};
    f.m().load();
    EXPECT_EQ(f.m().selectedGroupID(), uuid(1));
    EXPECT_EQ(f.m().draft()->name, "A");  // the first of two with one id

    f.m().selectGroup(uuid(2));
    // The draft is edited by value: copy it, change the copy, then set it back whole. Changing the
    // copy alone leaves the model as it was.
    auto edited = *f.m().draft();
    edited.name = "edited";
    f.m().draft.set(edited);
    f.m().load();  // keeps the selection, drops the edit
    EXPECT_EQ(f.m().draft()->name, "B");

    // The selected group 2 is no longer in the list, so load falls back to the first group, here
    // 3. With an empty list there is nothing to fall back to and the selection is cleared.
    f.store->config.groups = {group(3, "C")};
    f.m().load();
    EXPECT_EQ(f.m().selectedGroupID(), uuid(3));
    f.store->config.groups = {};
    f.m().load();
    EXPECT_FALSE(f.m().selectedGroupID());

    f.store->config.groups = {group(1, "A")};
    f.m().load();
    // An id that matches no group is still accepted as the selection. There is then no draft, and
    // without a draft the editor does not count as dirty.
    f.m().selectGroup(uuid(9));
    EXPECT_EQ(f.m().selectedGroupID(), uuid(9));
    EXPECT_FALSE(f.m().draft());
    EXPECT_FALSE(f.m().isDirty());
}

TEST(GroupDetailViewModel, FailedReadsRaiseAlertsAndKeepState) {
    Fake f;
    // The engine and the displays get a recognisable state before the store is made to fail, so
    // the checks below show that load() reads both although the config could not be read.
    f.engine->current = GroupEngineState::active(uuid(7));
    f.displays->topology.displays = {LiveDisplay{}};
    f.store->loadError = PersistenceError::unsupportedSchemaVersion(99);
    f.m().load();
    ASSERT_TRUE(f.m().alert());
    EXPECT_EQ(f.m().alert()->kind, Kind::loadFailed);
    EXPECT_EQ(f.m().alert()->title.resolved(), "Your display groups couldn’t be loaded.");
    EXPECT_EQ(f.m().alert()->message->resolved(),
              "Your configuration was written by a newer version of this app.");
    EXPECT_EQ(f.m().engineState(), GroupEngineState::active(uuid(7)));  // still read
    EXPECT_EQ(f.m().topology().displays.size(), 1u);

    // A good load first, then a failing one: the failure has to leave the one loaded group and its
    // draft in place instead of emptying the editor.
    f.store->loadError.reset();
    f.store->config.groups = {group(1, "A")};
    f.m().load();
    f.store->loadError = PersistenceError::unreadable("gone");
    f.m().load();
    EXPECT_EQ(f.m().groups().size(), 1u);  // a later failure keeps the earlier load
    EXPECT_TRUE(f.m().draft());

    // Reading the displays fails separately from the config. It raises a warning of its own kind,
    // which takes the place of the loadFailed alert, and the one display read earlier stays in the
    // topology.
    f.displays->error = DisplayError::enumerationFailed();
    f.m().refreshTopology();
    EXPECT_EQ(f.m().alert()->kind, Kind::displaysUnreadable);
    EXPECT_EQ(f.m().alert()->severity, norvane::DesignSystem::NVErrorBanner::Severity::warning);
    EXPECT_EQ(f.m().topology().displays.size(), 1u);
}

TEST(GroupDetailViewModel, DerivedFlagsFollowTheEngine) {
    Fake f;
    f.store->config.groups = {group(1, "A")};
    f.m().load();
    const auto id = uuid(1);
    // Busy covers the steps between idle and active, rollback included, but neither failed nor
    // active. The second flag also needs the ids to match: with group 1 selected, active(uuid(2))
    // yields false for both.
    const struct {
        GroupEngineState state;
        bool busy;
        bool selectedActive;
    } table[] = {
        {GroupEngineState::validating(id), true, false},
        {GroupEngineState::creating(id), true, false},
        {GroupEngineState::verifying(id), true, false},
        {GroupEngineState::arranging(id), true, false},
        {GroupEngineState::settling(id), true, false},
        {GroupEngineState::releasingOld(id), true, false},
        {GroupEngineState::rollingBack(id), true, false},
        {GroupEngineState::active(id), false, true},
        {GroupEngineState::active(uuid(2)), false, false},
        {GroupEngineState::failed(id, "x"), false, false},
        {GroupEngineState::idle(), false, false},
    };
    for (const auto& row : table) {
        // Sets the observable directly, with no load in between, so both flags must be worked out
        // from its current value on each call.
        f.m().engineState.set(row.state);
        EXPECT_EQ(f.m().isBusy(), row.busy);
        EXPECT_EQ(f.m().isSelectedGroupActive(), row.selectedActive);
    }
    auto edited = *f.m().draft();
    edited.modifiedAt = Date{5};
    f.m().draft.set(edited);
    EXPECT_TRUE(f.m().isDirty());  // modifiedAt alone counts
    // Dirty is a comparison with the persisted group, not a flag that sticks after an edit:
    // putting the old timestamp back makes the draft clean again.
    edited.modifiedAt = f.m().persistedSelection()->modifiedAt;
    f.m().draft.set(edited);
    EXPECT_FALSE(f.m().isDirty());
}

TEST(GroupDetailViewModel, SavesStampsAndReverts) {
    Fake f;
    auto a = group(1, "A");
    auto b = group(2, "B");
    // B and C both launch at start before the save, so that saving A with the same flag has two
    // others to clear.
    b.activateOnLaunch = true;
    auto c = group(3, "C");
    c.activateOnLaunch = true;
    f.store->config.groups = {a, b, c};
    f.m().load();
    // The fraction shows how stamps are formed: 5000.7 has to become 5000, where rounding would
    // give 5001.
    f.clock->set(Date{5000.7});

    auto edited = *f.m().draft();
    edited.name = "Desk";
    edited.activateOnLaunch = true;
    f.m().draft.set(edited);
    f.m().saveDraft();

    ASSERT_EQ(f.store->saves, 1);
    const auto& saved = f.store->config.groups;
    EXPECT_EQ(saved[0].name, "Desk");
    EXPECT_EQ(saved[0].modifiedAt, Date{5000});
    // Turning the launch flag on for A turns it off for B and C in the same write. B was changed
    // by that, so it gets the new stamp too, although the person did not edit it.
    EXPECT_FALSE(saved[1].activateOnLaunch);
    EXPECT_FALSE(saved[2].activateOnLaunch);
    EXPECT_EQ(saved[1].modifiedAt, Date{5000});
    EXPECT_EQ(f.store->config.schemaVersion, 4);
    EXPECT_FALSE(f.m().isDirty());
    EXPECT_EQ(f.m().draft()->modifiedAt, Date{5000});
    EXPECT_EQ(f.groupsChanged, 1);

    f.clock->set(Date{6000});
    f.m().saveDraft();  // no edits: nothing stamped, nothing to write
    EXPECT_EQ(f.store->saves, 1);
    EXPECT_EQ(f.store->config.groups[0].modifiedAt, Date{5000});
    // The notice goes out for a save that succeeds, even when there was nothing to write: the save
    // count stays at 1 while this counter rises to 2.
    EXPECT_EQ(f.groupsChanged, 2);

    auto again = *f.m().draft();
    again.name = "Other";
    f.m().draft.set(again);
    f.store->saveError = PersistenceError::writeFailed("disk full");
    // Has to exist before the failing save, or the error line would be logged before the capture
    // begins.
    norvane::CoreTypes::ScopedLogCapture log;
    f.m().saveDraft();
    ASSERT_TRUE(f.m().alert());
    EXPECT_EQ(f.m().alert()->kind, Kind::saveFailed);
    EXPECT_EQ(f.m().alert()->message->resolved(), "The file couldn’t be written. disk full");
    // After a failed write the edit stays in the draft as unsaved, and no change notice goes out.
    EXPECT_TRUE(f.m().isDirty());
    EXPECT_EQ(f.groupsChanged, 2);
    // In the log too, for a support bundle.
    EXPECT_TRUE(log->contains("ui", norvane::CoreTypes::LogLevel::error,
                              "the group editor could not save: " +
                                  PersistenceError::writeFailed("disk full").description()));

    // Goes back to the last successful save, so the name is \"Desk\", neither the loaded \"A\" nor
    // the \"Other\" that failed to save.
    f.m().revertDraft();
    EXPECT_EQ(f.m().draft(), f.m().persistedSelection());
    EXPECT_EQ(f.m().draft()->name, "Desk");
}

TEST(GroupDetailViewModel, WithoutADraftNothingIsSavedAndAGoneGroupIsReported) {
    Fake f;
    // With no draft, saveDraft returns before it touches the store: not even a load is counted,
    // and no alert is raised.
    f.m().saveDraft();
    EXPECT_EQ(f.store->loads, 0);
    EXPECT_FALSE(f.m().alert());

    f.store->config.groups = {group(1, "A")};
    f.m().load();
    // A draft whose id is not in the store is refused instead of being added as a new group. It
    // has no persisted counterpart to equal, so it stays dirty.
    f.m().draft.set(group(9, "stray"));
    f.m().saveDraft();
    EXPECT_EQ(f.store->saves, 0);
    ASSERT_TRUE(f.m().alert());
    EXPECT_EQ(f.m().alert()->kind, Kind::saveFailed);
    EXPECT_EQ(f.m().alert()->message->resolved(),
              "The file couldn’t be written. the group no longer exists");
    EXPECT_TRUE(f.m().isDirty());
}

// Another write of the editor re-reads the file, so its list no longer holds
// a group deleted elsewhere; Save must still say why the edits are not kept.
TEST(GroupDetailViewModel, SavingAGroupDeletedElsewhereAfterAnotherWriteIsReported) {
    Fake f;
    f.store->config.groups = {group(1, "A"), group(2, "B"), group(3, "C")};
    f.m().load();
    auto edited = *f.m().draft();
    edited.name = "A edited";
    f.m().draft.set(edited);

    // Removes the group behind the editor's back: its own list still holds A until the next write
    // reads the store again.
    std::erase_if(f.store->config.groups, [](const DisplayGroup& g) { return g.id == uuid(1); });
    // This is the other write. It succeeds and refreshes the list to B alone, while the draft of
    // the vanished A stays open. The assertions that follow make sure the save below really starts
    // from that state.
    f.m().deleteGroup(uuid(3));
    ASSERT_FALSE(f.m().alert());
    ASSERT_EQ(f.m().groups().size(), 1u);
    // The deletion has already counted as a save, so the check afterwards is against this number
    // and not against zero.
    const int saves = f.store->saves;

    f.m().saveDraft();
    EXPECT_EQ(f.store->saves, saves);
    ASSERT_TRUE(f.m().alert());
    EXPECT_EQ(f.m().alert()->kind, Kind::saveFailed);
    EXPECT_EQ(f.m().alert()->message->resolved(),
              "The file couldn’t be written. the group no longer exists");
    EXPECT_TRUE(f.m().isDirty());
    EXPECT_EQ(f.store->config.groups, std::vector{group(2, "B")});
}

// A view that redraws on a change of the draft reads `isDirty` then; after a
// successful save it must read clean.
TEST(GroupDetailViewModel, ObserversOfTheDraftSeeASavedDraftClean) {
    Fake f;
    f.store->config.groups = {group(1, "A")};
    f.m().load();
    f.clock->set(Date{5000});
    std::vector<bool> dirtyWhenDraftChanged;
    const auto connection =
        f.m().draft.observe([&](const auto&) { dirtyWhenDraftChanged.push_back(f.m().isDirty()); });
    auto edited = *f.m().draft();
    edited.name = "Desk";
    f.m().draft.set(edited);
    f.m().saveDraft();
    // One entry for the edit and one for the save, which puts the stamped group into the draft.
    // The second is false only if the persisted list is updated before the draft; in the opposite
    // order the observer would compare the new draft with the old group and record true.
    EXPECT_EQ(dirtyWhenDraftChanged, (std::vector<bool>{true, false}));
    EXPECT_EQ(f.m().draft()->modifiedAt, Date{5000});
}

// The editor keeps copies from its last load; a save must not put them back
// over what others wrote since.
TEST(GroupDetailViewModel, ASaveKeepsWhatOthersWroteSince) {
    norvane::testing::TempFolder folder;
    auto store = std::make_shared<norvane::Persistence::ConfigStore>(folder.path());
    Config initial;
    initial.groups = {group(1, "A"), group(2, "B")};
    store->save(initial);
    Editor editor(store);
    auto& m = *editor.model;
    m.load();

    // A load, change and save past the editor, which keeps its older copies. Each change touches
    // something the person does not edit: a setting, the active group, a tombstone, the name of B
    // and a new group C.
    Config other = store->load().config;
    other.settings.launchAtLogin = true;
    other.activeGroupID = uuid(2);
    other.deletedGroups[uuid(5)] = Date{42};
    other.groups[1].name = "B renamed elsewhere";
    other.groups.push_back(group(3, "C from the cloud"));
    store->save(other);

    auto edited = *m.draft();
    edited.name = "A edited";
    m.draft.set(edited);
    m.saveDraft();

    const auto written = store->load().config;
    EXPECT_TRUE(written.settings.launchAtLogin);
    EXPECT_EQ(written.activeGroupID, uuid(2));
    EXPECT_EQ(written.deletedGroups.at(uuid(5)), Date{42});
    ASSERT_EQ(written.groups.size(), 3u);
    EXPECT_EQ(written.groups[0].name, "A edited");
    EXPECT_EQ(written.groups[1].name, "B renamed elsewhere");
    EXPECT_EQ(written.groups[1].modifiedAt, Date{100});  // not stamped: unchanged by us
    // The save also brings the editor up to date: its list and settings now show what the others
    // wrote, C included.
    EXPECT_EQ(m.groups(), written.groups);
    EXPECT_TRUE(m.settings().launchAtLogin);

    // Deleted elsewhere: saving would revive it.
    Config without = store->load().config;
    // The first group is the one being edited. Afterwards two groups must remain, B and C; a count
    // of three would mean the save had put the deleted one back.
    without.groups.erase(without.groups.begin());
    store->save(without);
    edited = *m.draft();
    edited.name = "revived?";
    m.draft.set(edited);
    m.saveDraft();
    EXPECT_EQ(store->load().config.groups.size(), 2u);
    ASSERT_TRUE(m.alert());
    EXPECT_EQ(m.alert()->message->resolved(),
              "The file couldn’t be written. the group no longer exists");
}

// Another writer (a capture from the command socket, another process)
// changes the group while the editor holds a draft of it: a save keeps what
// the person did not change and takes what they did, theirs winning a clash.
TEST(GroupDetailViewModel, ASaveMergesWithWhatOthersWroteToTheSameGroup) {
    const auto left = DisplayRef::physical("left");
    const auto right = DisplayRef::physical("right");
    // The common starting point of the merge: the editor loads it, then others and the person each
    // change their own copy of it.
    DisplayGroup base = group(1, "Desk");
    base.symbol = "display";
    base.displays = {virtualSpec(7, 1920, 1080)};
    base.mainDisplayRef = left;
    base.layout = {{left, {0, 0}}, {right, {1920, 0}}};
    using Change = std::function<void(DisplayGroup&)>;
    const Change rename = [](DisplayGroup& g) { g.name = "Studio"; };
    const Change capture = [&](DisplayGroup& g) {
        g.mainDisplayRef = right;
        // Moves the origin along with the main display: right goes from 1920 to 0 and left from 0
        // to -1920, so main display and layout change together.
        g.layout = {{left, {-1920, 0}}, {right, {0, 0}}};
    };
    const Change stackLeftOnRight = [&](DisplayGroup& g) { g.layout[left] = {0, -1080}; };
    // `others` is applied to the stored group, `person` to the draft, and `expected` to the base
    // to build the result. Where both touched the same field, `expected` is the person's change
    // alone. In \"displays in both\" display 7 therefore keeps its width of 1920 beside the added
    // display 8, and the 2560 is dropped.
    const struct {
        const char* name;
        Change others, person, expected;
    } cases[] = {
        {"rename, capture elsewhere", capture, rename,
         [&](DisplayGroup& g) {
             rename(g);
             capture(g);
         }},
        {"rename, symbol elsewhere", [](DisplayGroup& g) { g.symbol = "house"; }, rename,
         [](DisplayGroup& g) {
             g.name = "Studio";
             g.symbol = "house";
         }},
        // The layout and the main display are one field: the person's layout
        // comes with the main display they saw.
        {"layout in both", capture, stackLeftOnRight, stackLeftOnRight},
        // The displays and their descriptions are one field too.
        {"displays in both", [](DisplayGroup& g) { g.displays[0].pixelWidth = 2560; },
         [](DisplayGroup& g) { g.displays.push_back(virtualSpec(8, 1280, 720)); },
         [](DisplayGroup& g) { g.displays.push_back(virtualSpec(8, 1280, 720)); }},
        {"name in both", [](DisplayGroup& g) { g.name = "Elsewhere"; }, rename, rename},
    };
    for (const auto& c : cases) {
        Fake f;
        f.store->config.groups = {base, group(2, "Other")};
        f.m().load();
        f.clock->set(Date{5000});
        // Must come after load(): the editor then still holds the base and can tell which side
        // changed what. Done earlier, the change would simply be loaded and there would be nothing
        // to merge.
        c.others(f.store->config.groups[0]);
        auto edited = *f.m().draft();
        c.person(edited);
        f.m().draft.set(edited);
        f.m().saveDraft();

        DisplayGroup expected = base;
        c.expected(expected);
        expected.modifiedAt = Date{5000};
        EXPECT_EQ(f.store->config.groups[0], expected) << c.name;
        EXPECT_EQ(f.store->config.groups[1], group(2, "Other")) << c.name;
        EXPECT_EQ(f.m().draft(), expected) << c.name << ": the draft shows what was saved";
        EXPECT_FALSE(f.m().isDirty()) << c.name;
    }
}

/// Every display the group's layout, main display, modes and protections
/// name by reference is one of its own; a physical display names itself.
bool namesOnlyItsOwnDisplays(const DisplayGroup& g) {
    const auto holds = [&](const DisplayRef& ref) {
        // A null pointer means the reference is not to a virtual display, and it passes without a
        // search.
        const auto* id = ref.virtualID();
        return id == nullptr ||
               std::any_of(g.displays.begin(), g.displays.end(),
                           [&](const VirtualDisplaySpec& s) { return s.id == *id; });
    };
    // all_of is true for an empty range, so a group without layout, modes or protections passes on
    // those. The main display has no such exemption: it must always resolve.
    return holds(g.mainDisplayRef) &&
           std::all_of(g.layout.begin(), g.layout.end(),
                       [&](const auto& entry) { return holds(entry.first); }) &&
           std::all_of(g.modes.begin(), g.modes.end(),
                       [&](const auto& entry) { return holds(entry.first); }) &&
           std::all_of(g.protectedDisplays.begin(), g.protectedDisplays.end(), holds);
}

// The editor holds an edit of one display of two while a capture of three
// live displays, the third as main, is stored. The displays, layout, main
// display, modes and protections name one another, so the save takes them
// all from one side: the person's, who changed them.
TEST(GroupDetailViewModel, ASaveKeepsADisplayEditWholeOverACaptureStoredMeanwhile) {
    const auto one = virtualSpec(1, 1920, 1080);
    const auto two = virtualSpec(2, 1920, 1080);
    const auto three = virtualSpec(3, 2560, 1440);
    const auto ref = [](const VirtualDisplaySpec& s) { return DisplayRef::virtualDisplay(s.id); };
    DisplayGroup base = group(9, "Desk");
    base.displays = {one, two};
    base.mainDisplayRef = ref(one);
    base.layout = {{ref(one), {0, 0}}, {ref(two), {1920, 0}}};
    base.protectedDisplays = {ref(two)};

    // Our three virtual displays live, side by side, the third main.
    const auto live = [](const VirtualDisplaySpec& s, std::uint32_t id, double x, bool isMain) {
        LiveDisplay d;
        d.displayID = id;
        // The reference is a physical one although the display is virtual. The vendor number and
        // the serial, computed from the spec's id, tie it to its spec, and the capture is asserted
        // below to name it by its virtual reference.
        d.ref = DisplayRef::physical("virtual-" + std::to_string(id));
        d.vendorNumber = AppIdentity::virtualDisplayVendorID;
        d.serialNumber = VirtualDisplaySerial::serialNumber(s.id);
        d.isMain = isMain;
        d.bounds =
            Rect{{x, 0}, {static_cast<double>(s.pixelWidth), static_cast<double>(s.pixelHeight)}};
        return d;
    };
    const DisplayTopology topology{
        {live(one, 10, 0, false), live(two, 11, 1920, false), live(three, 12, 3840, true)}};
    DisplayGroup capture = norvane::GroupEngine::LayoutCapture::capture(
        topology, base, {{one.id, one}, {two.id, two}, {three.id, three}});
    capture.protectedDisplays = {ref(three)};  // then defended from the command socket
    // The capture has to name a display the draft does not have. Taking the displays from the
    // draft and the main display from the capture would then leave a reference to display three
    // with no spec behind it, which namesOnlyItsOwnDisplays detects.
    ASSERT_EQ(capture.mainDisplayRef, ref(three));
    ASSERT_EQ(capture.displays.size(), 3u);

    const struct {
        const char* name;
        std::function<void(GroupDetailViewModel&)> edit;
        std::function<bool(const DisplayGroup&)> kept;
    } cases[] = {
        {"rename", [&](GroupDetailViewModel& m) { m.setDisplayName("Left", one.id); },
         [](const DisplayGroup& g) { return g.displays.at(0).name == "Left"; }},
        {"resize", [&](GroupDetailViewModel& m) { m.setPixelSize(2560, 1600, one.id); },
         [](const DisplayGroup& g) {
             return g.displays.at(0).pixelWidth == 2560 && g.displays.at(0).pixelHeight == 1600;
         }},
        {"remove", [&](GroupDetailViewModel& m) { m.removeDisplay(one.id); },
         [&](const DisplayGroup& g) { return g.displays == std::vector{two}; }},
    };
    for (const auto& c : cases) {
        Fake f;
        f.store->config.groups = {base};
        f.m().load();
        f.clock->set(Date{5000});
        c.edit(f.m());
        // A copy, not a reference, because saveDraft replaces the draft. It is taken before the
        // capture is stored and so holds the person's side alone.
        const DisplayGroup draft = *f.m().draft();
        f.store->config.groups[0] = capture;
        f.m().saveDraft();

        ASSERT_FALSE(f.m().alert()) << c.name;
        const DisplayGroup& saved = f.store->config.groups.at(0);
        EXPECT_TRUE(namesOnlyItsOwnDisplays(saved)) << c.name;
        EXPECT_TRUE(c.kept(saved)) << c.name;
        DisplayGroup expected = draft;
        expected.modifiedAt = Date{5000};
        EXPECT_EQ(saved, expected) << c.name << ": the person's displays, whole";
    }

    // Without an edit of the displays the capture stays whole.
    Fake f;
    f.store->config.groups = {base};
    f.m().load();
    // Touches the name only, so displays, layout, main display, modes and protections all come
    // from the capture. The clock is not set here, and the expected stamp of 1000 is the time it
    // starts with.
    f.m().renameDraft("Studio");
    f.store->config.groups[0] = capture;
    f.m().saveDraft();
    DisplayGroup expected = capture;
    expected.name = "Studio";
    expected.modifiedAt = Date{1000};
    EXPECT_EQ(f.store->config.groups.at(0), expected);
}

TEST(GroupDetailViewModel, NothingIsWrittenOverAFileThatCannotBeRead) {
    norvane::testing::TempFolder folder;
    const auto file = folder.path() / "config.json";
    const std::string newer = R"({"schemaVersion": 99, "groups": []})";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the store reads it.
    std::ofstream(file) << newer;
    auto store = std::make_shared<norvane::Persistence::ConfigStore>(folder.path());
    Editor editor(store);
    auto& m = *editor.model;
    m.load();
    ASSERT_TRUE(m.alert());
    EXPECT_EQ(m.alert()->kind, Kind::loadFailed);

    // Calls persist directly, because the failed load left no draft to save. If the unreadable
    // file were treated as an empty config, this change would replace it with a single group.
    m.persist([](Config& stored) { stored.groups.push_back(group(1, "new")); }, nullptr);
    ASSERT_TRUE(m.alert());
    EXPECT_EQ(m.alert()->kind, Kind::saveFailed);
    std::ifstream in(file);
    // Compares the raw text, as the store refuses to load this file. These iterators do not skip
    // whitespace, so even a reformatted file would differ.
    const std::string after((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(after, newer);
}

// Try Again repeats the write that failed, not a save of whatever the draft
// holds by then.
TEST(GroupDetailViewModel, TryAgainReplaysTheFailedWriteOnly) {
    Fake f;
    f.store->config.groups = {group(1, "A"), group(2, "B")};
    f.m().load();
    auto edited = *f.m().draft();
    edited.name = "saved once";
    f.m().draft.set(edited);
    f.store->saveError = PersistenceError::writeFailed("disk full");
    f.m().saveDraft();
    ASSERT_EQ(f.m().alert()->kind, Kind::saveFailed);

    // Changed between the failure and the retry, so the two possible writes can be told apart by
    // name. The retry must store \"saved once\" and leave this newer text in the draft, unsaved.
    auto later = edited;
    later.name = "not asked to save";
    f.m().draft.set(later);
    f.store->saveError.reset();
    f.m().retryFailedAction();
    EXPECT_FALSE(f.m().alert());
    EXPECT_EQ(f.store->config.groups[0].name, "saved once");
    EXPECT_EQ(f.m().draft()->name, "not asked to save");
    EXPECT_TRUE(f.m().isDirty());

    // An alert raised since discards the record: Try Again repeats nothing.
    f.store->saveError = PersistenceError::writeFailed("disk full");
    // Replaying this change would remove group B, so a wrong retry shows in the group count as
    // well as in the number of saves.
    f.m().persist([](Config& stored) { stored.groups.pop_back(); }, nullptr);
    f.m().dismissAlert();
    // Of the same kind as the alert just dismissed: the kind alone must not be enough for a retry
    // to repeat the earlier write.
    f.m().raise(GroupDetailAlert::of(Kind::saveFailed, std::nullopt));
    f.store->saveError.reset();
    const int saves = f.store->saves;
    f.m().retryFailedAction();
    EXPECT_EQ(f.store->saves, saves);
    EXPECT_EQ(f.store->config.groups.size(), 2u);
}
