/*
 * Tests the functions that join the group editor's model to the canvas: the list of displays, the
 * two-way arrangement, and the source that reports changes. The fixture shows a group with two
 * virtual displays in the editor and sets which displays are connected. The tests then read the
 * canvas's view of both, or write through the binding and look at the draft. The last test goes on
 * using a binding and a source after the model is gone.
 */
#include <gtest/gtest.h>

#include "Composition/Editor/GroupDetailCanvas.hpp"
#include "CoreTypes/AppIdentity.hpp"
#include "DesignSystem/Localization/NVStrings.hpp"
#include "FeatureGroupDetailTests/ActionTestSupport.hpp"

namespace {

using namespace norvane::FeatureGroupDetail::testing;
namespace Seam = norvane::Composition::GroupDetailCanvas;
using norvane::FeatureCanvas::CanvasArrangement;

// The default vendor is an ordinary one. Given AppIdentity::virtualDisplayVendorID, the display
// counts as one of the app's own, and the canvas leaves it out of the connected ones.
LiveDisplay monitor(std::uint32_t id, std::uint32_t vendor = 1) {
    auto d = live(id);
    d.vendorNumber = vendor;
    return d;
}

// Keeps the order of the list, so comparing the result checks the order too.
std::vector<DisplayRef> refsOf(const std::vector<norvane::FeatureCanvas::CanvasDisplay>& list) {
    std::vector<DisplayRef> refs;
    for (const auto& d : list) {
        refs.push_back(d.ref);
    }
    return refs;
}

struct CanvasSeam : ::testing::Test {
    Shown shown;
    DisplayGroup desk = [] {
        auto g = group(1, "Desk");
        g.displays = {virtualSpec(10, 1920, 1080), virtualSpec(11, 1280, 800)};
        g.mainDisplayRef = DisplayRef::virtualDisplay(uuid(10));
        return g;
    }();
    DisplayRef v10 = DisplayRef::virtualDisplay(uuid(10));
    DisplayRef v11 = DisplayRef::virtualDisplay(uuid(11));

