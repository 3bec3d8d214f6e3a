#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Catalog/DisplayCatalog.hpp"
#include "CoreTypes/Logging/CaptureSink.hpp"
#include "CoreTypes/Text/Localization.hpp"
#include "CoreTypesTests/TempFolder.hpp"
#include "FeatureTemplatePicker/TemplateFormat.hpp"
#include "FeatureTemplatePicker/TemplatePickerViewModel.hpp"
#include "VirtualDisplayKit/VirtualDisplayGeometry.hpp"

using namespace norvane::FeatureTemplatePicker;
using namespace norvane::CoreTypes;

namespace {

// Builds an acceptable 3840 × 2160 entry at 60 Hz, so that a test changes only the field it is
// about. The name is made from the id: the id "huge" gives "Panel huge", which the refusal texts
// further down expect.
CatalogEntry entry(std::string id, CatalogFamily family, std::optional<std::int64_t> year = {}) {
    CatalogEntry e;
    e.id = std::move(id);
    e.vendor = "Acme";
    e.family = family;
    // Reads e.id because the parameter id was moved from above.
    e.name = "Panel " + e.id;
    e.year = year;
    e.pixelWidth = 3840;
    e.pixelHeight = 2160;
    e.refreshRates = {60};
    return e;
}

// A catalogue whose content and failure the test decides. While broken, entries() throws but
// search() quietly finds nothing, so a search during a failure looks like one without matches, and
// the failure is reported again only by another call to entries().
class FakeCatalog final : public CatalogProviding {
public:
    std::vector<CatalogEntry> all;
    bool broken = false;
    // Records the queries as they arrive, which shows what the model made of the typed text and
    // how often it asked. It is mutable because search() is const.
    mutable std::vector<std::string> queries;

    std::vector<CatalogEntry> entries() const override {
        if (broken) {
            throw CatalogError::bundledCatalogMissing();
        }
        return all;
    }
    std::vector<CatalogEntry> search(std::string_view query) const override {
        queries.emplace_back(query);
        std::vector<CatalogEntry> found;
        // The conditional gives a temporary vector, a copy of the list when the catalogue works,
        // and the range-for keeps it alive until the loop ends.
        for (const auto& e : broken ? std::vector<CatalogEntry>{} : all) {
            // Matches on the id alone and minds case: "pad" finds "pad-1", but "Acme" would find
            // nothing.
            if (e.id.find(query) != std::string::npos) {
                found.push_back(e);
            }
        }
        return found;
    }
    // Carries the entry's numbers over unchecked, so this fake never hides a bad size or rate from
    // the model. The id is new on each call, so two specs of one entry are not equal by id.
    VirtualDisplaySpec spec(const CatalogEntry& e,
                            const std::optional<std::string>& name) const override {
        VirtualDisplaySpec s;
        s.id = Uuid::random();
        s.name = name.value_or(e.name);
        s.catalogEntryID = e.id;
        s.pixelWidth = e.pixelWidth;
        s.pixelHeight = e.pixelHeight;
        // An empty list falls back to 60, but a list holding 0 gives 0, as for the entry "still"
        // in the refusal test. With several rates the last one counts, whatever its value.
        s.refreshRate = e.refreshRates.empty() ? 60 : e.refreshRates.back();
        s.hiDPI = e.hiDPI;
        return s;
    }
};

// Displays from a list the test sets, or an exception from snapshot() while broken. The
// broadcaster is there to be subscribed to; no test here sends through it, so the model learns of
// displays from snapshot().
class FakeDisplays final : public DisplayProviding {
public:
    std::vector<LiveDisplay> displays;
    bool broken = false;
    DisplayTopology snapshot() override {
        if (broken) {
            throw DisplayError::enumerationFailed();
        }
        return DisplayTopology{displays};
    }
    Subscription<DisplayTopology> changes() override { return broadcaster.subscribe(); }
    std::vector<DisplayModeInfo> availableModes(std::uint32_t) override { return {}; }
    void apply(const LayoutPlan&, std::stop_token) override {}
    Broadcaster<DisplayTopology> broadcaster;
};

// The display id is 7 for all of them, so tests tell displays apart by name or position. A mode of
// nullopt makes a display without a current mode, which differs from a mode of 0 × 0.
LiveDisplay live(std::optional<std::string> name, std::optional<DisplayModeInfo> mode,
                 std::uint32_t vendor = 1) {
    LiveDisplay d;
    d.displayID = 7;
    d.name = std::move(name);
    d.vendorNumber = vendor;
    d.currentMode = mode;
    return d;
}

// Takes the size in pixels first and the size in points second. 3024 × 1964 pixels over 1512 × 982
// points is two pixels per point, which the picker treats as HiDPI.
DisplayModeInfo mode(std::int64_t pw, std::int64_t ph, std::int64_t w, std::int64_t h,
                     double hz) {
    return DisplayModeInfo{pw, ph, w, h, hz};
}

// Listens to the log for as long as the object lives, and takes the sink out again so that later
// tests in the same process don't write to it. Declare it before the Picker, since building the
// model can already log.
struct Capture {
    std::shared_ptr<CaptureSink> sink = std::make_shared<CaptureSink>();
    Capture() { Log::addSink(sink); }
    ~Capture() { Log::removeSink(sink); }
};

// The sources, the model and what the model handed over. The callback made in make() points at
// this object, so a Picker must stay where it is once make() has run. The model is declared last
// and so is destroyed first, while the list its callback writes to still exists.
struct Picker {
    std::shared_ptr<FakeCatalog> catalog = std::make_shared<FakeCatalog>();
    std::shared_ptr<FakeDisplays> displays = std::make_shared<FakeDisplays>();
    std::vector<VirtualDisplaySpec> picked;
    std::unique_ptr<TemplatePickerViewModel> model;

