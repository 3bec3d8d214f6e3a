/*
 * Checks how the bytes of a Dock preference list turn into a DockConfig: which values are clamped,
 * which fall back to a default, which tiles are dropped and in what order the rest stand. cases()
 * pairs the members of a property list with the expected configuration, and the table test parses
 * each pair once as XML and once after conversion to the binary encoding. files() answers the
 * questions about directories and bookmarks, so the table does not depend on the disk. Further
 * tests cover number locales, unusable input, a sample file and the identity of DockItem.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "CoreTypesTests/TempFolder.hpp"
#include "ExtraDocks/Preferences/DockConfigParser.hpp"
#include "TestSupport/ExtraDocksTestSupport.hpp"
#include "TestSupport/Locales.hpp"
#include "TestSupport/Paths.hpp"

namespace norvane::ExtraDocks {
namespace {

using testing::binaryPlist;
using testing::FakeFiles;
using testing::list;
using testing::tile;
using testing::xmlPlist;

// value() throws when the text does not parse, so a mistyped expectation stops the test instead of
// comparing against an empty URL.
FileURL url(const char* text) {
    return FileURL::parse(text).value();
}

// The defaults equal DockConfig::empty(), which WholeFailuresGiveTheEmptyConfiguration asserts. A
// case therefore spells out only what its input changes, and config({}) means that the input was
// ignored.
DockConfig config(std::vector<DockItem> items, double tileSize = 48, bool showRecents = true,
                  DockOrientation orientation = DockOrientation::bottom) {
    return DockConfig{std::move(items), tileSize, showRecents, orientation};
}

const std::string kMail = "file:///Applications/Mail.app/";
const std::string kNotes = "file:///Applications/Notes.app/";

// The value is a whole plist element, not a bare number, so that cases can also pass the wrong
// type, such as a string or a boolean.
std::string displayAs(const std::string& value) {
    return "<key>displayas</key>" + value;
}

// The members are only the inside of the root dictionary; xmlPlist() puts the document around
// them. The name is printed on failure, together with the encoding that failed.
struct Case {
    const char* name;
    std::string members;
    DockConfig expected;
};

// Every case is parsed from XML and from the same list in the binary encoding.
std::vector<Case> cases() {
    const auto mail = DockItem::app(url(kMail.c_str()));
    const auto notes = DockItem::app(url(kNotes.c_str()));
    // Sizes are clamped to 16...128 and a value that is no number gives 48; true counts as 1 and
    // so ends at 16. In the folder case, /nowhere/ is a folder by its tile type although files()
    // does not list it, Downloads is one because files() lists it in spite of its type, and a.pdf
    // has neither and stays a file. A displayas of 0 or false gives a stack, while 1, 2, a text or
    // no value gives a folder.
    return {
        {"no keys", "", DockConfig::empty()},
        {"tilesize 10 rises to 16", "<key>tilesize</key><integer>10</integer>", config({}, 16)},
        {"tilesize 16 stays", "<key>tilesize</key><integer>16</integer>", config({}, 16)},
        {"tilesize 16.5 stays", "<key>tilesize</key><real>16.5</real>", config({}, 16.5)},
        {"tilesize 200 falls to 128", "<key>tilesize</key><integer>200</integer>", config({}, 128)},
        {"tilesize -3 rises to 16", "<key>tilesize</key><integer>-3</integer>", config({}, 16)},
        {"tilesize as text is no size", "<key>tilesize</key><string>64</string>", config({}, 48)},
        {"tilesize nan is no size", "<key>tilesize</key><real>nan</real>", config({}, 48)},
        {"tilesize infinity clamps", "<key>tilesize</key><real>inf</real>", config({}, 128)},
        {"tilesize true counts as 1", "<key>tilesize</key><true/>", config({}, 16)},
        {"orientation left", "<key>orientation</key><string>left</string>",
         config({}, 48, true, DockOrientation::left)},
        {"orientation right", "<key>orientation</key><string>right</string>",
         config({}, 48, true, DockOrientation::right)},
        {"orientation is case-sensitive", "<key>orientation</key><string>Left</string>",
         config({})},
        {"orientation as a number", "<key>orientation</key><integer>1</integer>", config({})},
        {"recents hidden: the list is not read",
         "<key>show-recents</key><false/>" + list("recent-apps", {tile(kMail)}),
         config({}, 48, false)},
        {"recents absent: the list is read", list("recent-apps", {tile(kMail)}), config({mail})},
        {"recents as text: the list is read",
         "<key>show-recents</key><string>NO</string>" + list("recent-apps", {tile(kMail)}),
         config({mail})},
        {"application lists want an app extension",
         list("persistent-apps",
              {tile("file:///Applications/Calc.APP"), tile("file:///Users/me/notes.txt"),
               tile("file:///usr/bin/tool")}),
         config({DockItem::app(url("file:///Applications/Calc.APP"))})},
        {"one stray element spoils the whole list",
         list("persistent-apps", {tile(kMail), "<string>x</string>"}) +
             list("recent-apps", {tile(kNotes)}),
         config({notes})},
        {"the same app twice stands twice",
         list("persistent-apps", {tile(kMail)}) + list("recent-apps", {tile(kMail)}),
         config({mail, mail})},
        {"order: persistent, recent, others",
         list("persistent-others", {tile("file:///Users/me/a.pdf")}) +
             list("recent-apps", {tile(kNotes)}) + list("persistent-apps", {tile(kMail)}),
         config({mail, notes, DockItem::file(url("file:///Users/me/a.pdf"))})},
        {"folders and their display mode",
         list("persistent-others",
              {tile("file:///nowhere/", "directory-tile"),
               tile("file:///Users/me/Downloads/", "file-tile", displayAs("<integer>0</integer>")),
               tile("file:///a/", "directory-tile", displayAs("<integer>1</integer>")),
               tile("file:///b/", "directory-tile", displayAs("<integer>2</integer>")),
               tile("file:///c/", "directory-tile", displayAs("<string>0</string>")),
               tile("file:///d/", "directory-tile", displayAs("<false/>")),
               tile("file:///Users/me/a.pdf", "directory", displayAs("<integer>0</integer>"))}),
         config({DockItem::folder(url("file:///nowhere/"), DockFolderDisplayAs::folder),
                 DockItem::folder(url("file:///Users/me/Downloads/"), DockFolderDisplayAs::stack),
                 DockItem::folder(url("file:///a/"), DockFolderDisplayAs::folder),
                 DockItem::folder(url("file:///b/"), DockFolderDisplayAs::folder),
                 DockItem::folder(url("file:///c/"), DockFolderDisplayAs::folder),
                 DockItem::folder(url("file:///d/"), DockFolderDisplayAs::stack),
                 DockItem::file(url("file:///Users/me/a.pdf"))})},
        {"an app among the others is a folder",
         list("persistent-others", {tile("file:///Applications/Mail.app/")}),
         config({DockItem::folder(url(kMail.c_str()), DockFolderDisplayAs::folder)})},
        {"dot segments are resolved",
         list("persistent-apps", {tile("file:///Applications/Utilities/../Mail.app/")}),
         config({mail})},
        {"an unparsable URL drops the tile",
         list("persistent-apps", {tile("file:///Applications/Bad App.app/"), tile(kNotes)}),
         config({notes})},
        {"bookmarks resolve or drop the tile",
         list("persistent-apps",
              {"<dict><key>tile-data</key><dict><key>file-data</key><data>Ym9vaw==</data>"
               "</dict></dict>",
               "<dict><key>tile-data</key><dict><key>file-data</key><data>bm9wZQ==</data>"
               "</dict></dict>"}),
         config({mail})},
        {"tiles without data or URL are skipped",
         list("persistent-apps",
              {"<dict/>", "<dict><key>tile-data</key><string>x</string></dict>",
               "<dict><key>tile-data</key><dict><key>file-data</key><dict>"
               "<key>_CFURLString</key><integer>1</integer></dict></dict></dict>",
               tile(kMail)}),
         config({mail})},
    };
}

FakeFiles files() {
    FakeFiles f;
    // Downloads proves that a directory wins over the type "file-tile". Mail.app is listed because
    // a bundle is a directory on disk, and among the persistent-others it has to come out as a
    // folder, not as an app.
    f.directories = {"/Users/me/Downloads", "/Applications/Mail.app"};
    // The bookmark case holds two file-data entries and expects a single Mail tile: one entry
    // resolves through this key, the other finds no match and is dropped.
    f.bookmarks.emplace("book", url(kMail.c_str()));
    return f;
}

TEST(DockConfigParser, TableInBothEncodings) {
    const FakeFiles fake = files();
    // The EXPECT checks let the loop go on to the next case, but a failed ASSERT leaves the whole
    // test, since without a binary list the second half of the table proves nothing.
    for (const auto& c : cases()) {
        const std::string xml = xmlPlist(c.members);
        EXPECT_EQ(DockConfigParser::parse(xml, fake), c.expected) << "XML: " << c.name;
        const std::string binary = binaryPlist(xml);
        // Empty bytes parse to the empty configuration, so a failed conversion would otherwise
        // pass unnoticed in each case that expects the defaults.
        ASSERT_FALSE(binary.empty()) << c.name;
        // Confirms that the encoding really changed; if the XML came back as it was, the second
        // parse would only repeat the first.
        ASSERT_EQ(binary.substr(0, 6), "bplist") << c.name;
        EXPECT_EQ(DockConfigParser::parse(binary, fake), c.expected) << "binary: " << c.name;
    }
}

// The Dock writes its sizes with a point, and the app reads them under the
// person's locale.
TEST(DockConfigParser, ReadsARealSizeTheSameInEveryLocale) {
    const norvane::testing::TempFolder folder(norvane::testing::colonFree);
    norvane::testing::inEachNumberLocale(folder.path(), [](const std::string&) {
        // 64.5 lies inside the allowed range, so clamping cannot hide a misread. A reader that
        // stops at the point under a comma locale would give 64 and fail here.
        EXPECT_EQ(
            DockConfigParser::parse(xmlPlist("<key>tilesize</key><real>64.5</real>"), files()),
            config({}, 64.5));
    });
}

TEST(DockConfigParser, WholeFailuresGiveTheEmptyConfiguration) {
    const std::string notAList = "this is not a property list";
    const std::string arrayRoot = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><array><string>persistent-apps</string></array></plist>)";
    // The first 40 bytes keep the "bplist" header but lose the trailer, which stands at the very
    // end of a binary list and is needed to find its root object.
    const std::string truncated =
        binaryPlist(xmlPlist(list("persistent-apps", {tile(kMail)}))).substr(0, 40);
    for (const auto& bytes :
         {std::string(), notAList, arrayRoot, binaryPlist(arrayRoot), truncated}) {
        EXPECT_EQ(DockConfigParser::parse(bytes), DockConfig::empty());
    }
    // Pins the values behind empty(). The loop above compares against empty() itself and would not
    // notice if its defaults changed.
    EXPECT_EQ(DockConfig::empty(), config({}, 48, true, DockOrientation::bottom));
}

TEST(DockConfigParser, SampleFileOfTheFixtures) {
    const auto path = norvane::testing::fixturesDir() / "ExtraDocks" / "dock.plist";
    std::ifstream in(path, std::ios::binary);
    // Reads the raw bytes, with no whitespace skipped. A stream that failed to open gives an empty
    // string, which the parser would accept as an empty configuration, hence the check that
    // follows.
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    ASSERT_FALSE(bytes.empty()) << path;
    const auto parsed = DockConfigParser::parse(bytes, files());
    EXPECT_EQ(parsed.tileSize, 52);
    EXPECT_FALSE(parsed.showRecents);
    EXPECT_EQ(parsed.orientation, DockOrientation::bottom);
    // Has to be an ASSERT, because the lines below index up to items[4].
    ASSERT_EQ(parsed.items.size(), 5u);
    EXPECT_TRUE(parsed.items[0].isApplication());
    EXPECT_EQ(parsed.items[0].url().lastPathComponent(), "Browser.app");
    EXPECT_EQ(parsed.items[3],
              DockItem::folder(url("file:///Users/me/Downloads/"), DockFolderDisplayAs::stack));
    EXPECT_EQ(parsed.items[4].url().path(), "/Users/me/Documents/Plan.pdf");
    EXPECT_FALSE(parsed.items[4].isApplication());
}

TEST(DockItem, UrlAndHashFollowTheCase) {
    const auto u = url("file:///x/");
    const auto app = DockItem::app(u);
    const auto stack = DockItem::folder(u, DockFolderDisplayAs::stack);
    const auto folder = DockItem::folder(u, DockFolderDisplayAs::folder);
    const auto file = DockItem::file(u);
    // Goes over pointers, so the four items are not copied into the list.
    for (const auto* item : {&app, &stack, &folder, &file}) {
        EXPECT_EQ(item->url(), u);
    }
    EXPECT_TRUE(app.isApplication());
    EXPECT_FALSE(file.isApplication());
    // All four items share one URL, so the hashes can differ only if the kind of item, and for
    // folders the display mode, goes into them. The last hash check builds an equal folder anew,
    // as equal items must hash alike to work as keys in unordered containers.
    const std::hash<DockItem> hash;
    EXPECT_NE(hash(app), hash(file));
    EXPECT_NE(hash(stack), hash(folder));
    EXPECT_EQ(hash(folder), hash(DockItem::folder(url("file:///x/"), DockFolderDisplayAs::folder)));
    EXPECT_EQ(dockFolderDisplayAs(0), DockFolderDisplayAs::stack);
    EXPECT_EQ(dockFolderDisplayAs(1), DockFolderDisplayAs::folder);
    // An unknown number gives no mode here; the choice of a default is left to the parser, which
    // turns displayas 2 into a folder in the table above.
    EXPECT_EQ(dockFolderDisplayAs(2), std::nullopt);
}

}  // namespace
}  // namespace norvane::ExtraDocks
