/*
 * Drives the resolution and protection controls of a connected display and the geometry controls
 * of a virtual one, and reads the results back from the draft. Connected and Geometry set up the
 * providers first, then show a group, then build the widgets, because the menus are filled from
 * what the model answers. Clicks, typed text and menu choices go to the model, which applies its
 * limits, and the controls redraw from the draft; a field may therefore end up with a different
 * text than the one typed.
 */
#include <gtest/gtest.h>

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QToolButton>

#include "DesignSystem/Views/NVLabel.hpp"
#include "FeatureGroupDetail/Views/AttachedDisplayControls.hpp"
#include "FeatureGroupDetail/Views/DisplayGeometryControls.hpp"
#include "FeatureGroupDetail/Views/GroupDetailControls.hpp"
#include "ViewFixture.hpp"

using namespace norvane::FeatureGroupDetail;
using namespace norvane::FeatureGroupDetail::testing;
using namespace norvane::FeatureGroupDetail::Views;
using norvane::DesignSystem::Views::NVLabel;
namespace events = norvane::testing;

namespace {

// Menus name a mode by its second pair of numbers, so these two, equal in pixels, read 1920 x 1080
// and 3840 x 2160.
const DisplayModeInfo kUHDAsFullHD{3840, 2160, 1920, 1080, 60};
const DisplayModeInfo kUHD{3840, 2160, 3840, 2160, 60};

/// A group that includes connected display 5, whose modes the provider lists.
struct Connected {
    // Declared first so that it is in force before the cards are built and until they are gone;
    // members are destroyed in reverse order.
    ReducedMotion still;
    Machine machine;
    LiveDisplay dell = monitor(5, "DELL U2723QE");
    std::unique_ptr<Cards> cards;

    explicit Connected(std::optional<DisplayModeInfo> mode = std::nullopt,
                       bool isProtected = false) {
        machine.displays->modes[5] = {kUHD, kUHDAsFullHD};
        auto g = group(1, "Desk");
        g.includePhysicalDisplays = true;
        if (mode) {
            g.modes[dell.ref] = *mode;
        }
        if (isProtected) {
            g.protectedDisplays.insert(dell.ref);
        }
        machine.show(g, {dell});
        cards = std::make_unique<Cards>(machine.model);
        events::showActive(cards.get());
        machine.settle();
    }
    // The group has no virtual displays, so the connected one is the first card.
    AttachedDisplayControls* controls() { return cards->at(0)->attachedControls(); }
    PopUpMenu* modes() { return controls()->modeMenu(); }
    QCheckBox* protection() { return controls()->protectionSwitch(); }
};

const char* kNeedsAMode =
    "Choose a resolution for this display first; there is nothing to put back until the group "
    "has one.";

}  // namespace

TEST(AttachedDisplayControls, WithoutAModeLeaveUnchangedIsChosenAndNothingCanBeKept) {
    Connected c;
    EXPECT_EQ(c.modes()->texts(), (QStringList{"Leave unchanged", "3840 \u00D7 2160 \u00B7 60 Hz",
                                               "1920 \u00D7 1080 \u00B7 60 Hz"}));
    EXPECT_EQ(c.modes()->currentIndex(), 0);
    EXPECT_FALSE(c.protection()->isChecked());
    EXPECT_FALSE(c.protection()->isEnabled());
    EXPECT_EQ(c.protection()->toolTip(), kNeedsAMode);
    EXPECT_EQ(spokenName(c.protection()), "Keep this resolution");

    // Choosing a mode sets it; then it can be kept.
    c.modes()->activated(2);
    c.machine.settle();
    // Index 0 is "Leave unchanged" and the provider's modes follow from 1, so 2 was kUHDAsFullHD.
    // Protection needs a mode to put back, which is why the switch becomes enabled after this
    // choice.
    EXPECT_EQ(c.machine.m().draft()->modes.at(c.dell.ref), kUHDAsFullHD);
    EXPECT_EQ(c.modes()->currentIndex(), 2);
    EXPECT_TRUE(c.protection()->isEnabled());
    EXPECT_EQ(c.protection()->toolTip().left(32), "Puts the resolution back when so");
    events::click(c.protection());
    c.machine.settle();
    EXPECT_TRUE(c.machine.m().draft()->protectedDisplays.contains(c.dell.ref));
    EXPECT_TRUE(c.protection()->isChecked());
}

