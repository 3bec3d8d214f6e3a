/*
 * Checks that file URLs are parsed strictly, brought to one standard form and split into path,
 * last component and extension, and that a path with awkward characters survives the trip into a
 * URL and back.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "ExtraDocks/Model/FileURL.hpp"

namespace norvane::ExtraDocks {
namespace {

TEST(FileURL, ParsesStrictlyAndStandardises) {
    struct Case {
        const char* text;
        std::optional<std::string> absolute;  // nothing: refused
        std::string path;
        std::string last;
        std::string extension;
    };
    const Case cases[] = {
        {"file:///Applications/Safari.app/", "file:///Applications/Safari.app/",
         "/Applications/Safari.app", "Safari.app", "app"},
        {"FILE://localhost/Users/me/My%20Stuff/", "file:///Users/me/My%20Stuff/",
         "/Users/me/My Stuff", "My Stuff", ""},
        {"file:///Applications/Utilities/../Mail.APP", "file:///Applications/Mail.APP",
         "/Applications/Mail.APP", "Mail.APP", "APP"},
        {"file:///a/./b/../../c/.", "file:///c/", "/c", "c", ""},
        {"file:///../..", "file:///", "/", "/", ""},
        {"file:/Users/me/.hidden", "file:///Users/me/.hidden", "/Users/me/.hidden", ".hidden", ""},
        {"file:///caf%C3%A9.txt", "file:///caf%C3%A9.txt", "/caf\xC3\xA9.txt", "caf\xC3\xA9.txt",
         "txt"},
        {"http://example.com/a.app", std::nullopt, "", "", ""},
        {"file://server/share/a.app", std::nullopt, "", "", ""},
        {"file://relative", std::nullopt, "", "", ""},
        {"file:relative/a.app", std::nullopt, "", "", ""},
        {"file:///a b.app", std::nullopt, "", "", ""},
        {"file:///a.app?query", std::nullopt, "", "", ""},
        {"file:///a.app#part", std::nullopt, "", "", ""},
        {"file:///a%2", std::nullopt, "", "", ""},
        {"file:///a%zz", std::nullopt, "", "", ""},
        {"file:///a%00b", std::nullopt, "", "", ""},
        {"", std::nullopt, "", "", ""},
    };
    for (const auto& c : cases) {
        const auto url = FileURL::parse(c.text);
        // Ends the test on a mismatch, so below this line both optionals hold a value or neither
        // does.
        ASSERT_EQ(url.has_value(), c.absolute.has_value()) << c.text;
        if (!url) {
            continue;
        }
        EXPECT_EQ(url->absoluteString(), *c.absolute) << c.text;
        EXPECT_EQ(url->path(), c.path) << c.text;
        EXPECT_EQ(url->lastPathComponent(), c.last) << c.text;
        EXPECT_EQ(url->pathExtension(), c.extension) << c.text;
    }
}

TEST(FileURL, FromPathEncodesWhatAURLCannotHold) {
    const auto url = FileURL::fromPath("/Users/me/100% done?.txt");
    // Left bare, the percent sign would begin a broken escape and the question mark a query, and
    // parse refuses both.
    EXPECT_EQ(url.absoluteString(), "file:///Users/me/100%25%20done%3F.txt");
    EXPECT_EQ(url.path(), "/Users/me/100% done?.txt");
    EXPECT_EQ(FileURL::parse(url.absoluteString()), url);
}

}  // namespace
}  // namespace norvane::ExtraDocks