    TemplatePickerViewModel& make() {
        model = std::make_unique<TemplatePickerViewModel>(
            catalog, displays, [this](const VirtualDisplaySpec& s) { picked.push_back(s); });
        return *model;
    }
};

std::vector<CatalogFamily> families(const std::vector<TemplatePickerSection>& sections) {
    std::vector<CatalogFamily> out;
    for (const auto& s : sections) {
        out.push_back(s.family);
    }
    return out;
}

}  // namespace

TEST(TemplateFormat, Texts) {
    // Diagonals are rounded to one decimal and lose a trailing zero: 23.96 becomes 24.0 and reads
    // 24, while 23.94 reads 23.9.
    const std::pair<double, const char*> inches[] = {
        {27, "27\u201D"},   {21.5, "21.5\u201D"}, {23.96, "24\u201D"},
        {23.94, "23.9\u201D"}, {12.96, "13\u201D"}, {12.94, "12.9\u201D"},
    };
    for (const auto& [value, text] : inches) {
        EXPECT_EQ(TemplateFormat::inches(value), text) << value;
    }
    // Rates keep at most two decimals, so 47.952 reads 47.95 and 143.856 rounds up to 143.86.
    const std::pair<double, const char*> rates[] = {
        {60, "60 Hz"}, {59.94, "59.94 Hz"}, {47.952, "47.95 Hz"}, {143.856, "143.86 Hz"}};
    for (const auto& [value, text] : rates) {
        EXPECT_EQ(TemplateFormat::refreshRate(value), text) << value;
    }

    EXPECT_EQ(TemplateFormat::detail(entry("a", CatalogFamily::external, 2019)),
              "Acme \u00B7 2019 \u00B7 3840 \u00D7 2160");
    // Without a year, its separator goes as well, leaving no empty place between the dots.
    EXPECT_EQ(TemplateFormat::detail(entry("a", CatalogFamily::external)),
              "Acme \u00B7 3840 \u00D7 2160");
    EXPECT_EQ(TemplateFormat::detail(live("X", mode(3024, 1964, 1512, 982, 120))),
              "3024 \u00D7 1964 \u00B7 120 Hz \u00B7 HiDPI");
    // A rate of 0 is left out of the text, and as many points as pixels means no HiDPI.
    EXPECT_EQ(TemplateFormat::detail(live("X", mode(2560, 1440, 2560, 1440, 0))),
              "2560 \u00D7 1440");
    // A mode of 0 × 0 is still written as a size; the words are kept for a display that has no
    // mode at all.
    EXPECT_EQ(TemplateFormat::detail(live("X", mode(0, 0, 0, 0, 0))), "0 \u00D7 0");
    EXPECT_EQ(TemplateFormat::detail(live("X", std::nullopt)), "Mode unavailable");
    EXPECT_EQ(TemplatePickerStrings::familyTitle(CatalogFamily::common).key(), "Common formats");
    EXPECT_EQ(TemplatePickerStrings::familyTitle(CatalogFamily::external).key(),
              "External displays");

    // The two sections hold the same entries in a different order, and that alone must make them
    // unequal.
    TemplatePickerSection a{CatalogFamily::iPad, {entry("1", CatalogFamily::iPad),
                                                  entry("2", CatalogFamily::iPad)}};
    TemplatePickerSection b{CatalogFamily::iPad, {entry("2", CatalogFamily::iPad),
                                                  entry("1", CatalogFamily::iPad)}};
    EXPECT_NE(a, b);
}