// The provider's list may change under an open menu: the mode chosen is the
// one the person saw at that place.
TEST(AttachedDisplayControls, TheModeChosenIsTheOneShown) {
    Connected c;
    const DisplayModeInfo k1440{2560, 1440, 2560, 1440, 60};
    // A freshly filled menu would now hold k1440 at index 1 and kUHD at index 2. The menu on
    // screen was filled before the change and has kUHDAsFullHD there, so looking the index up in
    // the provider's new list would set the wrong mode.
    c.machine.displays->modes[5] = {k1440, kUHD, kUHDAsFullHD};
    c.modes()->activated(2);
    c.machine.settle();
    EXPECT_EQ(c.machine.m().draft()->modes.at(c.dell.ref), kUHDAsFullHD);
}

TEST(AttachedDisplayControls, AModeTheProviderDoesNotListComesSecondAndIsChosen) {
    // A refresh rate of 0 is left out of the text, so this entry reads without Hz.
    const DisplayModeInfo unlisted{2560, 1440, 2560, 1440, 0};
    Connected c(unlisted);
    EXPECT_EQ(c.modes()->texts(),
              (QStringList{"Leave unchanged", "2560 \u00D7 1440", "3840 \u00D7 2160 \u00B7 60 Hz",
                           "1920 \u00D7 1080 \u00B7 60 Hz"}));
    EXPECT_EQ(c.modes()->currentIndex(), 1);
}

TEST(AttachedDisplayControls, LeaveUnchangedOnAKeptModeDropsTheModeAndItsKeeping) {
    Connected c(kUHD, true);
    EXPECT_EQ(c.modes()->currentIndex(), 1);
    EXPECT_TRUE(c.protection()->isChecked());
    // Clearing the mode must clear the protection with it, or the draft would ask to keep a
    // resolution it no longer has.
    c.modes()->activated(0);
    c.machine.settle();
    EXPECT_FALSE(c.machine.m().draft()->modes.contains(c.dell.ref));
    EXPECT_FALSE(c.machine.m().draft()->protectedDisplays.contains(c.dell.ref));
    EXPECT_EQ(c.modes()->currentIndex(), 0);
    EXPECT_FALSE(c.protection()->isChecked());
    EXPECT_FALSE(c.protection()->isEnabled());
}

TEST(AttachedDisplayControls, AFailingModeListLeavesLeaveUnchangedAloneWithoutAnAlert) {
    ReducedMotion still;
    Machine machine;
    machine.displays->modesError = DisplayError::modeListUnavailable(5);
    auto g = group(1, "Desk");
    g.includePhysicalDisplays = true;
    machine.show(g, {monitor(5, "Projector")});
    Cards cards(machine.model);
    EXPECT_EQ(cards.at(0)->attachedControls()->modeMenu()->texts(), QStringList{"Leave unchanged"});
    EXPECT_FALSE(machine.m().alert());
}

namespace {

/// One virtual display in the draft, with its geometry controls.
struct Geometry {
    Machine machine;
    VirtualDisplaySpec display;
    std::unique_ptr<DisplayGeometryControls> controls;

    explicit Geometry(VirtualDisplaySpec spec, std::vector<CatalogEntry> catalog = {})
        : display(std::move(spec)) {
        // The controls take their Resolution row and their rates from the catalogue, so it is
        // filled before they are built.
        machine.catalog->list = std::move(catalog);
        auto g = group(1, "Desk");
        g.displays = {display};
        machine.show(g);
        controls = std::make_unique<DisplayGeometryControls>(machine.model, display);
        events::showActive(controls.get());
    }
    VirtualDisplaySpec now() { return machine.spec(display.id); }
    /// The labels of the grid's rows, top to bottom.
    QStringList rows() {
        QStringList shown;
        // The search stops at direct children, so a label nested inside a control would not pass
        // for a row title. Hidden labels are skipped, which leaves out a row that exists but is
        // not shown for this display.
        for (auto* label :
             controls->findChildren<NVLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (!label->isHidden()) {
                shown << label->text();
            }
        }
        return shown;
    }
    // Return hands the text to the model; typeInto alone leaves it pending in the field.
    void enter(NumberField* field, const QString& text) {
        typeInto(field, text);
        events::key(field, Qt::Key_Return);
    }
};

CatalogEntry uhd() {
    return catalogEntry("uhd", 3840, 2160, true, {60, 30});
}

}  // namespace

