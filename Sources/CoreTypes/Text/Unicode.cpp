/*
 * Normalises, changes case, classifies, trims and converts UTF-8 text with the help of utf8proc.
 * Normalising hands the whole text to the library, while casing, trimming and counting work on the
 * code points from decodeUTF8(). The two ways differ on invalid input: normalising gives the text
 * back as it was, decoding puts U+FFFD in place of bad bytes. No state is kept between calls.
 */
#include "CoreTypes/Text/Unicode.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace norvane::CoreTypes::Unicode {

namespace {

std::string mapped(std::string_view text, int options) {
    utf8proc_uint8_t* out = nullptr;
    const auto n = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                                static_cast<utf8proc_ssize_t>(text.size()), &out,
                                static_cast<utf8proc_option_t>(options));
    // The caller cannot tell this fallback from a text that was already in normal form.
    if (n < 0) {
        return std::string(text);
    }
    // utf8proc allocates the buffer with malloc and leaves it to the caller; the guard frees it
    // even if building the string throws.
    std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> guard(out, &std::free);
    return std::string(reinterpret_cast<const char*>(out), static_cast<std::size_t>(n));
}

// Goes from one code point to exactly one, so a mapping that yields two cannot use it. That is why
// lowercased() has its own loop.
template <class Map>
std::string mapEach(std::string_view text, Map map) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : decodeUTF8(text)) {
        appendUTF8(out, static_cast<char32_t>(map(static_cast<utf8proc_int32_t>(c))));
    }
    return out;
}

// Cuts only from the ends; matching characters between kept ones stay. If all of them match,
// `begin` meets `end` and the result is empty.
template <class Predicate>
std::string trimming(std::string_view text, Predicate drop) {
    const std::u32string cps = decodeUTF8(text);
    std::size_t begin = 0;
    std::size_t end = cps.size();
    while (begin < end && drop(cps[begin])) {
        ++begin;
    }
    while (end > begin && drop(cps[end - 1])) {
        --end;
    }
    // Invalid text skips this shortcut even when nothing was cut, so its bad bytes come back as
    // U+FFFD whether or not the ends were trimmed.
    if (begin == 0 && end == cps.size() && isValidUTF8(text)) {
        return std::string(text);
    }
    return encodeUTF8(std::u32string_view(cps).substr(begin, end - begin));
}

}  // namespace

std::string nfc(std::string_view text) {
    return mapped(text, UTF8PROC_STABLE | UTF8PROC_COMPOSE);
}

std::string nfd(std::string_view text) {
    return mapped(text, UTF8PROC_STABLE | UTF8PROC_DECOMPOSE);
}

bool canonicallyEqual(std::string_view a, std::string_view b) {
    if (a == b) {
        return true;
    }
    // Decomposing both sides brings different spellings of a character to one form. Invalid UTF-8
    // passes through nfd() unchanged, so it equals only a text with the same bytes.
    return nfd(a) == nfd(b);
}

std::string lowercased(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : decodeUTF8(text)) {
        // The one character whose full lower-case mapping is longer than one
        // code point: capital I with dot above keeps its dot.
        if (c == 0x130) {
            out += "i\xCC\x87";  // U+0069 U+0307
            continue;
        }
        // Looks at one code point without its neighbours: a capital sigma becomes σ even at the
        // end of a word.
        appendUTF8(out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c))));
    }
    return out;
}

std::string uppercased(std::string_view text) {
    return mapEach(text, utf8proc_toupper);
}

// Combining marks are not letters, so a decomposed "é" is a letter followed by a character that
// fails this test.
bool isLetter(char32_t c) {
    switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
        case UTF8PROC_CATEGORY_LU:
        case UTF8PROC_CATEGORY_LL:
        case UTF8PROC_CATEGORY_LT:
        case UTF8PROC_CATEGORY_LM:
        case UTF8PROC_CATEGORY_LO:
            return true;
        default:
            return false;
    }
}

// Wider than the decimal digits: "½" and the Roman numeral "Ⅷ" count too.
bool isNumber(char32_t c) {
    switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
        case UTF8PROC_CATEGORY_ND:
        case UTF8PROC_CATEGORY_NL:
        case UTF8PROC_CATEGORY_NO:
            return true;
        default:
            return false;
    }
}

bool isWhitespace(char32_t c) {
    switch (c) {
        case 0x09:
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x20:
        case 0x85:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
            return true;
        default:
            // The range ends before U+200B, the zero width space, which is not White_Space.
            return c >= 0x2000 && c <= 0x200A;
    }
}

std::string trimmingWhitespace(std::string_view text) {
    return trimming(text, isWhitespace);
}

bool isSpaceOrTab(char32_t c) {
    // The tab is a control character, not a Zs one, and needs its own test. The no-break space
    // U+00A0 is Zs and counts.
    return c == 0x09 || utf8proc_category(static_cast<utf8proc_int32_t>(c)) == UTF8PROC_CATEGORY_ZS;
}

std::string trimmingSpacesAndTabs(std::string_view text) {
    return trimming(text, isSpaceOrTab);
}

bool isValidUTF8(std::string_view text) {
    // Most text is ASCII, which is valid as it is and quick to tell.
    const auto ascii = std::find_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0x80) != 0;
    });
    // A pure ASCII text leaves nothing over, and the loop below does not run.
    text.remove_prefix(static_cast<std::size_t>(ascii - text.begin()));
    const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
    utf8proc_ssize_t remaining = static_cast<utf8proc_ssize_t>(text.size());
    while (remaining > 0) {
        utf8proc_int32_t cp = 0;
        const auto n = utf8proc_iterate(p, remaining, &cp);
        if (n < 0) {
            return false;
        }
        p += n;
        remaining -= n;
    }
    return true;
}

std::u32string decodeUTF8(std::string_view text) {
    std::u32string out;
    // A code point takes at least one byte, so the byte count is an upper bound and the string
    // does not grow again.
    out.reserve(text.size());
    const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
    utf8proc_ssize_t remaining = static_cast<utf8proc_ssize_t>(text.size());
    while (remaining > 0) {
        utf8proc_int32_t cp = 0;
        auto n = utf8proc_iterate(p, remaining, &cp);
        if (n < 0) {
            // Stepping over a single byte keeps the loop moving and loses no valid character after
            // the bad one: the bytes FF 41 give U+FFFD and "A".
            cp = 0xFFFD;
            n = 1;
        }
        out.push_back(static_cast<char32_t>(cp));
        p += n;
        remaining -= n;
    }
    return out;
}

void appendUTF8(std::string& out, char32_t c) {
    // Four bytes hold the longest UTF-8 form. For a value above U+10FFFF utf8proc returns 0 and
    // nothing is appended.
    utf8proc_uint8_t buf[4];
    const auto n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(c), buf);
    out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
}

std::string encodeUTF8(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text) {
        appendUTF8(out, c);
    }
    return out;
}

// An "e" followed by U+0301 counts as 2, its precomposed form as 1.
std::size_t characterCount(std::string_view text) {
    return decodeUTF8(text).size();
}

}  // namespace norvane::CoreTypes::Unicode