TEST(TemplatePickerViewModel, SectionsFollowFamilyOrderAndTheSearch) {
    Picker p;
    p.catalog->all = {entry("com-1", CatalogFamily::common), entry("pad-1", CatalogFamily::iPad),
                      entry("ext-1", CatalogFamily::external),
                      entry("ext-2", CatalogFamily::external)};
    auto& model = p.make();
    // The catalogue lists common, iPad and external in that order, so the expected order can't
    // come from the list itself. Within a family the list's order stays, which is why "ext-2" is
    // second.
    EXPECT_EQ(families(model.sections()),
              (std::vector{CatalogFamily::external, CatalogFamily::iPad, CatalogFamily::common}));
    EXPECT_EQ(model.sections()[0].entries[1].id, "ext-2");
    EXPECT_FALSE(model.catalogUnavailable());
    EXPECT_FALSE(model.hasNoCatalogResults());

    int notified = 0;
    auto c = model.sections.observe([&](const auto&) { ++notified; });
    model.setSearchText("pad");
    EXPECT_EQ(families(model.sections()), (std::vector{CatalogFamily::iPad}));
    model.setSearchText("pad ");  // a new text searches again with the same query
    EXPECT_EQ(p.catalog->queries, (std::vector<std::string>{"pad", "pad"}));
    // The second search found the same sections, so observers heard of the first change alone.
    // Subscribing doesn't count as a change either.
    EXPECT_EQ(notified, 1);

    model.setSearchText("zzz");
    EXPECT_TRUE(model.hasNoCatalogResults());
    model.setSearchText("   ");  // only spaces: the whole catalogue
    EXPECT_EQ(model.sections().size(), 3u);
    model.clearSearch();
    EXPECT_EQ(model.searchText(), "");
}

TEST(TemplatePickerViewModel, UnreadableSourcesAreShownAndLogged) {
    Capture capture;
    Picker p;
    p.catalog->broken = true;
    p.displays->broken = true;
    auto& model = p.make();
    EXPECT_TRUE(model.sections().empty());
    EXPECT_TRUE(model.catalogUnavailable());
    EXPECT_FALSE(model.hasNoCatalogResults());
    EXPECT_TRUE(model.cloneUnavailable());
    EXPECT_TRUE(model.cloneCandidates().empty());
    // One line per source, the catalogue before the displays. The comparison covers the whole
    // list, so a repeated or additional line under "ui" would fail it.
    EXPECT_EQ(capture.sink->lines("ui"),
              (std::vector<CapturedLine>{
                  {"ui", LogLevel::error,
                   "Template picker: catalogue unavailable (bundledCatalogMissing)."},
                  {"ui", LogLevel::error, "Template picker: topology unreadable (enumerationFailed)."},
              }));
    model.setSearchText("x");
    // The fake's search() returns nothing without throwing, and this must not be taken for a
    // recovery: the catalogue stays unavailable while a search text is set.
    EXPECT_TRUE(model.catalogUnavailable());
    model.clearSearch();
    EXPECT_EQ(capture.sink->lines("ui").size(), 3u);  // a cleared search tries again
}