TEST(DisplayGeometryControls, ACustomDisplayHasNoResolutionRow) {
    Geometry custom(virtualSpec(2, 1920, 1080));
    EXPECT_EQ(custom.rows(),
              (QStringList{"Pixel Size", "Refresh Rate", "HiDPI", "Rotation", "Dynamic range"}));
    // With a catalogue entry the Resolution row appears. The display uses 3840 x 2160 in HiDPI, so
    // its current entry is the Retina one at half of each side, while the first entry is the same
    // pixel size at scale 1.
    Geometry catalogued(virtualSpec(2, 3840, 2160, true, 60, "uhd"), {uhd()});
    EXPECT_EQ(catalogued.rows(), (QStringList{"Resolution", "Pixel Size", "Refresh Rate", "HiDPI",
                                              "Rotation", "Dynamic range"}));
    EXPECT_EQ(catalogued.controls->resolutionMenu()->texts().front(), "3840 \u00D7 2160 (Native)");
    EXPECT_EQ(catalogued.controls->resolutionMenu()->currentText(), "1920 \u00D7 1080 (Retina)");
}

TEST(DisplayGeometryControls, TypedSizesGoThroughTheModelsLimits) {
    Geometry custom(virtualSpec(2, 1920, 1080));
    auto* width = custom.controls->widthField();
    EXPECT_EQ(width->alignment() & Qt::AlignRight, Qt::AlignRight);
    EXPECT_EQ(width->width(), 72);

    // 639 is too small for the model, so the draft stays as it was and the field is written back
    // to 1920 instead of keeping the refused text.
    custom.enter(width, "639");
    EXPECT_EQ(custom.now().pixelWidth, 1920);
    EXPECT_EQ(width->text(), "1920");

    custom.enter(width, " 2560 ");
    EXPECT_EQ(custom.now().pixelWidth, 2560);
    EXPECT_EQ(custom.now().pixelHeight, 1080);
    EXPECT_EQ(width->text(), "2560");

    custom.enter(custom.controls->heightField(), "1440x");
    EXPECT_EQ(custom.now().pixelHeight, 1080);
    EXPECT_EQ(custom.controls->heightField()->text(), "1080");

    custom.enter(width, "16384");
    EXPECT_EQ(custom.now().pixelWidth, 16384);
    EXPECT_EQ(width->text(), "16384");  // no group separator

    // Up to the catalogue's size only.
    Geometry catalogued(virtualSpec(2, 3840, 2160, false, 60, "uhd"), {uhd()});
    catalogued.enter(catalogued.controls->widthField(), "4000");
    EXPECT_EQ(catalogued.now().pixelWidth, 3840);
    EXPECT_EQ(catalogued.controls->widthField()->text(), "3840");

    // A value typed into one field survives a redraw caused elsewhere.
    typeInto(width, "300");
    // The 300 is still pending, without Return. The rotation is changed through the model, so the
    // new chosen segment proves that the redraw took place while the text stayed.
    custom.machine.m().setRotation(90, custom.display.id);
    EXPECT_EQ(width->text(), "300");
    EXPECT_EQ(custom.controls->rotationControl()->chosen(), 1);
}

// A size stored out of bounds (a file edited by hand) is repaired by typing
// both sizes: the first waits in its field for the second.
TEST(DisplayGeometryControls, ASizeStoredOutOfBoundsIsRepairedInEitherOrder) {
    for (const bool widthFirst : {true, false}) {
        SCOPED_TRACE(widthFirst ? "width first" : "height first");
        Geometry broken(virtualSpec(2, 0, 0));
        auto* width = broken.controls->widthField();
        auto* height = broken.controls->heightField();
        broken.enter(widthFirst ? width : height, widthFirst ? "2560" : "1440");
        // One valid size beside a zero is not written yet, so the width is still 0 in both rounds;
        // the second entry writes the two together.
        EXPECT_EQ(broken.now().pixelWidth, 0);
        EXPECT_EQ((widthFirst ? width : height)->text(), QString(widthFirst ? "2560" : "1440"));

        broken.enter(widthFirst ? height : width, widthFirst ? "1440" : "2560");
        EXPECT_EQ(broken.now().pixelWidth, 2560);
        EXPECT_EQ(broken.now().pixelHeight, 1440);
        EXPECT_EQ(width->text(), "2560");
        EXPECT_EQ(height->text(), "1440");
    }
}