    // Puts a copy of `desk` in the editor, so changes to `desk` have to be made before the call.
    // The connected displays replace the earlier ones altogether.
    void show(bool includePhysical, std::vector<LiveDisplay> connected) {
        desk.includePhysicalDisplays = includePhysical;
        shown.show(desk);
        DisplayTopology t;
        t.displays = std::move(connected);
        shown.m().topology.set(std::move(t));
    }
};

TEST_F(CanvasSeam, ListsTheDraftsVirtualDisplaysThenTheConnectedOnesOnlyWhenIncluded) {
    EXPECT_TRUE(Seam::displays(shown.m()).empty()) << "no draft, no displays";

    desk.displays.resize(1);
    show(false, {monitor(1), monitor(2)});
    EXPECT_EQ(refsOf(Seam::displays(shown.m())), std::vector<DisplayRef>{v10});

    desk.displays.push_back(virtualSpec(11, 1280, 800));
    // Display 7 has the app's own vendor number and is missing from the result, as the draft
    // already lists the virtual ones. Displays 2 and 1 stay in the order in which they were
    // connected.
    show(true, {monitor(2), monitor(7, norvane::CoreTypes::AppIdentity::virtualDisplayVendorID),
                monitor(1)});
    EXPECT_EQ(refsOf(Seam::displays(shown.m())),
              (std::vector<DisplayRef>{v10, v11, live(2).ref, live(1).ref}));
}

TEST_F(CanvasSeam, AWantedModeReplacesSizesAndRateAndARepeatedReferenceShowsOnce) {
    auto first = monitor(1);
    first.name = "Left";
    auto twin = monitor(2);
    twin.ref = first.ref;  // identical monitors without a serial
    twin.name = "Right";
    // Modes are stored by reference, so the two monitors with one reference share this entry.
    desk.modes[first.ref] = DisplayModeInfo{.pixelWidth = 3840,
                                            .pixelHeight = 2160,
                                            .pointWidth = 1920,
                                            .pointHeight = 1080,
                                            .refreshRate = 30};
    show(true, {first, twin});

    const auto list = Seam::displays(shown.m());
    // Two virtual displays and one entry for both monitors. The first of the two gives the name.
    ASSERT_EQ(list.size(), 3U);
    EXPECT_EQ(list[2].ref, first.ref);
    EXPECT_EQ(list[2].name, norvane::FeatureCanvas::CanvasDisplay(first).name);
    EXPECT_EQ(list[2].pixelSize, (Size{3840, 2160}));
    EXPECT_EQ(list[2].pointSize, (Size{1920, 1080}));
    EXPECT_EQ(list[2].refreshRate, 30);
    // A display without a wanted mode is shown just as converted from its own description.
    EXPECT_EQ(list[0], norvane::FeatureCanvas::CanvasDisplay(desk.displays[0])) << "no mode";
}

TEST_F(CanvasSeam, AnUnnamedConnectedDisplayTakesItsScreensNameElseItsKinds) {
    auto named = monitor(1);
    named.name = "Left";
    auto onScreen = monitor(2);
    auto builtin = monitor(3);
    builtin.isBuiltin = true;
    norvane::Platform::Screen screen;
    // The number matches the id of the second monitor, and that is how it finds its name. The
    // built-in display has neither a name nor a screen, so the name of its kind is left.
    screen.number = 2;
    screen.name = "U27 4K Monitor";
    shown.editor.screens->list = {screen};
    show(true, {named, onScreen, builtin});

    std::vector<std::string> names;
    for (const auto& display : Seam::displays(shown.m())) {
        names.push_back(display.name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{
                         "Display 10", "Display 11", "Left", "U27 4K Monitor",
                         norvane::DesignSystem::NVStrings::displayKindBuiltin().resolved()}));
}

TEST_F(CanvasSeam, WritesRoundedOriginsAndTheMainDisplayOnlyWhenGiven) {
    show(false, {});
    auto binding = Seam::arrangement(shown.editor.model);
    EXPECT_EQ(binding.get(), CanvasArrangement(desk.layout, v10));

    // Whole points, halves away from zero.
    binding.set(CanvasArrangement({{v10, Point{0, 0}}, {v11, Point{1512.4565, 40.5}}}));
    // 1512.4565 becomes 1512 and 40.5 becomes 41.
    EXPECT_EQ(shown.m().draft()->layout,
              (std::map<DisplayRef, Point>{{v10, Point{0, 0}}, {v11, Point{1512, 41}}}));
    EXPECT_EQ(shown.m().draft()->mainDisplayRef, v10) << "no main display given keeps the draft's";

    // Entries of references not on the canvas are written as given.
    const auto absent = DisplayRef::physical("gone");
    binding.set(CanvasArrangement({{v11, Point{-1920.5, -0.5}}, {absent, Point{3, 4}}}, v11));
    // -1920.5 becomes -1921 and -0.5 becomes -1, where rounding halves upwards would give -1920
    // and 0. The entry for v10 is gone, because a write replaces the whole layout and does not add
    // to it.
    EXPECT_EQ(shown.m().draft()->layout,
              (std::map<DisplayRef, Point>{{v11, Point{-1921, -1}}, {absent, Point{3, 4}}}));
    EXPECT_EQ(shown.m().draft()->mainDisplayRef, v11);
    EXPECT_EQ(binding.get().mainDisplay, v11);
}

TEST_F(CanvasSeam, TheSourceFollowsDraftAndTopologyAndOutlivedBindingsAreInert) {
    show(true, {});
    auto source = Seam::source(shown.editor.model);
    int changes = 0;
    {
        auto connection = source.observe([&] { ++changes; });
        shown.m().topology.set(DisplayTopology{{monitor(3)}});
        EXPECT_EQ(source.displays().size(), 3U);
        // The symbol is not drawn on the canvas, yet it is part of the draft, and a change
        // anywhere in the draft is reported. With the topology before it, that makes two.
        shown.m().setSymbol("house");
        EXPECT_EQ(changes, 2);
    }
    shown.m().setSymbol("briefcase");
    EXPECT_EQ(changes, 2) << "an ended connection hears nothing";

    auto binding = Seam::arrangement(shown.editor.model);
    // Gives up the test's hold on the model while the binding and the source live on. From here
    // both must read as empty and drop what is written.
    shown.editor.model.reset();
    EXPECT_EQ(binding.get(), CanvasArrangement{});
    binding.set(CanvasArrangement({{v10, Point{5, 5}}}, v10));  // ignored, no crash
    EXPECT_TRUE(source.displays().empty());
    EXPECT_EQ(source.arrangement.get(), CanvasArrangement{});
    // Observing is still allowed without a model, and the callback is not run.
    auto late = source.observe([&] { ++changes; });
    EXPECT_EQ(changes, 2);
}

}  // namespace