TEST(TemplatePickerViewModel, ClonesConnectedDisplays) {
    Picker p;
    p.displays->displays = {live("Studio", mode(3024, 1964, 1512, 982, 120)),
                            live("Ours", mode(1920, 1080, 1920, 1080, 60), 20054)};
    auto& model = p.make();
    EXPECT_EQ(model.cloneCandidates().size(), 2u);  // our own virtual displays too
    EXPECT_FALSE(model.cloneUnavailable());

    // The pixel size is taken from the mode's pixels, not its points, and HiDPI is told from the
    // ratio of the two. Rotation and density override stay at their neutral values.
    const auto hidpi = TemplatePickerViewModel::cloneSpec(model.cloneCandidates()[0]);
    ASSERT_TRUE(hidpi);
    EXPECT_EQ(hidpi->name, "Studio");
    EXPECT_EQ(hidpi->pixelWidth, 3024);
    EXPECT_EQ(hidpi->pixelHeight, 1964);
    EXPECT_EQ(hidpi->refreshRate, 120);
    EXPECT_TRUE(hidpi->hiDPI);
    EXPECT_EQ(hidpi->rotation, 0);
    EXPECT_FALSE(hidpi->targetPPIOverride);

    // A cloneName of nullopt means that no spec is expected, so the rate and HiDPI beside it go
    // unused. A blank or missing name becomes "Cloned Display" and a rate of 0 becomes 60, but a
    // missing mode, a 0 × 0 mode or a side of 40000 can't be cloned.
    const struct {
        std::optional<std::string> name;
        std::optional<DisplayModeInfo> mode;
        std::optional<std::string> cloneName;
        double rate;
        bool hiDPI;
    } cases[] = {
        {"  ", mode(1920, 1080, 1920, 1080, 0), "Cloned Display", 60, false},
        {std::nullopt, mode(1920, 1080, 1920, 1080, 59.94), "Cloned Display", 59.94, false},
        {"A", std::nullopt, std::nullopt, 0, false},
        {"A", mode(0, 0, 0, 0, 0), std::nullopt, 0, false},
        {"A", mode(40000, 1080, 40000, 1080, 60), std::nullopt, 0, false},
    };
    for (const auto& c : cases) {
        const auto spec = TemplatePickerViewModel::cloneSpec(live(c.name, c.mode));
        EXPECT_EQ(spec.has_value(), c.cloneName.has_value());
        if (spec) {
            EXPECT_EQ(spec->name, *c.cloneName);
            EXPECT_EQ(spec->refreshRate, c.rate);
            EXPECT_EQ(spec->hiDPI, c.hiDPI);
        }
    }
    model.pickClone(live("A", std::nullopt));
    EXPECT_TRUE(p.picked.empty());
}

TEST(TemplatePickerViewModel, PicksHandOneDescriptionEach) {
    Picker p;
    p.catalog->all = {entry("ext-1", CatalogFamily::external)};
    auto& model = p.make();
    // The untouched draft has no size yet, so there is nothing to hand over.
    model.pickCustom();
    EXPECT_TRUE(p.picked.empty());

    // This is a copy; the model sees the edits once setCustomDraft() passes them back.
    auto draft = model.customDraft();
    draft.pixelWidthText = "1920";
    draft.pixelHeightText = "1080";
    model.setCustomDraft(draft);
    model.pickCustom();
    ASSERT_EQ(p.picked.size(), 1u);
    // A draft without a name is named after its size.
    EXPECT_EQ(p.picked[0].name, "1920 \u00D7 1080");
    EXPECT_EQ(model.customDraft(), draft);  // not reset after a pick

    model.pick(p.catalog->all[0]);
    ASSERT_EQ(p.picked.size(), 2u);
    EXPECT_EQ(p.picked[1].catalogEntryID, "ext-1");
}