TEST(DisplayGeometryControls, IntegersAsTyped) {
    const struct {
        std::string_view text;
        std::optional<std::int64_t> value;
    } table[] = {
        {"2560", 2560},
        {"  2560 ", 2560},
        {"+2560", 2560},
        {"-640", -640},
        {"", {}},
        {"  ", {}},
        {"25 60", {}},
        {"2560px", {}},
        {"+-5", {}},
        {"2.5", {}},
        {"99999999999999999999", {}},
    };
    // Blanks at the ends and a single sign are accepted, and anything left over fails the whole
    // text. The last row is above the int64 maximum of 9223372036854775807 and gives no value
    // instead of wrapping. -640 does parse, so a caller has to check the range itself.
    for (const auto& row : table) {
        EXPECT_EQ(parseInteger(row.text), row.value) << row.text;
    }
}

TEST(DisplayGeometryControls, PickersWriteWhatIsChosen) {
    Geometry custom(virtualSpec(2, 1920, 1080));
    auto* rotation = custom.controls->rotationControl();
    ASSERT_EQ(rotation->count(), 4);
    EXPECT_EQ(spokenName(rotation), "Rotation");
    EXPECT_EQ(rotation->chosen(), 0);
    events::click(rotation->segment(1));
    EXPECT_EQ(rotation->segment(1)->text(), "90\u00B0");
    EXPECT_EQ(custom.now().rotation, 90);
    EXPECT_EQ(rotation->chosen(), 1);
    events::click(rotation->segment(1));  // choosing it again changes nothing
    EXPECT_EQ(rotation->chosen(), 1);

    auto* range = custom.controls->dynamicRangeMenu();
    EXPECT_EQ(range->texts(), (QStringList{"Standard", "High (HDR)", "Reference (XDR)"}));
    range->activated(2);
    EXPECT_EQ(custom.now().dynamicRange, DynamicRange::reference);
    EXPECT_EQ(range->currentIndex(), 2);

    // Rates: the catalogue's and the display's own, highest first.
    Geometry rated(virtualSpec(2, 3840, 2160, false, 100, "uhd"),
                   {catalogEntry("uhd", 3840, 2160, true, {60, 120})});
    auto* rates = rated.controls->refreshRateMenu();
    EXPECT_EQ(rates->texts(), (QStringList{"120 Hz", "100 Hz", "60 Hz"}));
    // 100 is the display's own rate and not in the catalogue; it is sorted in between 120 and 60,
    // which puts it at index 1.
    EXPECT_EQ(rates->currentIndex(), 1);
    rates->activated(0);
    EXPECT_EQ(rated.now().refreshRate, 120);
}

TEST(DisplayGeometryControls, ARepeatedRateSelectsItsFirstEntry) {
    Geometry rated(virtualSpec(2, 3840, 2160, false, 60, "uhd"),
                   {catalogEntry("uhd", 3840, 2160, true, {60, 60, 30})});
    EXPECT_EQ(rated.controls->refreshRateMenu()->texts(), (QStringList{"60 Hz", "60 Hz", "30 Hz"}));
    // Entries 0 and 1 both equal the current 60, and the lower index wins.
    EXPECT_EQ(rated.controls->refreshRateMenu()->currentIndex(), 0);
}

TEST(DisplayGeometryControls, HiDPIAtASizeNotOfferedAddsItLastAndChosen) {
    Geometry catalogued(virtualSpec(2, 3000, 2000, false, 60, "uhd"), {uhd()});
    auto* menu = catalogued.controls->resolutionMenu();
    EXPECT_EQ(menu->texts().back(), "3000 \u00D7 2000");
    // The switch keeps the 3000 x 2000 pixels and changes just the scale, so the extra entry turns
    // into 1500 x 1000.
    events::click(catalogued.controls->hiDPISwitch());
    EXPECT_TRUE(catalogued.now().hiDPI);
    EXPECT_EQ(menu->texts().back(), "1500 \u00D7 1000 (Retina)");
    EXPECT_EQ(menu->currentIndex(), menu->count() - 1);

    // Choosing an offered resolution writes its size and HiDPI at once.
    menu->activated(0);
    // Entry 0 is the native size at scale 1, so HiDPI goes off in the same step.
    EXPECT_EQ(catalogued.now().pixelWidth, 3840);
    EXPECT_FALSE(catalogued.now().hiDPI);
    EXPECT_EQ(menu->currentIndex(), 0);
}
