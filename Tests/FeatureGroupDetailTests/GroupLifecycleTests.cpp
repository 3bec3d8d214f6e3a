/*
 * Checks the writes that create, duplicate, delete and reorder groups, and the display edits that
 * stay in the draft. The editor runs over a real store in a temporary folder; tests read the file
 * back with stored() and compare it with the model. Saving through store->real goes past both the
 * editor and the `saves` counter, which is how another writer is played and why the counts cover
 * the editor's writes only. An injected saveError makes the editor's writes fail until it is
 * reset.
 */
#include <gtest/gtest.h>

#include "EditorTestSupport.hpp"

using namespace norvane::FeatureGroupDetail;
using namespace norvane::FeatureGroupDetail::testing;
using Kind = GroupDetailAlert::Kind;
using Model = GroupDetailViewModel;

namespace {

// The id comes from `n` alone, so two specs with the same number are the same display to a group,
// whatever their names and sizes.
VirtualDisplaySpec spec(std::uint8_t n, std::string name, std::int64_t width = 1920,
                        std::int64_t height = 1080, bool hiDPI = false, std::int64_t rotation = 0) {
    VirtualDisplaySpec s;
    s.id = uuid(n);
    s.name = std::move(name);
    s.pixelWidth = width;
    s.pixelHeight = height;
    s.refreshRate = 60;
    s.hiDPI = hiDPI;
    s.rotation = rotation;
    return s;
}

DisplayRef ref(const VirtualDisplaySpec& s) {
    return DisplayRef::virtualDisplay(s.id);
}

// The editor over the real store in a temporary folder, loaded from `groups`.
struct Stored {
    // Declared before the editor, which is initialised from it: members are constructed in this
    // order, so swapping the two would hand the editor an unset pointer.
    std::shared_ptr<FolderStore> store = std::make_shared<FolderStore>();
    Editor editor{store};

    // The initial save goes through `real` and is not counted, so a test starts with zero saves.
    // Loading then selects the first group, whose draft is ready to edit.
    explicit Stored(std::vector<DisplayGroup> groups) {
        Config initial;
        initial.groups = std::move(groups);
        store->real.save(initial);
        editor.model->load();
    }
    Model& m() { return *editor.model; }
    // Names in file order, read from the store and not from the model's list, so they show what
    // was really written.
    std::vector<std::string> storedNames() {
        std::vector<std::string> names;
        for (const auto& g : store->stored().groups) {
            names.push_back(g.name);
        }
        return names;
    }
};

}  // namespace

TEST(GroupLifecycle, UniqueNames) {
    // The base name is trimmed, then numbered from 2 upwards until one is free. \"Studio\" and
    // \"Studio 2\" are taken, which gives \"Studio 3\", while a gap is filled: with \"Desk\" and
    // \"Desk 3\" taken the result is \"Desk 2\". A blank name trims to an empty one, which is kept
    // if free and otherwise becomes \" 2\".
    const struct {
        std::string base;
        std::vector<std::string> taken;
        std::string expected;
    } table[] = {
        {" Studio ", {"Studio", "Studio 2"}, "Studio 3"},
        {"studio", {"Studio", "Studio 2"}, "studio"},  // case counts
        {"Desk\n", {"Desk", "Desk 3"}, "Desk 2"},
        {"Caf\u00E9", {"Cafe\u0301"}, "Caf\u00E9 2"},  // canonically equal
        {"Desk", {" Desk "}, "Desk"},                  // taken names are not trimmed
        {"  ", {}, ""},
        {"  ", {""}, " 2"},
    };
    for (const auto& row : table) {
        EXPECT_EQ(Model::uniqueName(row.base, row.taken), row.expected) << row.base;
    }
}

