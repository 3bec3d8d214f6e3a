/*
 * Checks that a canvas arrangement can be read from and written through to values owned elsewhere:
 * a layout with a separate main display, or a whole display group. The bindings wrap lambdas over
 * local variables, so a set shows up in those variables and in a record of the writes, and a later
 * get reads them again. A main display left out of an arrangement leaves the stored one as it is.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CanvasTestSupport.hpp"
#include "FeatureCanvas/CanvasBinding.hpp"

using namespace norvane::FeatureCanvas;
using namespace norvane::CoreTypes;
using norvane::FeatureCanvas::testing::ref;

TEST(CanvasArrangementBinding, OverALayoutWritesOriginsThenAPresentMain) {
    std::map<DisplayRef, Point> layout{{ref("A"), {0, 0}}};
    DisplayRef main = ref("A");
    std::vector<std::string> writes;
    const auto binding =
        CanvasArrangementBinding::overLayout({[&] { return layout; },
                                              [&](std::map<DisplayRef, Point> value) {
                                                  layout = std::move(value);
                                                  writes.push_back("layout");
                                              }},
                                             {[&] { return main; },
                                              [&](DisplayRef value) {
                                                  main = std::move(value);
                                                  writes.push_back("main");
                                              }});
    EXPECT_EQ(binding.get(), CanvasArrangement(layout, ref("A")));

    // The layout is written first, so B already has an origin when it becomes main. Comparing the
    // recorded names checks that order, not just the number of writes.
    binding.set(CanvasArrangement({{ref("A"), {-10, 0}}, {ref("B"), {0, 0}}}, ref("B")));
    EXPECT_EQ(writes, (std::vector<std::string>{"layout", "main"}));
    EXPECT_EQ(main, ref("B"));
    EXPECT_EQ(layout.at(ref("A")), (Point{-10, 0}));

    writes.clear();
    // With no main display the second setter is not called at all, rather than called with the old
    // value.
    binding.set(CanvasArrangement({{ref("A"), {5, 5}}}, std::nullopt));
    EXPECT_EQ(writes, (std::vector<std::string>{"layout"}));
    EXPECT_EQ(main, ref("B"));
}

TEST(CanvasArrangementBinding, OverAGroupShowsItsDisplaysAndWritesItWhole) {
    DisplayGroup group;
    group.name = "Desk";
    VirtualDisplaySpec first;
    first.id = Uuid::random();
    first.name = "First";
    first.pixelWidth = 1920;
    first.pixelHeight = 1080;
    // The copy takes the id along; without a fresh one both displays would share one reference.
    VirtualDisplaySpec second = first;
    second.id = Uuid::random();
    second.name = "Second";
    group.displays = {first, second};
    const DisplayRef firstRef = DisplayRef::virtualDisplay(first.id);
    group.mainDisplayRef = firstRef;
    group.layout = {{firstRef, {0, 0}}};
    CanvasDisplay physical;
    physical.ref = ref("P");

    int writes = 0;
    const auto content = CanvasArrangementBinding::overGroup({[&] { return group; },
                                                              [&](DisplayGroup value) {
                                                                  group = std::move(value);
                                                                  ++writes;
                                                              }},
                                                             {physical});
    // The group's own displays come first in their order, then those passed in beside it: 2 + 1 =
    // 3.
    ASSERT_EQ(content.displays.size(), 3U);
    EXPECT_EQ(content.displays[0].name, "First");
    EXPECT_EQ(content.displays[1].name, "Second");
    EXPECT_EQ(content.displays[2].ref, ref("P"));
    EXPECT_EQ(content.arrangement.get(), CanvasArrangement(group.layout, firstRef));

    // Another field changed meanwhile survives the write.
    group.name = "Renamed";
    // The set must start from the group as it is now, not from a copy taken when the binding was
    // built.
    content.arrangement.set(
        CanvasArrangement({{ref("P"), {0, 0}}, {firstRef, {-1920, 0}}}, ref("P")));
    // Origins and main display travel in one group value, so a single write carries both.
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(group.name, "Renamed");
    EXPECT_EQ(group.mainDisplayRef, ref("P"));
    EXPECT_EQ(group.layout.at(firstRef), (Point{-1920, 0}));

    content.arrangement.set(CanvasArrangement({{firstRef, {0, 0}}}, std::nullopt));
    EXPECT_EQ(group.mainDisplayRef, ref("P"));
    // The new origins replace the layout as a whole: P's entry is gone although P is still the
    // main display.
    EXPECT_EQ(group.layout.size(), 1U);
}
