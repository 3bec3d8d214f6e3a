/*
 * Checks how a key combination is turned into text, and how the edits of the view model act on the
 * draft of a shown group. A fixture shows one saved group, the tests then edit through the model
 * and read the result back from the draft, while the count of saves in the store stays at zero.
 * The canvas bindings are a second way to the same draft: their get reads it and their set writes
 * to it. Without a draft, or once the model is gone, the same calls must end quietly and leave
 * nothing behind.
 */
#include <gtest/gtest.h>

#include <functional>

#include "EditorTestSupport.hpp"
#include "FeatureGroupDetail/Model/KeyComboFormatter.hpp"

using namespace norvane::FeatureGroupDetail;
using namespace norvane::FeatureGroupDetail::testing;
using Model = GroupDetailViewModel;

namespace {

constexpr std::uint32_t kCommand = KeyCombo::commandKey;
constexpr std::uint32_t kShift = KeyCombo::shiftKey;
constexpr std::uint32_t kOption = KeyCombo::optionKey;
constexpr std::uint32_t kControl = KeyCombo::controlKey;

// A saved group of two virtual displays, laid out side by side.
struct Properties : Shown {
    // Kept as members so that a test can still name a display by its id after the group has been
    // handed over.
    VirtualDisplaySpec left = virtualSpec(1, 1920, 1080);
    VirtualDisplaySpec right = virtualSpec(2, 1920, 1080);

    Properties() {
        auto g = group(1, "Desk");
        g.symbol = "display";
        g.displays = {left, right};
        g.mainDisplayRef = DisplayRef::virtualDisplay(left.id);
        // The second origin is the width of the first display, so the two share an edge: left
        // covers x from 0 to 1919 and right starts at 1920.
        g.layout = {{DisplayRef::virtualDisplay(left.id), {0, 0}},
                    {DisplayRef::virtualDisplay(right.id), {1920, 0}}};
        show(g);
    }
};

}  // namespace

TEST(KeyComboFormatter, ModifiersInFixedOrderThenTheKey) {
    const struct {
        std::optional<KeyCombo> combo;
        std::optional<std::string> text;
    } table[] = {
        {KeyCombo{1, kShift | kCommand}, "\u21E7\u2318S"},
        {KeyCombo{2, kCommand | kShift | kOption | kControl}, "\u2303\u2325\u21E7\u2318D"},
        {KeyCombo{22, kOption}, "\u23256"},
        {KeyCombo{29, 0}, "0"},
        {KeyCombo{36, kControl}, "\u2303\u21A9"},
        {KeyCombo{49, 0}, "\u2423"},
        {KeyCombo{122, kCommand}, "\u2318F1"},
        {KeyCombo{111, 0}, "F12"},
        {KeyCombo{27, kCommand}, "\u231827"},                // the minus key has no glyph
        {KeyCombo{0, kCommand | 0x10000 | 0x1}, "\u2318A"},  // other bits are ignored
        {std::nullopt, std::nullopt},
    };
    for (const auto& row : table) {
        // No combination must give no text at all, not an empty string.
        EXPECT_EQ(KeyComboFormatter::string(row.combo), row.text)
            << (row.combo ? row.combo->keyCode : 0);
    }
}

TEST(GroupProperties, EditsChangeOnlyTheDraft) {
    Properties p;
    p.m().setSymbol("house");
    p.m().setHotkey(KeyCombo{1, kShift | kCommand});
    p.m().setActivateOnLaunch(true);
    p.m().setIncludePhysicalDisplays(true);
    p.m().setExtraDockMode(ExtraDockMode::perDisplay);
    p.m().setExtraDockHiddenOnNativeDisplay(false);
    const auto far = DisplayRef::physical("NOT CONNECTED");
    p.m().setExtraDockEnabled(true, far);
    // The second call must add nothing: the set checked below holds the display once, though it
    // belongs neither to the group nor to a connected monitor.
    p.m().setExtraDockEnabled(true, far);

    const auto& d = *p.m().draft();
    EXPECT_EQ(d.symbol, "house");
    EXPECT_EQ(d.hotkey, (KeyCombo{1, kShift | kCommand}));
    EXPECT_EQ(p.m().draftHotkeyDescription(), "\u21E7\u2318S");
    EXPECT_TRUE(d.activateOnLaunch);
    EXPECT_TRUE(d.includePhysicalDisplays);
    EXPECT_EQ(d.extraDockSettings.mode, ExtraDockMode::perDisplay);
    EXPECT_FALSE(d.extraDockSettings.hideOnNativeDockDisplay);
    EXPECT_EQ(d.extraDockSettings.enabledDisplays, std::set<DisplayRef>{far});
    EXPECT_TRUE(p.m().isDirty());
    // All the edits above stay in the draft; none of them may reach the store.
    EXPECT_EQ(p.store->saves, 0);

    p.m().setExtraDockEnabled(false, far);
    p.m().setHotkey(std::nullopt);
    EXPECT_TRUE(p.m().draft()->extraDockSettings.enabledDisplays.empty());
    EXPECT_EQ(p.m().draftHotkeyDescription(), std::nullopt);
}

TEST(GroupProperties, OnlyListedSymbolsAndRealChangesCount) {
    Properties p;
    // Near misses of listed names: the match is exact, so a trailing space or a capital letter is
    // enough to be refused, and the old symbol stays.
    for (const auto* refused : {"house ", "House", "garage", ""}) {
        p.m().setSymbol(refused);
        EXPECT_EQ(p.m().draft()->symbol, "display") << refused;
    }
    // Disabling a display that is not enabled is no edit at all.
    p.m().setExtraDockEnabled(false, DisplayRef::physical("X"));
    // This covers the four refused symbols as well, since they went through the same model before
    // it.
    EXPECT_FALSE(p.m().isDirty());
    for (const auto symbol : Model::groupSymbols) {
        p.m().setSymbol(symbol);
        EXPECT_EQ(p.m().draft()->symbol, symbol);
    }
}