TEST(GroupLifecycle, FreePositionIsRightOfTheLaidOutVirtualDisplays) {
    // The width that counts is in points and after rotation: 3840 pixels in hiDPI are 1920 wide,
    // and 2560 by 1440 in hiDPI turned by -90 is 1440 / 2 = 720 wide.
    const auto wide = spec(1, "Wide", 3840, 2160, true);
    const auto plain = spec(2, "Plain", 1920, 1080);
    const auto portrait = spec(3, "Portrait", 1920, 1080, false, 90);
    const auto upside = spec(4, "Left turn", 2560, 1440, true, -90);
    const auto unplaced = spec(5, "Unplaced", 9000, 1000);
    // The result is the furthest right edge, not that of the last display. In the last row wide
    // ends at 2000 + 1920 = 3920 and plain at 1920, so 3920 wins although plain was added later.
    // With nothing placed it is 0.
    const struct {
        std::vector<std::pair<VirtualDisplaySpec, double>> placed;
        double expected;
    } table[] = {
        {{}, 0},
        {{{wide, 0}, {plain, 1920}}, 3840},
        {{{plain, 0}, {portrait, 1920}}, 1920 + 1080},  // turned: its height is its width
        {{{upside, 100}}, 100 + 720},
        {{{wide, 2000}, {plain, 0}}, 3920},
    };
    for (const auto& row : table) {
        DisplayGroup g = group(1, "G");
        // In the displays but without a layout entry, so its width of 9000 must not push the
        // position out.
        g.displays = {unplaced};
        g.layout[DisplayRef::physical("PHYS")] = Point{50000, 0};  // physical entries do not count
        for (const auto& [s, x] : row.placed) {
            g.displays.push_back(s);
            // Placed at y 300 to show that only x is derived: the free position has y 0 whatever
            // the height of its neighbours.
            g.layout[ref(s)] = Point{x, 300};
        }
        EXPECT_EQ(Model::freePosition(g), (Point{row.expected, 0})) << row.expected;
    }
}

TEST(GroupLifecycle, CreateWritesSelectsAndOpensTheName) {
    Stored s({group(1, "Studio"), group(2, "Studio 2")});
    s.editor.clock->set(Date{7000.6});
    // The spaces matter: the group takes the trimmed and numbered name, while the display keeps \"
    // Studio \" as given.
    auto first = spec(9, " Studio ");
    s.m().createGroup(first);

    const auto file = s.store->stored();
    ASSERT_EQ(file.groups.size(), 3u);
    const auto& made = file.groups[2];
    EXPECT_EQ(made.name, "Studio 3");
    EXPECT_NE(made.id, uuid(1));
    EXPECT_EQ(made.symbol, "display");
    EXPECT_EQ(made.displays, std::vector{first});  // the display unchanged, its name too
    EXPECT_EQ(made.mainDisplayRef, ref(first));
    EXPECT_EQ(made.layout, (std::map<DisplayRef, Point>{{ref(first), Point{0, 0}}}));
    EXPECT_FALSE(made.includePhysicalDisplays);
    EXPECT_TRUE(made.modes.empty());
    EXPECT_TRUE(made.protectedDisplays.empty());
    EXPECT_FALSE(made.hotkey);
    EXPECT_FALSE(made.activateOnLaunch);
    EXPECT_EQ(made.extraDockSettings, ExtraDockSettings::defaults());
    EXPECT_EQ(made.modifiedAt, Date{7000});
    // After the write the model matches the file, selects the new group and opens its name for
    // editing. The draft equals the stored group, stamp included, so it starts out clean.
    EXPECT_EQ(s.m().groups(), file.groups);
    EXPECT_EQ(s.m().selectedGroupID(), made.id);
    EXPECT_EQ(s.m().draft(), made);
    EXPECT_FALSE(s.m().isDirty());
    EXPECT_TRUE(s.m().isRenamingGroup());
    EXPECT_EQ(s.editor.groupsChanged, 1);

    s.m().createGroup(spec(10, "studio"));
    EXPECT_EQ(s.storedNames().back(), "studio");
}

