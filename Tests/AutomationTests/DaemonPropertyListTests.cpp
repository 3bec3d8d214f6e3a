/*
 * Checks the daemon's property list in the resources directory against the names the app is built
 * with, using a small strict parser of its own. PlistReader walks one string with one cursor:
 * document() takes the prolog and the outer element, value() recurses into arrays and
 * dictionaries, and text() reads the leaves. Each step leaves the cursor just past what it
 * consumed. Malformed input throws and so fails the test that reads it. The parser has its own
 * test, so that the checks on the file can rest on it.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "CoreTypes/AppIdentity.hpp"
#include "TestSupport/Paths.hpp"

using norvane::CoreTypes::AppIdentity;

namespace {

// Just enough of the XML property-list format to check the shipped file:
// dict, array, key, string, integer, true and false, with the five standard
// entities. Anything else, or anything malformed, throws.
struct PlistValue;
using PlistDict = std::map<std::string, PlistValue>;
using PlistArray = std::vector<PlistValue>;
// Reading the wrong alternative with std::get throws, so an entry of the wrong type fails a test
// just as a wrong value does.
struct PlistValue {
    std::variant<std::string, long long, bool, PlistArray, PlistDict> v;
};

class PlistReader {
public:
    explicit PlistReader(std::string text) : s_(std::move(text)) {}

    // Meant for one call per reader, since the cursor is not rewound. Blanks and comments may
    // follow the closing tag, but nothing else may.
    PlistValue document() {
        skipProlog();
        expect("<plist version=\"1.0\">");
        PlistValue root = value();
        skipBlanks();
        expect("</plist>");
        skipBlanks();
        if (i_ != s_.size()) {
            fail("text after the document");
        }
        return root;
    }

private:
    // Being noreturn lets value() end in a call to it without returning a value.
    [[noreturn]] void fail(const std::string& why) const {
        throw std::runtime_error(why + " at offset " + std::to_string(i_));
    }
    bool startsWith(std::string_view p) const {
        return std::string_view(s_).substr(i_, p.size()) == p;
    }
    void expect(std::string_view p) {
        if (!startsWith(p)) {
            fail("expected " + std::string(p));
        }
        i_ += p.size();
    }
    void skipBlanks() {
        // Loops because blanks and comments can alternate. The cast is needed since isspace is
        // undefined for negative values.
        for (;;) {
            while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_]))) {
                ++i_;
            }
            if (!startsWith("<!--")) {
                return;
            }
            const auto end = s_.find("-->", i_);
            if (end == std::string::npos) {
                fail("unterminated comment");
            }
            i_ = end + 3;
        }
    }
    // The XML declaration must match exactly from the first byte. The doctype may be missing, as
    // it is in the documents of the test below.
    void skipProlog() {
        expect("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
        skipBlanks();
        if (startsWith("<!DOCTYPE plist ")) {
            const auto end = s_.find('>', i_);
            if (end == std::string::npos) {
                fail("unterminated doctype");
            }
            i_ = end + 1;
        }
        skipBlanks();
    }
    // Stops at the first '<' and then demands the closing tag, so a nested element throws. Blanks
    // inside the element are kept.
    std::string text(std::string_view tag) {
        expect("<" + std::string(tag) + ">");
        std::string out;
        while (i_ < s_.size() && s_[i_] != '<') {
            if (s_[i_] != '&') {
                out += s_[i_++];
                continue;
            }
            static const std::pair<std::string_view, char> entities[] = {
                {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
            bool known = false;
            // Each entity is decoded once: "&amp;lt;" yields '&', and the remaining "lt;" is
            // copied as plain text, giving "&lt;".
            for (const auto& [name, c] : entities) {
                if (startsWith(name)) {
                    out += c;
                    i_ += name.size();
                    known = true;
                    break;
                }
            }
            if (!known) {
                fail("bare ampersand");
            }
        }
        expect("</" + std::string(tag) + ">");
        return out;
    }
    PlistValue value() {
        skipBlanks();
        if (startsWith("<string>")) {
            return {text("string")};
        }
        if (startsWith("<integer>")) {
            const std::string t = text("integer");
            std::size_t used = 0;
            // stoll stops quietly at the first character it cannot use. For "12x" it uses 2 of 3
            // characters, so the comparison rejects it. Text without a number makes stoll itself
            // throw.
            const long long n = std::stoll(t, &used);
            if (used != t.size()) {
                fail("bad integer");
            }
            return {n};
        }
        if (startsWith("<true/>") || startsWith("<false/>")) {
            const bool flag = startsWith("<true/>");
            // The lengths of "<true/>" and "<false/>". The steps for arrays and dictionaries below
            // are tag lengths as well.
            i_ += flag ? 7 : 8;
            return {flag};
        }
        if (startsWith("<array>")) {
            i_ += 7;
            PlistArray items;
            // Blanks are skipped before each look for the end tag. If the input runs out, value()
            // finds no known element and throws, so the loop ends.
            for (skipBlanks(); !startsWith("</array>"); skipBlanks()) {
                items.push_back(value());
            }
            i_ += 8;
            return {std::move(items)};
        }
        if (startsWith("<dict>")) {
            i_ += 6;
            PlistDict entries;
            for (skipBlanks(); !startsWith("</dict>"); skipBlanks()) {
                std::string key = text("key");
                // Checked explicitly because emplace would keep the first entry and drop the
                // second without a sign.
                if (entries.contains(key)) {
                    fail("duplicate key " + key);
                }
                // The key is moved from inside emplace, after value() has returned.
                entries.emplace(std::move(key), value());
            }
            i_ += 7;
            return {std::move(entries)};
        }
        fail("unexpected element");
    }

    std::string s_;
    // Offset of the next unread byte. It advances only over text already matched, so it stays
    // within the string's size, beyond which substr would throw.
    std::size_t i_ = 0;
};

PlistDict readDaemonPropertyList() {
    const auto path = norvane::testing::resourcesDir() / AppIdentity::daemonPlistName();
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("missing " + path.string());
    }
    std::stringstream buffer;
    buffer << in.rdbuf();
    // Throws if the root is anything but a dictionary.
    return std::get<PlistDict>(PlistReader(buffer.str()).document().v);
}

}  // namespace

TEST(PlistReader, RefusesMalformedDocuments) {
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\">";
    // In order: an unclosed dictionary, a repeated key, a key without a value, a bare ampersand,
    // an unsupported element, and content after the end.
    const std::string bad[] = {
        head + "<dict><key>A</key><string>x</string>",
        head + "<dict><key>A</key><string>x</string><key>A</key><true/></dict></plist>",
        head + "<dict><key>A</key></dict></plist>",
        head + "<dict><key>A</key><string>a & b</string></dict></plist>",
        head + "<dict><key>A</key><real>1</real></dict></plist>",
        head + "<dict></dict></plist><dict/>",
    };
    for (const auto& doc : bad) {
        EXPECT_THROW(PlistReader(doc).document(), std::exception) << doc;
    }
    const auto ok = PlistReader(head +
                                "<!-- c --><dict><key>A&amp;B</key><integer>-3</integer>"
                                "</dict></plist>\n")
                        .document();
    EXPECT_EQ(std::get<long long>(std::get<PlistDict>(ok.v).at("A&B").v), -3);
}

// A missing key makes at() throw, which fails the test like a wrong value.
TEST(DaemonPropertyList, StartsTheServiceInRunModeAndKeepsItAlive) {
    const PlistDict plist = readDaemonPropertyList();
    EXPECT_EQ(std::get<std::string>(plist.at("Label").v), AppIdentity::daemonLabel);
    EXPECT_EQ(std::get<std::string>(plist.at("BundleProgram").v),
              "Contents/MacOS/" + std::string(AppIdentity::daemonName));
    // No arguments: the service runs only when started without any.
    EXPECT_FALSE(plist.contains("ProgramArguments"));
    EXPECT_TRUE(std::get<bool>(plist.at("RunAtLoad").v));
    EXPECT_TRUE(std::get<bool>(plist.at("KeepAlive").v));
    const auto& associated = std::get<PlistArray>(plist.at("AssociatedBundleIdentifiers").v);
    ASSERT_EQ(associated.size(), 1u);
    EXPECT_EQ(std::get<std::string>(associated[0].v), AppIdentity::bundleID);
}