TEST(GroupProperties, WithoutADraftEditsDoNothing) {
    const Uuid id = uuid(1);
    const auto ref = DisplayRef::virtualDisplay(id);
    // The element type is std::function because some edits capture id or ref, and so could not
    // share an array as plain function pointers.
    const std::function<void(Model&)> edits[] = {
        [](Model& m) { m.setSymbol("house"); },
        [](Model& m) {
            m.setHotkey(KeyCombo{1, kCommand});
        },
        [](Model& m) { m.setActivateOnLaunch(true); },
        [](Model& m) { m.setIncludePhysicalDisplays(true); },
        [](Model& m) { m.setExtraDockMode(ExtraDockMode::allDisplays); },
        [&](Model& m) { m.setExtraDockEnabled(true, ref); },
        [](Model& m) { m.setExtraDockHiddenOnNativeDisplay(false); },
        [](Model& m) { m.beginRenaming(); },
        [&](Model& m) { m.setDisplayName("Name", id); },
        [&](Model& m) { m.setMainDisplay(ref); },
        [](Model& m) { m.renameDraft("Name"); },
        [&](Model& m) { m.setGroupMode(DisplayModeInfo{}, DisplayRef::physical("P")); },
        [&](Model& m) { m.setModeProtected(true, ref); },
        [&](Model& m) { m.setPixelSize(1280, 720, id); },
        [&](Model& m) { m.setRefreshRate(30, id); },
        [&](Model& m) { m.setRotation(90, id); },
        [&](Model& m) {
            m.layoutBinding().set({{ref, {1, 1}}});
        },
    };
    Shown s;
    s.m().load();
    // The edits run one after another on the same model, so the checks after the loop hold for all
    // of them together.
    for (const auto& edit : edits) {
        edit(s.m());
    }
    EXPECT_FALSE(s.m().draft());
    EXPECT_FALSE(s.m().isRenamingGroup());
    EXPECT_FALSE(s.m().alert());
    EXPECT_EQ(s.m().draftHotkeyDescription(), std::nullopt);
    EXPECT_TRUE(s.m().layoutBinding().get().empty());
    EXPECT_EQ(s.m().mainDisplayRefBinding().get(), std::nullopt);
}

TEST(GroupProperties, RenameModes) {
    Properties p;
    p.m().beginRenaming();
    EXPECT_TRUE(p.m().isRenamingGroup());

    p.m().beginRenamingDisplay(uuid(9));  // not checked
    EXPECT_EQ(p.m().renamingDisplayID(), uuid(9));
    p.m().beginRenamingDisplay(p.right.id);
    // A name of nothing but white space is refused and the old one stays; below, a name with
    // spaces around it is trimmed and taken.
    p.m().setDisplayName(" \n\t", p.right.id);
    EXPECT_EQ(p.m().draftSpec(p.right.id)->name, "Display 2");
    p.m().setDisplayName("  Right side  ", p.right.id);
    EXPECT_EQ(p.m().draftSpec(p.right.id)->name, "Right side");
    EXPECT_EQ(p.m().renamingDisplayID(), p.right.id);  // still open
}

TEST(CanvasBindings, ReadAndWriteTheDraft) {
    Properties p;
    const auto left = DisplayRef::virtualDisplay(p.left.id);
    const auto right = DisplayRef::virtualDisplay(p.right.id);
    // Both bindings are made once, before any edit, so the later reads pass only if get looks at
    // the current draft and not at a copy from this moment.
    auto layout = p.m().layoutBinding();
    auto main = p.m().mainDisplayRefBinding();
    EXPECT_EQ(layout.get(), p.m().draft()->layout);
    EXPECT_EQ(main.get(), left);

    // The set replaces the whole layout: left had a position before and has none now, so the size
    // stays 2 with right and the unknown display.
    layout.set({{right, {-1920, 12.5}}, {DisplayRef::physical("ANY"), {0, 0}}});  // not validated
    EXPECT_EQ(p.m().draft()->layout.at(right), (Point{-1920, 12.5}));
    EXPECT_EQ(p.m().draft()->layout.size(), 2u);
    layout.set({});
    EXPECT_TRUE(p.m().draft()->layout.empty());

    // The main display cannot be cleared: an empty value is ignored and left stays.
    main.set(std::nullopt);
    EXPECT_EQ(main.get(), left);
    main.set(right);
    EXPECT_EQ(main.get(), right);
    // Unlike the layout, the main display must belong to the group, so this reference is dropped
    // and right stays.
    main.set(DisplayRef::physical("NOT A ROW"));
    EXPECT_EQ(p.m().draft()->mainDisplayRef, right);
}

TEST(CanvasBindings, OutlivedByTheirModelTheyAreEmpty) {
    Properties p;
    auto layout = p.m().layoutBinding();
    auto main = p.m().mainDisplayRefBinding();
    p.editor.model.reset();
    EXPECT_TRUE(layout.get().empty());
    EXPECT_EQ(main.get(), std::nullopt);
    // Nothing is left to read back, so these two calls only have to return without touching the
    // model that is gone.
    layout.set({{DisplayRef::physical("X"), {1, 2}}});
    main.set(DisplayRef::physical("X"));
}