TEST(GroupLifecycle, DuplicateCopiesTheSavedGroupWithNewIds) {
    const auto a = spec(1, "Left");
    const auto b = spec(2, "Right");
    const auto phys = DisplayRef::physical("37D8832A-2D66-02CA-B9F7-8F30A301B230");
    // Almost every field gets a value other than the default, so the checks can tell what the copy
    // takes over from what it resets.
    auto desk = group(1, "Desk");
    desk.symbol = "desktopcomputer";
    desk.displays = {a, b};
    desk.mainDisplayRef = ref(b);
    desk.layout = {{ref(a), Point{0, 0}}, {ref(b), Point{1920, 0}}, {phys, Point{-1512, 0}}};
    desk.includePhysicalDisplays = true;
    desk.modes[phys] = DisplayModeInfo{3840, 2160, 1920, 1080, 60};
    desk.protectedDisplays = {phys};
    desk.hotkey = KeyCombo{};
    desk.activateOnLaunch = true;
    desk.extraDockSettings = {ExtraDockMode::perDisplay, {ref(a), phys}, false};
    Stored s({desk, group(2, "Desk 3")});
    // The group being duplicated has an unsaved edit. The copy comes from the saved form, so its
    // name builds on \"Desk\"; \"Desk 3\" is taken but \"Desk 2\" is free.
    auto edited = *s.m().draft();
    edited.name = "unsaved edit";
    s.m().draft.set(edited);
    s.editor.clock->set(Date{8000.2});

    s.m().duplicateGroup(uuid(1));

    const auto file = s.store->stored();
    ASSERT_EQ(file.groups.size(), 3u);
    const auto& copy = file.groups[2];
    EXPECT_EQ(copy.name, "Desk 2");
    EXPECT_NE(copy.id, desk.id);
    EXPECT_EQ(copy.symbol, "desktopcomputer");
    ASSERT_EQ(copy.displays.size(), 2u);
    const auto newA = ref(copy.displays[0]);
    const auto newB = ref(copy.displays[1]);
    EXPECT_NE(newA, ref(a));
    EXPECT_NE(newB, ref(b));
    EXPECT_EQ(copy.displays[0].name, "Left");
    auto sameA = copy.displays[0];
    // With the old id put back, one comparison covers all the other fields of the display.
    sameA.id = a.id;
    EXPECT_EQ(sameA, a);  // nothing else changes
    EXPECT_EQ(copy.mainDisplayRef, newB);
    // References to the group's own displays are rewritten to the new ids, here and in the main
    // display and dock settings, or the copy would name displays it does not have. The physical
    // reference and the positions stay as they were.
    EXPECT_EQ(copy.layout,
              (std::map<DisplayRef, Point>{
                  {newA, Point{0, 0}}, {newB, Point{1920, 0}}, {phys, Point{-1512, 0}}}));
    EXPECT_TRUE(copy.includePhysicalDisplays);
    // Modes and protections are dropped even for the physical display, whose reference would still
    // be valid. The hotkey and the launch flag are not carried over either.
    EXPECT_TRUE(copy.modes.empty());
    EXPECT_TRUE(copy.protectedDisplays.empty());
    EXPECT_FALSE(copy.hotkey);
    EXPECT_FALSE(copy.activateOnLaunch);
    EXPECT_EQ(copy.extraDockSettings,
              (ExtraDockSettings{ExtraDockMode::perDisplay, {newA, phys}, false}));
    EXPECT_EQ(copy.modifiedAt, Date{8000});
    EXPECT_EQ(file.groups[0], desk);  // the source keeps its saved form
    EXPECT_EQ(s.m().selectedGroupID(), copy.id);
    EXPECT_EQ(s.m().draft(), copy);  // the unsaved edit is gone
    EXPECT_FALSE(s.m().isRenamingGroup());
    EXPECT_EQ(s.editor.groupsChanged, 1);

    // An unknown id writes nothing: the one save counted is the duplicate above.
    s.m().duplicateGroup(uuid(99));
    EXPECT_EQ(s.store->saves, 1);
}

