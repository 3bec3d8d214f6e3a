/*
 * Pins down the exact text that the Unicode, number, date and localization helpers produce, edge
 * cases included. Table rows pair an input with its complete expected string, so a change in
 * rounding, notation or placeholder handling shows up as a differing string. The localization
 * tests share one piece of state, the installed table, which both localized() and
 * LocalizableText::resolved() consult. Each installs its table through a scoped object, so that
 * the table in force before returns when the scope closes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "CoreTypes/Date.hpp"
#include "CoreTypes/Text/LocalizableText.hpp"
#include "CoreTypes/Text/Localization.hpp"
#include "CoreTypes/Text/NumberText.hpp"
#include "CoreTypes/Text/Unicode.hpp"

using namespace norvane::CoreTypes;

namespace {

// This takes 5 bytes in UTF-8 and the next one 6, so a plain string comparison tells them apart
// although they read as the same word.
const std::string kPrecomposed = "caf\u00E9";  // é as one code point
const std::string kDecomposed = "cafe\u0301";  // e + combining acute

}  // namespace

TEST(Unicode, CanonicalEquivalence) {
    EXPECT_NE(kPrecomposed, kDecomposed);
    EXPECT_TRUE(Unicode::canonicallyEqual(kPrecomposed, kDecomposed));
    EXPECT_EQ(Unicode::nfc(kDecomposed), kPrecomposed);
    EXPECT_EQ(Unicode::nfd(kPrecomposed), kDecomposed);
    EXPECT_FALSE(Unicode::canonicallyEqual(kPrecomposed, "cafe"));
    // Compatibility forms are not canonical equivalents: the ﬁ ligature stays apart.
    EXPECT_FALSE(Unicode::canonicallyEqual("\uFB01", "fi"));
    // Combining marks in another order, same canonical meaning.
    EXPECT_TRUE(Unicode::canonicallyEqual("a\u0323\u0301", "a\u0301\u0323"));
}

TEST(Unicode, CaseMapping) {
    EXPECT_EQ(Unicode::lowercased("DESK Ünter ÉCOLE ΑΒΓ ЖУК"), "desk ünter école αβγ жук");
    // One code point becomes two, and 2 bytes become 3, so lowercased text cannot be matched to
    // its source position by position.
    EXPECT_EQ(Unicode::lowercased("\u0130"), "i\u0307");
    // Lowercasing does not compose: the combining accent stays separate, so a comparison that
    // ignores case still has to allow for canonical equivalence.
    EXPECT_EQ(Unicode::lowercased(kDecomposed), kDecomposed);
    EXPECT_EQ(Unicode::uppercased("école жук"), "ÉCOLE ЖУК");
}

TEST(Unicode, WhitespaceTrimming) {
    struct Case {
        const char* in;
        const char* out;
    };
    for (const auto& c : {
             Case{"  Desk  ", "Desk"},
             Case{"\t\n Desk\r\n", "Desk"},
             Case{"\u00A0Desk\u3000", "Desk"},
             Case{"\u2028\u2029\u0085\u1680\u2000\u200A\u202F\u205F Desk", "Desk"},
             Case{"\u200BDesk\u200B", "\u200BDesk\u200B"},  // zero width space is not White_Space
             Case{"\uFEFFDesk", "\uFEFFDesk"},
             Case{"Home Desk", "Home Desk"},
             Case{" \u3000 ", ""},
             Case{"", ""},
         }) {
        EXPECT_EQ(Unicode::trimmingWhitespace(c.in), c.out) << c.in;
    }
    // The Mongolian vowel separator is a format character and, like the zero width space above,
    // does not count as whitespace.
    EXPECT_FALSE(Unicode::isWhitespace(0x180E));

    // This narrower trim takes tabs and space characters, the no-break and ideographic ones
    // included, but stops at line breaks. Here the last space goes and the newline before it
    // stays.
    EXPECT_EQ(Unicode::trimmingSpacesAndTabs(" \tDesk\n "), "Desk\n");
    EXPECT_EQ(Unicode::trimmingSpacesAndTabs("\u00A0Desk\u3000"), "Desk");
    EXPECT_EQ(Unicode::trimmingSpacesAndTabs("\nDesk\u2028"), "\nDesk\u2028");
}

TEST(Unicode, LetterAndNumberClasses) {
    // Having case is not required: 中 and the modifier letter ʰ are letters too.
    for (const char32_t c : {U'a', U'Z', U'é', U'ж', U'中', U'ʰ'}) {
        EXPECT_TRUE(Unicode::isLetter(c)) << static_cast<int>(c);
        EXPECT_FALSE(Unicode::isNumber(c)) << static_cast<int>(c);
    }
    // More than decimal digits count as numbers: the Roman numeral twelve and the fraction one
    // half do as well.
    for (const char32_t c : {U'7', U'\u0663', U'\u216B', U'\u00BD'}) {  // ٣ Ⅻ ½
        EXPECT_TRUE(Unicode::isNumber(c)) << static_cast<int>(c);
        EXPECT_FALSE(Unicode::isLetter(c)) << static_cast<int>(c);
    }
    // A combining accent is neither letter nor number, so a scan of decomposed text by code point
    // meets a non-letter inside a word.
    for (const char32_t c : {U'_', U' ', U'-', U'\u0301', U'😀'}) {
        EXPECT_FALSE(Unicode::isLetter(c) || Unicode::isNumber(c)) << static_cast<int>(c);
    }
}

TEST(Unicode, Utf8Validation) {
    EXPECT_TRUE(Unicode::isValidUTF8("é中😀"));
    // In turn: a lead byte with nothing after it, an encoded surrogate, an overlong form of "/", a
    // value just above U+10FFFF, and a byte that UTF-8 does not use.
    for (const char* bad : {"\xC3", "\xED\xA0\x80", "\xC0\xAF", "\xF4\x90\x80\x80", "a\xFF"}) {
        EXPECT_FALSE(Unicode::isValidUTF8(bad)) << bad;
    }
    // Decoding does not stop at a bad byte: it yields one U+FFFD and goes on. The literal is split
    // because "\xFFb" would be read as a single, longer hex escape.
    EXPECT_EQ(Unicode::decodeUTF8("a\xFF"
                                  "b"),
              (std::u32string{U'a', 0xFFFD, U'b'}));
    EXPECT_EQ(Unicode::encodeUTF8(Unicode::decodeUTF8("é中😀")), "é中😀");
    // The four characters take 1, 2, 3 and 4 bytes, so a count of bytes would give 10.
    EXPECT_EQ(Unicode::characterCount("aé中😀"), 4u);
}

TEST(NumberText, DescribeDouble) {
    struct Case {
        double value;
        const char* text;
    };
    // The digits are the fewest that read back as the same double, with ".0" added to whole values
    // in plain notation. That notation reaches down to 0.0001 and up to 2^53, 9007199254740992;
    // 0.00001 and the next double above 2^53 take an exponent. Negative zero keeps its sign, while
    // NaN loses it.
    for (const auto& c : {
             Case{1920.0, "1920.0"},
             Case{-0.5, "-0.5"},
             Case{59.94, "59.94"},
             Case{0.1, "0.1"},
             Case{100.0, "100.0"},
             Case{123.456, "123.456"},
             Case{0.0, "0.0"},
             Case{-0.0, "-0.0"},
             Case{0.001, "0.001"},
             Case{0.0001, "0.0001"},
             Case{0.00001, "1e-05"},
             Case{0.000012345, "1.2345e-05"},
             Case{9007199254740992.0, "9007199254740992.0"},
             Case{9007199254740994.0, "9.007199254740994e+15"},
             Case{1e16, "1e+16"},
             Case{-1.5e300, "-1.5e+300"},
             Case{5e-324, "5e-324"},
             Case{std::numeric_limits<double>::infinity(), "inf"},
             Case{-std::numeric_limits<double>::infinity(), "-inf"},
             Case{std::numeric_limits<double>::quiet_NaN(), "nan"},
             Case{-std::numeric_limits<double>::quiet_NaN(), "nan"},
         }) {
        EXPECT_EQ(describeDouble(c.value), c.text);
    }
}

TEST(NumberText, FormatterRoundsAndGroups) {
    const NumberFormatter en;
    struct Case {
        double value;
        NumberStyle style;
        const char* text;
    };
    const NumberStyle upTo2{.maximumFractionDigits = 2};
    const NumberStyle upTo1{.maximumFractionDigits = 1};
    const NumberStyle whole{};
    // Ties go to the even digit of the decimal as written: 2.675 becomes 2.68 and 0.125 becomes
    // 0.12. Zeros beyond the minimum fraction digits are dropped after rounding, so 9.995 turns
    // into 10.00 and prints "10". Grouping follows the carry, which makes 999.96 "1,000", and a
    // negative value that rounds to zero loses its sign.
    for (const auto& c : {
             Case{60, upTo2, "60"},
             Case{59.94, upTo2, "59.94"},
             Case{47.952, upTo2, "47.95"},
             Case{2.675, upTo2, "2.68"},  // rounded as written, not as stored
             Case{0.125, upTo2, "0.12"},  // ties to even
             Case{0.135, upTo2, "0.14"},
             Case{9.995, upTo2, "10"},
             Case{999.96, upTo1, "1,000"},
             Case{1.25, upTo1, "1.2"},
             Case{1.04, upTo1, "1"},
             Case{0.5, whole, "0"},
             Case{1.5, whole, "2"},
             Case{-1234.5, whole, "-1,234"},
             Case{-0.001, upTo2, "0"},
             Case{1234567.891, upTo2, "1,234,567.89"},
             Case{1e20, whole, "100,000,000,000,000,000,000"},
             Case{0.00001, upTo2, "0"},
             Case{2, NumberStyle{.minimumFractionDigits = 1, .maximumFractionDigits = 1}, "2.0"},
             Case{3840, NumberStyle{.usesGrouping = false}, "3840"},
         }) {
        EXPECT_EQ(en.string(c.value, c.style), c.text) << c.value;
    }
    EXPECT_EQ(en.string(3840), "3,840");
    // A std::uint8_t is usually a character type, which a stream would print as a character; it
    // has to come out as a number here.
    EXPECT_EQ(en.string(std::uint8_t{255}), "255");
    EXPECT_EQ(en.string(std::int64_t{3840}, false), "3840");
    // The lowest value has no positive counterpart in 64 bits, so negating it as a signed number
    // before formatting would overflow.
    EXPECT_EQ(en.string(std::numeric_limits<std::int64_t>::min()), "-9,223,372,036,854,775,808");

    const NumberFormatter de(NumberLocale{.decimalSeparator = ",", .groupingSeparator = "."});
    EXPECT_EQ(de.string(1234.5, upTo1), "1.234,5");
}

TEST(Localization, EnglishIsBuiltInAndTablesCanBeInstalled) {
    EXPECT_EQ(localized("Add"), "Add");
    {
        const ScopedLocalizationTable german(LocalizationTable{{"Add", "Hinzufügen"}});
        EXPECT_EQ(localized("Add"), "Hinzufügen");
        // The installed table has no entry for this key, so the English key itself comes back.
        EXPECT_EQ(localized("Remove"), "Remove");
    }
    EXPECT_EQ(localized("Add"), "Add");
}

TEST(DateText, FormatUTCDropsTheFractionTowardThePast) {
    const char* pattern = "%Y-%m-%dT%H%M%SZ";
    // Zero is the start of 2001 in UTC, and 1970 lies 978307200 seconds, or 11323 days, before it.
    EXPECT_EQ(Date{0}.formatUTC(pattern), "2001-01-01T000000Z");
    EXPECT_EQ(Date{-978307200}.formatUTC(pattern), "1970-01-01T000000Z");
    EXPECT_EQ(Date{818843696.75}.formatUTC(pattern), "2026-12-13T083456Z");
    // Rounding down takes -0.5 to -1, the last second of 2000; cutting toward zero would give the
    // first second of 2001.
    EXPECT_EQ(Date{-0.5}.formatUTC(pattern), "2000-12-31T235959Z");
}

TEST(LocalizableText, ResolvesInTheCurrentTableAndFillsPlaceholders) {
    using Arg = LocalizableText::Argument;
    struct Case {
        const char* key;
        std::vector<Arg> arguments;
        const char* expected;
    };
    // Plain placeholders take the arguments in turn, %@ a string and %lld an integer, while "2$"
    // picks by a position counted from 1. That is why "%0$@" finds nothing and stays, as do %d and
    // a lone percent sign.
    for (const auto& c : {
             Case{"Plain", {}, "Plain"},
             Case{"Delete “%@”?", {Arg{std::string("Desk")}}, "Delete “Desk”?"},
             Case{"%lld of %lld", {Arg{std::int64_t{2}}, Arg{std::int64_t{-3}}}, "2 of -3"},
             Case{"%2$@ before %1$@", {Arg{std::string("a")}, Arg{std::string("b")}}, "b before a"},
             Case{"100%% and %@", {Arg{std::string("x")}}, "100% and x"},
             // Missing or mistyped arguments leave the placeholder as it stands.
             Case{"%@ and %@", {Arg{std::string("one")}}, "one and %@"},
             Case{"%lld", {Arg{std::string("text")}}, "%lld"},
             Case{"%0$@ %d %", {}, "%0$@ %d %"},
         }) {
        EXPECT_EQ(LocalizableText(c.key, c.arguments).resolved(), c.expected) << c.key;
    }

    // One object is resolved under two tables: the lookup happens at each resolved() call, with
    // the placeholder still in the key, and the argument is filled into whatever text was found.
    const LocalizableText greeting("Hello %@", {LocalizableText::Argument{std::string("Ana")}});
    {
        ScopedLocalizationTable table(LocalizationTable{{"Hello %@", "Hola %@"}});
        EXPECT_EQ(greeting.resolved(), "Hola Ana");
    }
    EXPECT_EQ(greeting.resolved(), "Hello Ana");
}

TEST(LocalizableText, VerbatimTextAndOwnTables) {
    // Stays installed for the whole test, so the checks show which texts pass it by: verbatim ones
    // and those with a table of their own.
    ScopedLocalizationTable table(LocalizationTable{{"Desk", "Schreibtisch"}});
    EXPECT_EQ(LocalizableText::verbatim("Desk").resolved(), "Desk");
    EXPECT_EQ(LocalizableText::verbatim("%@ 100%").resolved(), "%@ 100%");
    EXPECT_EQ(LocalizableText::verbatim("Desk").table(), nullptr);
    const TextTable shouting = [](std::string_view english) { return std::string(english) + "!"; };
    EXPECT_EQ(LocalizableText("Desk", shouting).resolved(), "Desk!");
    // The table is part of equality, so the same key with another table is a different text.
    EXPECT_NE(LocalizableText("Desk", shouting), LocalizableText("Desk"));
    EXPECT_EQ(LocalizableText("Desk").resolved(), "Schreibtisch");
}
