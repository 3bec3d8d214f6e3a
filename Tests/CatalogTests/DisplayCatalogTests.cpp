/*
 * Exercises the display catalogue from file to result: the built-in JSON is loaded, a user overlay
 * is merged over it, and the entries are sorted by family, searched or turned into a display spec.
 * The fixture writes both files into a temporary folder and captures the log, where overlay
 * trouble is reported instead of being thrown. A broken overlay leaves the built-in entries
 * usable, whereas a broken built-in file makes entries() throw. Files are read when a
 * DisplayCatalog is constructed, so an overlay must be written before that or picked up through
 * reloaded(). The last tests check the shipped catalogue itself.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "Catalog/DisplayCatalog.hpp"
#include "CoreTypes/Logging/CaptureSink.hpp"
#include "CoreTypesTests/OddFiles.hpp"
#include "CoreTypesTests/TempFolder.hpp"
#include "TestSupport/Paths.hpp"

using namespace norvane::Catalog;
using namespace norvane::CoreTypes;
using norvane::testing::ScopedEnv;
using norvane::testing::TempFolder;

namespace {

const std::filesystem::path kShipped =
    norvane::testing::resourcesDir() / "Norvane_Catalog.bundle" / "DisplayCatalog.json";

// Pastes its arguments into the JSON unescaped, so they must not contain quotes or backslashes.
// The optional year, diagonal and density are left out; tests that need them write the JSON
// themselves.
std::string row(const std::string& id, const std::string& family, const std::string& name = "Name",
                int width = 1920, int height = 1080) {
    return R"({"id":")" + id + R"(","vendor":"V","family":")" + family + R"(","name":")" + name +
           R"(","pixelWidth":)" + std::to_string(width) + R"(,"pixelHeight":)" +
           std::to_string(height) + R"(,"refreshRates":[60],"hiDPI":false,"verified":false})";
}

// Puts a comma before each row but the first, so an empty list gives a valid "[]".
std::string array(const std::vector<std::string>& rows) {
    std::string out = "[";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        out += (i == 0 ? "" : ",") + rows[i];
    }
    return out + "]";
}

// Reduces entries to their ids, so that one comparison checks both membership and order.
std::vector<std::string> entryIDs(const std::vector<CatalogEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) {
        out.push_back(e.id);
    }
    return out;
}

// GoogleTest builds a new fixture for each test, so files and log lines from one test do not reach
// the next.
class DisplayCatalogTest : public ::testing::Test {
protected:
    std::filesystem::path write(const std::string& name, const std::string& text) {
        const auto path = temp_.path() / name;
        // The temporary stream is closed at the end of this statement, so the whole text is in the
        // file before the path is returned. An existing file of that name is replaced.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    /// Built-in: two external entries around a common one, then an iPad.
    CatalogSources sources() {
        // The built-in file is written here, but the overlay is only named; a test that wants one
        // writes DisplayCatalog.user.json itself.
        return CatalogSources{
            .bundledURL = write("DisplayCatalog.json",
                                array({row("ext-1", "external"), row("com-1", "common"),
                                       row("ext-2", "external"), row("pad-1", "ipad")})),
            .overlayURL = temp_.path() / "DisplayCatalog.user.json",
        };
    }

    TempFolder temp_;
    // Captures for the whole test, so a test that loads several catalogues in a loop clears it
    // before each case.
    ScopedLogCapture log_;
};

TEST_F(DisplayCatalogTest, WithoutAnOverlayListsTheBuiltInEntriesByFamily) {
    const DisplayCatalog catalog(sources());
    // The file order is ext-1, com-1, ext-2, pad-1. Sorting moves the common entry behind the iPad
    // and keeps file order within a family.
    EXPECT_EQ(entryIDs(catalog.entries()),
              (std::vector<std::string>{"ext-1", "ext-2", "pad-1", "com-1"}));
    // Having no overlay is the normal case and must not leave a log line.
    EXPECT_TRUE(log_->lines("catalog").empty());
}

TEST_F(DisplayCatalogTest, TheOverlayReplacesEntriesByIdAndAddsNewOnes) {
    const auto s = sources();
    write("DisplayCatalog.user.json",
          array({row("ext-1", "common", "Moved"), row("new", "external", "First"),
                 row("com-2", "common"), row("new", "external", "Second")}));
    const DisplayCatalog catalog(s);
    const auto entries = catalog.entries();
    // ext-1 joins the common family at its built-in place, before com-1; the
    // repeated new id keeps its first place with the second one's data.
    EXPECT_EQ(entryIDs(entries),
              (std::vector<std::string>{"ext-2", "new", "pad-1", "ext-1", "com-1", "com-2"}));
    EXPECT_EQ(entries[1].name, "Second");
    EXPECT_EQ(entries[3].name, "Moved");
    // The count is of overlay rows, not of distinct ids: the repeated id counts twice, which makes
    // 4 for one replaced and two added entries.
    EXPECT_EQ(log_->lines("catalog"),
              (std::vector<CapturedLine>{{"catalog", LogLevel::info,
                                          "Merged 4 entries from the user catalogue overlay."}}));
}

TEST_F(DisplayCatalogTest, AnEmptyOverlayIsReadAndChangesNothing) {
    const auto s = sources();
    write("DisplayCatalog.user.json", "[]");
    const DisplayCatalog catalog(s);
    EXPECT_EQ(entryIDs(catalog.entries()),
              (std::vector<std::string>{"ext-1", "ext-2", "pad-1", "com-1"}));
    // The line with a count of 0 tells an overlay that was read but empty from one that is absent.
    EXPECT_TRUE(log_->contains("catalog", LogLevel::info,
                               "Merged 0 entries from the user catalogue overlay."));
}

TEST_F(DisplayCatalogTest, AnUnusableOverlayIsIgnoredWhole) {
    struct Case {
        std::string what;
        std::string text;
        std::optional<norvane::testing::OddFile> odd = std::nullopt;
    };
    // The first case puts a good row before the faulty one; its id must not turn up in the result,
    // which shows that nothing of a bad overlay is kept.
    const Case cases[] = {
        {"entry without pixelHeight",
         array({row("new", "common"),
                R"({"id":"x","vendor":"V","family":"common","name":"N","pixelWidth":1,)"
                R"("refreshRates":[],"hiDPI":false,"verified":false})"})},
        {"object instead of array", R"({"a":)" + row("new", "common") + "}"},
        {"not JSON", "[{"},
        {"unknown family", array({row("new", "iMac")})},
        {"number past the 64-bit range",
         R"([{"id":"x","vendor":"V","family":"common","name":"N","pixelWidth":1,)"
         R"("pixelHeight":99999999999999999999,"refreshRates":[],"hiDPI":false,"verified":false}])"},
    };
    std::vector<Case> all(std::begin(cases), std::end(cases));
    // The read cap is passed in so that the oversized file is made to exceed what the loader
    // accepts.
    for (const auto& odd : norvane::testing::oddFiles(CatalogLoader::kReadCap)) {
        all.push_back({odd.name(), "", odd});
    }
    for (const auto& c : all) {
        log_->clear();
        const auto s = sources();
        // The case before may have left something at this path that is not a regular file, which
        // writing text would not replace.
        std::filesystem::remove_all(*s.overlayURL);
        if (c.odd) {
            c.odd->make(*s.overlayURL);
        } else {
            write("DisplayCatalog.user.json", c.text);
        }
        const DisplayCatalog catalog(s);
        EXPECT_EQ(entryIDs(catalog.entries()),
                  (std::vector<std::string>{"ext-1", "ext-2", "pad-1", "com-1"}))
            << c.what;
        const auto lines = log_->lines("catalog");
        // Exactly one line is allowed, so an ignored overlay must not be followed by the line that
        // reports a merge.
        ASSERT_EQ(lines.size(), 1U) << c.what;
        EXPECT_EQ(lines[0].level, LogLevel::error) << c.what;
        const std::string prefix =
            "Ignoring the user catalogue overlay at " + s.overlayURL->string() + ": ";
        EXPECT_TRUE(lines[0].message.starts_with(prefix)) << lines[0].message;
        EXPECT_TRUE(lines[0].message.ends_with(". Using bundled entries only."))
            << lines[0].message;
        if (c.odd) {
            // 16777216 is 16 × 1024 × 1024. It is written out here, not taken from
            // CatalogLoader::kReadCap, so the two must be kept in step.
            const std::string reason =
                c.odd->kind == norvane::testing::OddFile::Kind::tooLarge
                    ? ": DisplayCatalog.user.json is larger than 16777216 bytes."
                    : ": DisplayCatalog.user.json is not a regular file.";
            EXPECT_NE(lines[0].message.find(reason), std::string::npos) << lines[0].message;
        }
    }
}

TEST_F(DisplayCatalogTest, ExtremeBuiltInNumbersLoadAndSearchSafely) {
    auto s = sources();
    // Built-in entries do not pass the range checks that overlay entries do, so these values reach
    // the index, the search and the spec. The last entry is written out because row() takes int
    // sizes and has no optional numbers.
    s.bundledURL = write(
        "DisplayCatalog.json",
        R"([)" + row("ext-1", "external") + "," + row("ext-2", "external") + "," +
            row("pad-1", "ipad") + "," + row("com-1", "common") +
            R"(,{"id":"vast","vendor":"V","family":"common","name":"Vast","year":-9223372036854775808,)"
            R"("diagonalInches":1e308,"pixelWidth":9223372036854775807,)"
            R"("pixelHeight":-9223372036854775808,"nativePPI":-1e308,"refreshRates":[1e308,-1e308],)"
            R"("hiDPI":true,"verified":true}])");
    const DisplayCatalog catalog(s);
    ASSERT_EQ(catalog.entries().size(), 5U);
    for (const char* query : {"vast", "-9223372036854775808", "9223372036854775807", "1:1", "x",
                              "4k", "1e308", "2024 27"}) {
        // The queries aim at the extreme values themselves and at the ratio and size-name matching
        // that has to calculate with them.
        EXPECT_NO_THROW((void)catalog.search(query)) << query;
    }
    EXPECT_EQ(entryIDs(catalog.search("-9223372036854775808")), std::vector<std::string>{"vast"});
    // The vast entry is last because the common family sorts last and it comes after com-1 there.
    // Its spec takes the higher of 1e308 and -1e308.
    const auto spec = catalog.spec(catalog.entries().back(), std::nullopt);
    EXPECT_EQ(spec.refreshRate, 1e308);
}

// The user writes the overlay by hand: numbers no display can have are
// refused entry by entry, with a line naming each, and the rest is kept.
TEST_F(DisplayCatalogTest, OverlayEntriesWithNumbersOutOfRangeAreLeftOut) {
    const auto entry = [](const std::string& id, const std::string& numbers) {
        return R"({"id":")" + id + R"(","vendor":"V","family":"common","name":"N",)" + numbers +
               R"(,"hiDPI":true,"verified":false})";
    };
    // Each row breaks a single limit, so the logged reason is unambiguous. One bad rate is enough
    // to refuse an entry, as with 540 beside a valid 60. Rates and diagonals are logged with a
    // decimal, widths and heights as whole numbers.
    const struct {
        std::string id;
        std::string numbers;
        std::string reason;
    } refused[] = {
        {"vast", R"("pixelWidth":9223372036854775807,"pixelHeight":1080,"refreshRates":[60])",
         "pixelWidth 9223372036854775807 is not between 1 and 32768"},
        {"wide", R"("pixelWidth":32769,"pixelHeight":1080,"refreshRates":[60])",
         "pixelWidth 32769 is not between 1 and 32768"},
        {"flat", R"("pixelWidth":1920,"pixelHeight":0,"refreshRates":[60])",
         "pixelHeight 0 is not between 1 and 32768"},
        {"fast", R"("pixelWidth":1920,"pixelHeight":1080,"refreshRates":[60,540])",
         "refresh rate 540.0 is not above 0 and at most 480.0"},
        {"still", R"("pixelWidth":1920,"pixelHeight":1080,"refreshRates":[0])",
         "refresh rate 0.0 is not above 0 and at most 480.0"},
        {"dot", R"("pixelWidth":1920,"pixelHeight":1080,"refreshRates":[60],"diagonalInches":0)",
         "diagonalInches 0.0 is not above 0"},
    };
    // The edge entry sits on the limits that are still allowed: 32768 wide, 1 high and a rate of
    // exactly 480.
    std::vector<std::string> rows{
        row("ext-1", "external", "Replaced"),
        entry("edge", R"("pixelWidth":32768,"pixelHeight":1,"refreshRates":[0.5,480],)"
                      R"("diagonalInches":0.1)"),
    };
    for (const auto& r : refused) {
        rows.push_back(entry(r.id, r.numbers));
    }
    // A refused replacement leaves the built-in entry in place.
    rows.push_back(entry("ext-2", R"("pixelWidth":-1,"pixelHeight":1080,"refreshRates":[60])"));
    const auto s = sources();
    write("DisplayCatalog.user.json", array(rows));

    const DisplayCatalog catalog(s);
    const auto entries = catalog.entries();
    EXPECT_EQ(entryIDs(entries),
              (std::vector<std::string>{"ext-1", "ext-2", "pad-1", "com-1", "edge"}));
    EXPECT_EQ(entries[0].name, "Replaced");
    // This is the width of the built-in row; the refused replacement asked for -1.
    EXPECT_EQ(entries[1].pixelWidth, 1920);

    std::vector<CapturedLine> expected;
    const std::string at = " of the user catalogue overlay at " + s.overlayURL->string() + ": ";
    // Refusals are logged in the order of the overlay's rows, so the expected lines are built in
    // the order in which the rows were added, with ext-2 last.
    for (const auto& r : refused) {
        expected.push_back(
            {"catalog", LogLevel::error, "Ignoring the entry " + r.id + at + r.reason + "."});
    }
    expected.push_back(
        {"catalog", LogLevel::error,
         "Ignoring the entry ext-2" + at + "pixelWidth -1 is not between 1 and 32768."});
    // Only accepted rows are counted: the replaced ext-1 and the new edge entry.
    expected.push_back(
        {"catalog", LogLevel::info, "Merged 2 entries from the user catalogue overlay."});
    EXPECT_EQ(log_->lines("catalog"), expected);
}

TEST_F(DisplayCatalogTest, AMissingBuiltInCatalogFailsEveryCallAndSkipsTheOverlay) {
    struct Case {
        const char* what;
        std::optional<std::filesystem::path> url;
    };
    // A folder in place of the file is reported as a missing catalogue, just like an absent path
    // or no path.
    const Case cases[] = {
        {"no resource", std::nullopt},
        {"no file", temp_.path() / "absent.json"},
        {"a folder", temp_.path()},
    };
    for (const auto& c : cases) {
        log_->clear();
        // An overlay that would log a line if it were read.
        write("DisplayCatalog.user.json", "not JSON");
        const DisplayCatalog catalog(CatalogSources{
            .bundledURL = c.url, .overlayURL = temp_.path() / "DisplayCatalog.user.json"});
        // The second call shows that the load error is kept and thrown again, not only on first
        // use.
        for (int call = 0; call < 2; ++call) {
            try {
                (void)catalog.entries();
                ADD_FAILURE() << c.what << ": no error";
            } catch (const CatalogError& e) {
                EXPECT_EQ(e, CatalogError::bundledCatalogMissing()) << c.what;
            }
        }
        // search() does not throw on a failed load; it returns nothing, even for the empty query
        // that otherwise lists everything.
        EXPECT_TRUE(catalog.search("4k").empty());
        EXPECT_TRUE(catalog.search("").empty());
        // Loading logs its fault once, however often entries() is called, while each of the two
        // searches adds a line. No line mentions the overlay, so it was not read.
        EXPECT_EQ(log_->lines("catalog"),
                  (std::vector<CapturedLine>{
                      {"catalog", LogLevel::fault,
                       "Bundled display catalogue is missing from the module bundle."},
                      {"catalog", LogLevel::error,
                       "Catalogue search returned nothing: the catalogue failed to load."},
                      {"catalog", LogLevel::error,
                       "Catalogue search returned nothing: the catalogue failed to load."}}))
            << c.what;
    }
}

TEST_F(DisplayCatalogTest, AnUnparsableBuiltInCatalogReportsWhy) {
    // The family "tv" is unknown, so the JSON is well formed but cannot be turned into entries.
    const DisplayCatalog catalog(
        CatalogSources{.bundledURL = write("DisplayCatalog.json", array({row("a", "tv")}))});
    try {
        (void)catalog.entries();
        FAIL() << "no error";
    } catch (const CatalogError& e) {
        const auto* invalid = e.as<CatalogError::InvalidJSON>();
        ASSERT_NE(invalid, nullptr) << e.description();
        // Only the name of the offending field is required in the reason; the rest of the wording
        // is left open. The log must then repeat the same reason in full.
        EXPECT_NE(invalid->reason.find("family"), std::string::npos) << invalid->reason;
        EXPECT_TRUE(log_->contains("catalog", LogLevel::fault,
                                   "Bundled display catalogue is unparsable: " + invalid->reason));
    }
}

TEST_F(DisplayCatalogTest, ReloadingReadsTheFilesAgain) {
    const auto s = sources();
    const DisplayCatalog before(s);
    write("DisplayCatalog.user.json", array({row("new", "macbook")}));
    // The overlay was written after this catalogue was built, so it still has its four built-in
    // entries.
    EXPECT_EQ(before.entries().size(), 4U);
    const auto after = before.reloaded();
    // reloaded() returns a new catalogue from the same sources. The macbook family sorts between
    // external and ipad.
    EXPECT_EQ(entryIDs(after.entries()),
              (std::vector<std::string>{"ext-1", "ext-2", "new", "pad-1", "com-1"}));
    EXPECT_EQ(after.sources(), s);
}

TEST_F(DisplayCatalogTest, SearchRanksTheLoadedEntries) {
    const auto s = sources();
    write("DisplayCatalog.user.json", array({row("wide", "common", "Wide", 3440, 1440)}));
    const DisplayCatalog catalog(s);
    // White space around the query is ignored, and 3440 by 1440 answers to "uwqhd" although the
    // entry's name does not contain it.
    EXPECT_EQ(entryIDs(catalog.search(" uwqhd ")), std::vector<std::string>{"wide"});
    // A blank query lists the whole merged catalogue, four built-in entries and one from the
    // overlay.
    EXPECT_EQ(catalog.search("  ").size(), 5U);
}

TEST(DisplayCatalogSpec, MakesADisplayFromAnEntry) {
    CatalogEntry entry;
    entry.id = "lg-ultrafine-5k";
    entry.name = "UltraFine 5K";
    entry.pixelWidth = 5120;
    entry.pixelHeight = 2880;
    entry.nativePPI = 218;
    entry.hiDPI = true;
    // spec() works from the entry it is given, so a catalogue without any source is enough here.
    const DisplayCatalog catalog(CatalogSources{});
    struct Case {
        std::vector<double> rates;
        double expected;
    };
    // The highest rate wins wherever it stands in the list, and an entry without rates gets 60.
    for (const Case& c :
         {Case{{}, 60.0}, Case{{60, 120, 144}, 144.0}, Case{{120.0, 60.0}, 120.0}}) {
        entry.refreshRates = c.rates;
        EXPECT_EQ(catalog.spec(entry, std::nullopt).refreshRate, c.expected);
    }
    const auto a = catalog.spec(entry, std::nullopt);
    EXPECT_EQ(a.name, "UltraFine 5K");
    EXPECT_EQ(a.catalogEntryID, "lg-ultrafine-5k");
    EXPECT_EQ(a.pixelWidth, 5120);
    EXPECT_EQ(a.pixelHeight, 2880);
    EXPECT_TRUE(a.hiDPI);
    EXPECT_EQ(a.rotation, 0);
    EXPECT_EQ(a.dynamicRange, DynamicRange::standard);
    EXPECT_EQ(a.targetPPIOverride, std::nullopt);
    // An empty name is kept as given; only a missing one falls back to the entry's name.
    const auto b = catalog.spec(entry, std::string());
    EXPECT_EQ(b.name, "");
    // Each call makes a new id, so two displays made from the same entry stay distinct.
    EXPECT_NE(a.id, b.id);
    EXPECT_EQ(catalog.spec(entry, std::string("Left")).name, "Left");
}

TEST(DisplayCatalogSources, FindTheShippedCatalogueBesideTheProgram) {
    TempFolder home;
    // HOME must be redirected before defaults() is called, since the overlay path is built from
    // it. This also keeps an overlay in the real home folder out of the comparison below.
    ScopedEnv env("HOME", home.path().string());
    const auto sources = CatalogSources::defaults();
    ASSERT_TRUE(sources.bundledURL.has_value());
    EXPECT_EQ(sources.bundledURL->filename(), "DisplayCatalog.json");
    EXPECT_EQ(sources.bundledURL->parent_path().filename(), "Norvane_Catalog.bundle");
    EXPECT_EQ(sources.overlayURL,
              home.path() / "Library/Application Support/Norvane" / "DisplayCatalog.user.json");
    EXPECT_EQ(sources.overlayURL, CatalogSources::defaultOverlayURL());
    // The temporary home has no overlay, so the default sources must give exactly the shipped
    // entries.
    EXPECT_EQ(DisplayCatalog(sources).entries(),
              DisplayCatalog(CatalogSources{.bundledURL = kShipped}).entries());
}

TEST(ShippedCatalogue, EveryEntryMakesAUsableVirtualDisplay) {
    const DisplayCatalog catalog(CatalogSources{.bundledURL = kShipped});
    const auto entries = catalog.entries();
    std::set<std::string> seenIDs;
    std::set<CatalogFamily> families;
    for (const auto& e : entries) {
        // Adds the entry's id to failures in this round of the loop, as the checks below do not
        // name it.
        SCOPED_TRACE(e.id);
        EXPECT_TRUE(seenIDs.insert(e.id).second) << "repeated id";
        families.insert(e.family);
        EXPECT_FALSE(e.name.empty());
        EXPECT_FALSE(e.vendor.empty());
        // The limits a virtual display is created within.
        EXPECT_GE(e.pixelWidth, 1);
        EXPECT_GE(e.pixelHeight, 1);
        EXPECT_LE(e.pixelWidth, 32768);
        EXPECT_LE(e.pixelHeight, 32768);
        // HiDPI uses two pixels per point in each direction, so an odd size would give half a
        // point; 5120 by 2880 gives 2560 by 1440.
        if (e.hiDPI) {
            EXPECT_EQ(e.pixelWidth % 2, 0);
            EXPECT_EQ(e.pixelHeight % 2, 0);
        }
        EXPECT_FALSE(e.refreshRates.empty());
        for (double rate : e.refreshRates) {
            EXPECT_GT(rate, 0);
            EXPECT_LE(rate, 480);
        }
        // Size, pixels and density must agree: a typo in any of them shows.
        if (e.diagonalInches && e.nativePPI) {
            // The diagonal in pixels over the diagonal in inches: 5120 by 2880 is about 5874
            // pixels, which at 27 inches gives 217.6. Against a stated 218 that is 0.998, inside
            // the 1.5 % allowed for rounded figures.
            const double density = std::hypot(e.pixelWidth, e.pixelHeight) / *e.diagonalInches;
            EXPECT_NEAR(density / *e.nativePPI, 1.0, 0.015) << density;
        }
        if (e.year) {
            EXPECT_GE(*e.year, 2000);
            // A fixed upper bound that has to be raised before an entry with a later year is
            // added.
            EXPECT_LE(*e.year, 2026);
        }
    }
    // Counts distinct families, so the test fails when a family loses its last entry or another
    // one is added.
    EXPECT_EQ(families.size(), 5U);
}

}  // namespace