// Another writer may have added a group of the same name since the editor
// last read the file.
TEST(GroupLifecycle, NewNamesAreUniqueInTheFileAsWritten) {
    Stored s({group(1, "Desk")});
    auto elsewhere = s.store->stored();
    elsewhere.groups.push_back(group(2, "Desk 2"));
    elsewhere.groups.push_back(group(3, "Studio"));
    s.store->real.save(elsewhere);

    // The editor's list knows only \"Desk\" and would suggest \"Desk 2\". The name has to be
    // chosen against the file read for this write, where that is taken, which gives \"Desk 3\".
    s.m().duplicateGroup(uuid(1));
    EXPECT_EQ(s.storedNames(), (std::vector<std::string>{"Desk", "Desk 2", "Studio", "Desk 3"}));
    EXPECT_EQ(s.m().draft()->name, "Desk 3");

    auto more = s.store->stored();
    more.groups.push_back(group(4, "Studio 2"));
    s.store->real.save(more);
    s.m().createGroup(spec(9, "Studio"));
    EXPECT_EQ(s.storedNames().back(), "Studio 3");
    EXPECT_EQ(s.m().draft()->name, "Studio 3");
}

TEST(GroupLifecycle, DeletingAGroupInUseIsRefused) {
    const auto id = uuid(1);
    // What counts is whether the engine is at work on this very group or has it active. Work on
    // group 2 does not protect group 1, and after a failure the group can be deleted.
    const struct {
        GroupEngineState state;
        bool refused;
    } table[] = {
        {GroupEngineState::active(id), true},
        {GroupEngineState::validating(id), true},
        {GroupEngineState::arranging(id), true},
        {GroupEngineState::settling(id), true},
        {GroupEngineState::rollingBack(id), true},
        {GroupEngineState::active(uuid(2)), false},
        {GroupEngineState::creating(uuid(2)), false},
        {GroupEngineState::failed(id, "no display"), false},
        {GroupEngineState::idle(), false},
    };
    for (const auto& row : table) {
        // Built anew for each row, since an accepted deletion changes the file.
        Stored s({group(1, "A"), group(2, "B")});
        s.m().engineState.set(row.state);
        s.m().deleteGroup(id);
        if (row.refused) {
            ASSERT_TRUE(s.m().alert());
            const auto& alert = *s.m().alert();
            EXPECT_EQ(alert.kind, Kind::cannotDeleteActiveGroup);
            EXPECT_EQ(alert.title.resolved(), "This group is in use");
            EXPECT_EQ(alert.message->resolved(),
                      "Deactivate it first \u2014 the menu bar item has Deactivate All \u2014 "
                      "then delete it.");
            EXPECT_EQ(alert.severity, norvane::DesignSystem::NVErrorBanner::Severity::warning);
            EXPECT_FALSE(alert.isRetryable);
            // The refusal comes before any write, so file and list stay as they were; there is no
            // failed write to repeat, and the alert offers no retry.
            EXPECT_EQ(s.store->saves, 0);
            EXPECT_EQ(s.m().groups().size(), 2u);
        } else {
            EXPECT_FALSE(s.m().alert());
            EXPECT_EQ(s.storedNames(), std::vector<std::string>{"B"});
        }
    }
}

TEST(GroupLifecycle, DeleteLeavesATombstoneAndMovesTheSelection) {
    auto twin = group(1, "A again");  // a second group with the same id goes too
    Stored s({group(1, "A"), group(2, "B"), twin, group(3, "C")});
    // The tombstone takes the time in whole seconds, so 9000.4 is stored as 9000. There is one
    // entry per id, although two groups with that id are removed.
    s.editor.clock->set(Date{9000.4});
    s.m().deleteGroup(uuid(1));
    auto file = s.store->stored();
    EXPECT_EQ(s.storedNames(), (std::vector<std::string>{"B", "C"}));
    EXPECT_EQ(file.deletedGroups, (std::map<Uuid, Date>{{uuid(1), Date{9000}}}));
    EXPECT_EQ(s.m().deletedGroups(), file.deletedGroups);
    EXPECT_EQ(s.m().selectedGroupID(), uuid(2));  // the first remaining one
    EXPECT_EQ(s.editor.groupsChanged, 1);

    // Deleting another group keeps the selection and its unsaved draft.
    auto edited = *s.m().draft();
    edited.name = "B edited";
    s.m().draft.set(edited);
    s.m().deleteGroup(uuid(3));
    EXPECT_EQ(s.m().draft()->name, "B edited");
    EXPECT_EQ(s.store->stored().deletedGroups.size(), 2u);

    // Deleting the last group clears the selection and discards the draft, unsaved edit included.
    s.m().deleteGroup(uuid(2));
    EXPECT_FALSE(s.m().selectedGroupID());
    EXPECT_FALSE(s.m().draft());
    s.m().deleteGroup(uuid(2));  // no longer there: nothing happens
    // One save for each of the three ids deleted; the repeated deletion added none.
    EXPECT_EQ(s.store->saves, 3);
}

