/*
 * Checks what the editor's setters do to the draft of a group: which values they store, adjust or
 * refuse, and what else an edit takes with it. A test shows a saved group through the fakes, calls
 * setters on the model and reads the draft back. A refused value leaves the draft as it was and
 * raises no alert. Edits stay in the draft, while the store and the saved group keep their values
 * for the draft to be compared with or reverted to.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "EditorTestSupport.hpp"

using namespace norvane::FeatureGroupDetail;
using namespace norvane::FeatureGroupDetail::testing;
using Model = GroupDetailViewModel;

namespace {

const DisplayModeInfo kMode{3840, 2160, 1920, 1080, 60};

// A group of a hand-made display (1), a HiDPI one (2) and a catalogued one
// (3), shown beside one connected monitor.
struct Edits : Shown {
    VirtualDisplaySpec custom = virtualSpec(1, 1920, 1080);
    VirtualDisplaySpec retina = virtualSpec(2, 2560, 1440, true);
    VirtualDisplaySpec catalogued = virtualSpec(3, 2560, 1440, false, 60, "qhd");
    LiveDisplay screen = connectedMonitor(7, "MONITOR");

    explicit Edits(bool includePhysicalDisplays = false) {
        // The entry has the size of the catalogued display, which therefore starts at its model's
        // limit.
        editor.catalog->list = {catalogEntry("qhd", 2560, 1440, false)};
        editor.displays->topology.displays = {screen};
        auto g = group(1, "Desk");
        g.displays = {custom, retina, catalogued};
        g.mainDisplayRef = DisplayRef::virtualDisplay(custom.id);
        g.includePhysicalDisplays = includePhysicalDisplays;
        show(g);
    }

    [[nodiscard]] const DisplayGroup& saved() const { return *editor.model->persistedSelection(); }
    [[nodiscard]] std::pair<std::int64_t, std::int64_t> size(const VirtualDisplaySpec& s) {
        // The spec only supplies the id, which must name a display of the draft, as the result
        // isn't checked.
        const auto found = m().draftSpec(s.id);
        return {found->pixelWidth, found->pixelHeight};
    }
};

}  // namespace

TEST(DraftEdits, PixelSizesWithinBoundsAndTheCatalogueModel) {
    using Size = std::pair<std::int64_t, std::int64_t>;
    // Each side may run from 640 to 16384 pixels, both included. HiDPI needs even sides and rounds
    // odd ones up, 2561 by 1441 to 2562 by 1442. The bounds apply to the size as asked for: 639 is
    // refused although rounding would make it 640. The catalogued display may shrink below its
    // 2560 by 1440 model but not exceed it, even by one pixel.
    const struct {
        std::uint8_t display;
        Size requested;
        Size stored;  // the size before, when refused
    } table[] = {
        {1, {639, 1080}, {1920, 1080}},  {1, {1920, 16385}, {1920, 1080}},
        {1, {640, 640}, {640, 640}},     {1, {16384, 16384}, {16384, 16384}},
        {1, {2561, 1441}, {2561, 1441}},  // odd sizes are fine without HiDPI
        {2, {2561, 1441}, {2562, 1442}}, {2, {16383, 639}, {2560, 1440}},
        {3, {1920, 1080}, {1920, 1080}}, {3, {2560, 1440}, {2560, 1440}},
        {3, {2561, 1440}, {2560, 1440}}, {3, {3840, 2160}, {2560, 1440}},
    };
    for (const auto& row : table) {
        // A new editor per row, so a refused size is compared with the one the display started
        // with.
        Edits e;
        const auto spec = e.m().draft()->displays[row.display - 1];
        e.m().setPixelSize(row.requested.first, row.requested.second, spec.id);
        EXPECT_EQ(e.size(spec), row.stored)
            << int(row.display) << ": " << row.requested.first << "x" << row.requested.second;
    }

    // Unreadable, the catalogue sets no limit.
    Edits e;
    // From here entries throws. The size refused in the table's last row is accepted, and the
    // display keeps its link to the catalogue entry.
    e.editor.catalog->error = CatalogError::bundledCatalogMissing();
    e.m().setPixelSize(3840, 2160, e.catalogued.id);
    EXPECT_EQ(e.size(e.catalogued), (Size{3840, 2160}));
    EXPECT_EQ(e.m().draftSpec(e.catalogued.id)->catalogEntryID, "qhd");
}

TEST(DraftEdits, AVirtualDisplaysModeGoesWithItsSizeOrRate) {
    // A mode holds a size and a rate, so an edit that changes either, or HiDPI, removes it.
    // Setting the value already held changes nothing and keeps the mode.
    const struct {
        const char* what;
        std::function<void(Model&, const Uuid&)> edit;
        bool dropsTheMode;
    } table[] = {
        {"size", [](Model& m, const Uuid& id) { m.setPixelSize(1280, 720, id); }, true},
        {"resolution",
         [](Model& m, const Uuid& id) {
             m.setResolution({1920, 1080, true, false}, id);
         },
         true},
        {"HiDPI", [](Model& m, const Uuid& id) { m.setHiDPI(true, id); }, true},
        {"refresh rate", [](Model& m, const Uuid& id) { m.setRefreshRate(30, id); }, true},
        {"rotation", [](Model& m, const Uuid& id) { m.setRotation(90, id); }, false},
        {"dynamic range",
         [](Model& m, const Uuid& id) { m.setDynamicRange(DynamicRange::high, id); }, false},
        {"name", [](Model& m, const Uuid& id) { m.setDisplayName("Renamed", id); }, false},
        {"same size", [](Model& m, const Uuid& id) { m.setPixelSize(1920, 1080, id); }, false},
        {"same rate", [](Model& m, const Uuid& id) { m.setRefreshRate(60, id); }, false},
    };
    for (const auto& row : table) {
        Shown s;
        const auto spec = virtualSpec(1, 1920, 1080);
        const auto ref = DisplayRef::virtualDisplay(spec.id);
        auto g = group(1, "G");
        g.displays = {spec};
        // Put straight into the group because setGroupMode refuses virtual displays.
        g.modes[ref] = kMode;  // only ever written by others
        s.show(g);
        row.edit(s.m(), spec.id);
        EXPECT_EQ(s.m().draft()->modes.contains(ref), !row.dropsTheMode) << row.what;
    }
}

TEST(DraftEdits, UnacceptedValuesLeaveTheDraftAsItWas) {
    Edits e;
    const auto id = e.custom.id;
    // Zero, negative and NaN rates are refused, whereas one that is too high, like the 1000 below,
    // is cut to 480. NaN compares false with every number, so a check for rates of 0 or less would
    // not catch it.
    e.m().setRefreshRate(0, id);
    e.m().setRefreshRate(-60, id);
    e.m().setRefreshRate(std::nan(""), id);
    e.m().setRotation(45, id);
    // A full turn is refused too, not taken as 0.
    e.m().setRotation(360, id);
    e.m().setPixelSize(1280, 720, uuid(9));  // no such display
    e.m().setGroupMode(kMode, DisplayRef::virtualDisplay(id));
    e.m().renameDraft(" \t\n ");
    e.m().setMainDisplay(DisplayRef::virtualDisplay(uuid(9)));
    EXPECT_EQ(e.m().draft(), e.saved());
    EXPECT_FALSE(e.m().isDirty());
    EXPECT_FALSE(e.m().alert());

    e.m().setRefreshRate(59.94, id);
    e.m().setRotation(270, id);
    e.m().setRefreshRate(1000, id);  // no virtual display runs faster than 480 Hz
    EXPECT_EQ(e.m().draftSpec(id)->refreshRate, 480);
    EXPECT_EQ(e.m().draftSpec(id)->rotation, 270);
    e.m().setRefreshRate(59.94, id);
    EXPECT_EQ(e.m().draftSpec(id)->refreshRate, 59.94);
    EXPECT_TRUE(e.m().isDirty());
    e.m().revertDraft();
    EXPECT_EQ(e.m().draftSpec(id)->refreshRate, 60);
}

TEST(DraftEdits, SettersWriteTheirField) {
    Edits e;
    e.m().setResolution({1600, 900, true, true}, e.catalogued.id);  // no limits here
    e.m().setHiDPI(true, e.custom.id);
    e.m().setHiDPI(false, e.retina.id);
    e.m().setDynamicRange(DynamicRange::reference, e.retina.id);
    // The displays keep the order in which the group lists them: custom, retina, catalogued.
    const auto& d = e.m().draft()->displays;
    EXPECT_EQ(d[2].pixelWidth, 1600);
    EXPECT_EQ(d[2].pixelHeight, 900);
    EXPECT_TRUE(d[2].hiDPI);
    EXPECT_EQ(d[2].catalogEntryID, "qhd");
    EXPECT_TRUE(d[0].hiDPI);
    EXPECT_EQ(d[0].pixelWidth, 1920);
    EXPECT_FALSE(d[1].hiDPI);
    EXPECT_EQ(d[1].dynamicRange, DynamicRange::reference);
    EXPECT_EQ(e.m().groups(), e.store->config.groups);  // nothing written
    EXPECT_EQ(e.store->saves, 0);
}

TEST(DraftEdits, ProtectionNeedsAModeOrADisplayOfTheDraft) {
    Edits e;
    const auto physical = e.screen.ref;
    const auto ours = DisplayRef::virtualDisplay(e.retina.id);
    const auto stranger = DisplayRef::virtualDisplay(uuid(9));

    // A physical display can be protected only once the draft holds a mode for it; until then the
    // setter does nothing.
    EXPECT_FALSE(e.m().canProtectMode(physical));
    e.m().setModeProtected(true, physical);
    EXPECT_FALSE(e.m().draft()->protectedDisplays.contains(physical));

    // The mode is stored although this group excludes physical displays and so has no row for the
    // monitor.
    e.m().setGroupMode(kMode, physical);
    EXPECT_EQ(e.m().draft()->modes.at(physical), kMode);
    // A virtual display of the draft needs no mode to be protected. The last two are neither in
    // the draft nor given a mode.
    const struct {
        DisplayRef ref;
        bool canProtect;
    } table[] = {
        {physical, true}, {ours, true}, {stranger, false}, {DisplayRef::physical("OTHER"), false}};
    for (const auto& row : table) {
        EXPECT_EQ(e.m().canProtectMode(row.ref), row.canProtect) << DisplayRefKey::string(row.ref);
        e.m().setModeProtected(true, row.ref);
        EXPECT_EQ(e.m().draft()->protectedDisplays.contains(row.ref), row.canProtect)
            << DisplayRefKey::string(row.ref);
    }

    e.m().setModeProtected(false, ours);
    EXPECT_FALSE(e.m().draft()->protectedDisplays.contains(ours));
    // Clearing the mode clears its protection.
    e.m().setGroupMode(std::nullopt, physical);
    EXPECT_FALSE(e.m().draft()->modes.contains(physical));
    EXPECT_FALSE(e.m().draft()->protectedDisplays.contains(physical));

    // No group is shown, so there is no draft to hold a mode or a display.
    Shown none;
    none.m().load();
    EXPECT_FALSE(none.m().canProtectMode(physical));
}

TEST(DraftEdits, TheMainDisplayIsOneOfTheRows) {
    Edits excluding;
    const auto retina = DisplayRef::virtualDisplay(excluding.retina.id);
    // The monitor is connected but has no row while physical displays are excluded, so the main
    // display stays the custom one.
    excluding.m().setMainDisplay(excluding.screen.ref);
    EXPECT_EQ(excluding.m().draft()->mainDisplayRef,
              DisplayRef::virtualDisplay(excluding.custom.id));
    excluding.m().setMainDisplay(retina);
    EXPECT_EQ(excluding.m().draft()->mainDisplayRef, retina);

    Edits including(true);
    including.m().setMainDisplay(including.screen.ref);
    EXPECT_EQ(including.m().draft()->mainDisplayRef, including.screen.ref);
    // A display that isn't connected has no row either, even in a group that includes physical
    // ones.
    including.m().setMainDisplay(DisplayRef::physical("UNPLUGGED"));
    EXPECT_EQ(including.m().draft()->mainDisplayRef, including.screen.ref);
}

TEST(DraftEdits, RenamingTrimsAndIgnoresBlanks) {
    Edits e;
    e.m().renameDraft("   ");
    EXPECT_EQ(e.m().draft()->name, "Desk");
    e.m().renameDraft("  Studio\n");
    EXPECT_EQ(e.m().draft()->name, "Studio");
    e.m().renameDraft("Desk");  // not made unique, even against itself
    EXPECT_EQ(e.m().draft()->name, "Desk");
    // The draft equals the saved group again: being dirty means differing from it, not having been
    // edited.
    EXPECT_FALSE(e.m().isDirty());
}