TEST(TemplatePickerViewModel, ARefusedPickHandsNothingOverAndSaysWhy) {
    Capture capture;
    Picker p;
    auto huge = entry("huge", CatalogFamily::external);
    huge.pixelWidth = 40000;
    auto still = entry("still", CatalogFamily::external);
    still.refreshRates = {0};
    const auto good = entry("good", CatalogFamily::external);
    // The catalogue stays empty here: pick() judges the entry it is given and doesn't look it up.
    auto& model = p.make();

    const std::pair<CatalogEntry, const char*> refused[] = {
        {huge,
         "\u201CPanel huge\u201D can't be added: a virtual display is 1 to 32768 pixels a side."},
        {still, "\u201CPanel still\u201D can't be added: its refresh rate must be above 0 Hz."},
    };
    for (const auto& [e, reason] : refused) {
        EXPECT_FALSE(model.pick(e));
        ASSERT_TRUE(model.pickRefusal());
        EXPECT_EQ(model.pickRefusal()->resolved(), reason);
    }
    EXPECT_TRUE(p.picked.empty());
    // One line for each refused entry and nothing from building the model, as both sources work.
    EXPECT_EQ(capture.sink->lines("ui").size(), 2u);

    EXPECT_TRUE(model.pick(good));
    // A successful pick also takes the earlier refusal away, so that its text doesn't stay beside
    // a display that was added.
    EXPECT_FALSE(model.pickRefusal());
    EXPECT_EQ(p.picked.size(), 1u);
    // Nothing to hand over is no refusal: the form and the row say why.
    EXPECT_FALSE(model.pickCustom());
    EXPECT_FALSE(model.pickClone(live("A", std::nullopt)));
    EXPECT_FALSE(model.pickRefusal());
}

// Whatever road a description takes, the engine must be able to create it.
TEST(TemplatePickerViewModel, EveryPickedDescriptionCanBeCreated) {
    // The catalogue refuses such an entry from the user's overlay, but the
    // picker makes no assumption about where its entries come from.
    auto sources = norvane::Catalog::CatalogSources::defaults();
    // Without the overlay, entries a user has added on this machine can't change the result.
    sources.overlayURL.reset();
    auto catalog = std::make_shared<norvane::Catalog::DisplayCatalog>(sources);

    Picker p;
    p.displays->displays = {live("Odd", mode(2561, 1441, 1280, 720, 60))};
    // Built by hand rather than with make(), which would connect the fake catalogue. The Picker
    // still supplies the displays and collects the specs.
    TemplatePickerViewModel model(catalog, p.displays,
                                  [&](const VirtualDisplaySpec& s) { p.picked.push_back(s); });

    auto fastEntry = entry("fast", CatalogFamily::external);
    fastEntry.pixelWidth = 2561;
    fastEntry.pixelHeight = 1441;
    fastEntry.refreshRates = {540};
    fastEntry.hiDPI = true;
    model.pick(fastEntry);
    model.pickClone(model.cloneCandidates()[0]);

    auto hidpi = model.customDraft();
    hidpi.pixelWidthText = "2561";
    hidpi.pixelHeightText = "1440";
    hidpi.hiDPI = true;
    model.setCustomDraft(hidpi);
    model.pickCustom();

    // About 18798 pixels along a diagonal of 16 inches is roughly 1175 pixels per inch, a density
    // far above that of ordinary panels, which the engine must accept all the same.
    auto dense = CustomTemplateDraft{};
    dense.pixelWidthText = "16384";
    dense.pixelHeightText = "9216";
    dense.diagonalInches = 16;
    model.setCustomDraft(dense);
    model.pickCustom();

    // The draft's limit is 480 Hz. A typed rate above it is refused, whereas the catalogue entry's
    // 540 Hz is lowered.
    auto fast = CustomTemplateDraft{};
    fast.pixelWidthText = "1920";
    fast.pixelHeightText = "1080";
    fast.refreshRateText = "500";
    model.setCustomDraft(fast);
    model.pickCustom();  // refused by the draft itself

    // Five picks give four specs, in the order entry, clone, odd HiDPI draft, dense draft. The
    // assertion also guards the indexing below.
    ASSERT_EQ(p.picked.size(), 4u);
    for (const auto& spec : p.picked) {
        EXPECT_NO_THROW(norvane::VirtualDisplayKit::VirtualDisplayGeometry::validate(spec))
            << spec.name;
    }
    // The rate of 540 was brought down to 480, and the odd HiDPI sides went up to the next even
    // number: 2561 to 2562 for the entry, 1441 to 1442 for the clone.
    EXPECT_EQ(p.picked[0].refreshRate, 480);
    EXPECT_EQ(p.picked[0].pixelWidth, 2562);
    EXPECT_EQ(p.picked[1].pixelHeight, 1442);
}