TEST(GroupLifecycle, MoveReordersWithoutStampsOrNotice) {
    Stored s({group(1, "1"), group(2, "2"), group(3, "3")});
    // Far from the groups' own stamp of 100, so a move that stamped anything would show.
    s.editor.clock->set(Date{9999});
    // The target is an offset in the list before the move, so 3 means after the last of three
    // groups.
    s.m().moveGroups({0}, 3);
    EXPECT_EQ(s.storedNames(), (std::vector<std::string>{"2", "3", "1"}));
    for (const auto& g : s.store->stored().groups) {
        EXPECT_EQ(g.modifiedAt, Date{100});
    }
    EXPECT_EQ(s.m().groups(), s.store->stored().groups);
    EXPECT_EQ(s.m().selectedGroupID(), uuid(1));
    EXPECT_EQ(s.editor.groupsChanged, 0);

    // The list is now 2, 3, 1. The two groups moved keep their order between them, which gives 3,
    // 1, 2.
    s.m().moveGroups({1, 2}, 0);
    EXPECT_EQ(s.storedNames(), (std::vector<std::string>{"3", "1", "2"}));

    // Offsets out of range change nothing.
    s.m().moveGroups({3}, 0);
    // A target of 3 would still be valid as the end of the list; 4 is the first one out of range.
    // For the source, as above, 3 is already too far.
    s.m().moveGroups({0}, 4);
    EXPECT_EQ(s.store->saves, 2);

    // A group written elsewhere since the last read stays, after the known ones.
    Config other = s.store->stored();
    other.groups.insert(other.groups.begin(), group(4, "from the cloud"));
    other.groups[2].name = "1 renamed elsewhere";
    s.store->real.save(other);
    // Offsets refer to the editor's list 3, 1, 2, not to the file, which now starts with the new
    // group. Moving offset 2 to the front gives 2, 3, 1. Only the order comes from the editor: the
    // contents are the file's, so the rename made elsewhere survives.
    s.m().moveGroups({2}, 0);
    EXPECT_EQ(s.storedNames(),
              (std::vector<std::string>{"2", "3", "1 renamed elsewhere", "from the cloud"}));

    s.store->saveError = PersistenceError::writeFailed("disk full");
    // A copy taken before the move, to show that a failed write leaves the order in the model as
    // it was too.
    const auto before = s.m().groups();
    s.m().moveGroups({0}, 2);
    EXPECT_EQ(s.m().groups(), before);
    EXPECT_EQ(s.m().alert()->kind, Kind::saveFailed);
}

// Each write's Try Again repeats that write, never a save of the draft.
TEST(GroupLifecycle, TryAgainRepeatsTheWriteThatFailed) {
    const struct {
        const char* name;
        std::function<void(Model&)> run;
        std::vector<std::string> expected;
    } table[] = {
        {"create", [](Model& m) { m.createGroup(spec(9, "New")); }, {"A", "B", "New"}},
        {"duplicate", [](Model& m) { m.duplicateGroup(uuid(2)); }, {"A", "B", "B 2"}},
        {"delete", [](Model& m) { m.deleteGroup(uuid(1)); }, {"B"}},
        {"move", [](Model& m) { m.moveGroups({0}, 2); }, {"B", "A"}},
    };
    for (const auto& row : table) {
        Stored s({group(1, "A"), group(2, "B")});
        // An unsaved edit that must stay out of the file: a retry that saved the draft would bring
        // this name into the stored list.
        auto edited = *s.m().draft();
        edited.name = "never asked to save";
        s.m().draft.set(edited);
        s.store->saveError = PersistenceError::writeFailed("disk full");
        row.run(s.m());
        ASSERT_TRUE(s.m().alert()) << row.name;
        EXPECT_EQ(s.m().alert()->kind, Kind::saveFailed);
        EXPECT_EQ(s.storedNames(), (std::vector<std::string>{"A", "B"})) << row.name;
        // A failed write leaves nothing half done: names as before, no tombstone and no notice.
        EXPECT_TRUE(s.store->stored().deletedGroups.empty());
        EXPECT_EQ(s.editor.groupsChanged, 0);

        s.store->saveError.reset();
        s.m().retryFailedAction();
        EXPECT_FALSE(s.m().alert());
        EXPECT_EQ(s.storedNames(), row.expected) << row.name;
    }
}

TEST(GroupLifecycle, DisplaysOfTheDraftChangeOnlyTheDraft) {
    Stored s({group(1, "Empty")});
    // In hiDPI this display is 1920 points wide, so the next one goes to x 1920 and the one after
    // it to 1920 + 1920 = 3840.
    const auto first = spec(1, "Projector", 3840, 2160, true);
    s.m().addDisplay(first);
    EXPECT_EQ(s.m().draft()->layout.at(ref(first)), (Point{0, 0}));
    EXPECT_EQ(s.m().draft()->mainDisplayRef, ref(first));

    const auto second = spec(2, "Projector 2", 1920, 1080);
    s.m().addDisplay(second);
    EXPECT_EQ(s.m().draft()->layout.at(ref(second)), (Point{1920, 0}));
    EXPECT_EQ(s.m().draft()->mainDisplayRef, ref(first));  // only the first becomes main

    // Gives the first display a mode and a protection, so the duplicate can be seen to take over
    // size and hiDPI but neither of these, which the group keeps by reference.
    auto withMode = *s.m().draft();
    withMode.modes[ref(first)] = DisplayModeInfo{3840, 2160, 1920, 1080, 60};
    withMode.protectedDisplays = {ref(first)};
    s.m().draft.set(withMode);
    s.m().duplicateDisplay(first.id);
    const auto copy = s.m().draft()->displays.back();  // a copy: the draft is replaced below
    EXPECT_EQ(copy.name, "Projector 3");
    EXPECT_NE(copy.id, first.id);
    EXPECT_EQ(copy.pixelWidth, 3840);
    EXPECT_TRUE(copy.hiDPI);
    EXPECT_EQ(s.m().draft()->layout.at(ref(copy)), (Point{3840, 0}));
    EXPECT_FALSE(s.m().draft()->modes.contains(ref(copy)));
    EXPECT_FALSE(s.m().draft()->protectedDisplays.contains(ref(copy)));

    s.m().removeDisplay(first.id);  // the main one: the first remaining takes over
    EXPECT_EQ(s.m().draft()->mainDisplayRef, ref(second));
    EXPECT_FALSE(s.m().draft()->layout.contains(ref(first)));
    EXPECT_TRUE(s.m().draft()->modes.contains(ref(first)));  // kept, as the group had it
    // With second gone, copy is the only display left and becomes main. Removing copy as well
    // leaves no successor, so the main reference stays on it.
    s.m().removeDisplay(second.id);
    s.m().removeDisplay(copy.id);
    EXPECT_TRUE(s.m().draft()->displays.empty());
    EXPECT_EQ(s.m().draft()->mainDisplayRef, ref(copy));  // names the removed one still

    // Ids the draft does not contain are ignored. All the edits above stay in the draft, which is
    // dirty while the store has seen no save.
    s.m().removeDisplay(uuid(77));
    s.m().duplicateDisplay(uuid(77));
    EXPECT_TRUE(s.m().isDirty());
    EXPECT_EQ(s.store->saves, 0);
}
