/*
 * Ranks catalogue entries against a typed query. The query is lower-cased and cut at whitespace,
 * and each word is read once as text, whole number and aspect ratio. Each entry is turned into a
 * lower-cased index, against which a word earns its best text or metric score. An entry stays only
 * if all words score, and its total decides its place in the result.
 */
#include "Catalog/CatalogSearch.hpp"

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "CoreTypes/Text/CLocale.hpp"
#include "CoreTypes/Text/Unicode.hpp"

namespace norvane::Catalog {

using CoreTypes::CatalogEntry;

namespace {

bool isASCII(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

/// Full Unicode lower-casing; plain ASCII, which most catalogue text is,
/// takes a shortcut with the same result.
std::string lower(std::string_view text) {
    if (!isASCII(text)) {
        return CoreTypes::Unicode::lowercased(text);
    }
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

// ASCII punctuation is no word character, so splitWords() cuts "a-20 pro" into "a", "20" and
// "pro".
bool isWordCharacter(char32_t c) {
    if (c < 0x80) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    }
    return CoreTypes::Unicode::isLetter(c) || CoreTypes::Unicode::isNumber(c);
}

/// `text` cut at every character `isSeparator` picks, empty pieces dropped.
template <class IsSeparator>
std::vector<std::string> splitAt(std::string_view text, IsSeparator isSeparator) {
    std::vector<std::string> words;
    std::string current;
    const auto flush = [&] {
        if (!current.empty()) {
            words.push_back(std::move(current));
            // A moved-from string has an unspecified value, so it is emptied explicitly before the
            // next piece is gathered.
            current.clear();
        }
    };
    if (isASCII(text)) {
        for (const char c : text) {
            // Going through unsigned char keeps a negative char from being sign-extended into a
            // huge code point.
            if (isSeparator(static_cast<char32_t>(static_cast<unsigned char>(c)))) {
                flush();
            } else {
                current += c;
            }
        }
    } else {
        // Decoding first lets the separator test see whole characters instead of the single bytes
        // of a multi-byte sequence.
        for (const char32_t c : CoreTypes::Unicode::decodeUTF8(text)) {
            if (isSeparator(c)) {
                flush();
            } else {
                CoreTypes::Unicode::appendUTF8(current, c);
            }
        }
    }
    // The last piece has no separator after it and would be lost without this.
    flush();
    return words;
}

std::vector<std::string> splitWords(std::string_view lowered) {
    return splitAt(lowered, [](char32_t c) { return !isWordCharacter(c); });
}

/// Rounds half away from zero; absent outside the 64-bit range, where a cast
/// would be undefined.
std::optional<std::int64_t> roundedInches(double inches) {
    const double r = std::round(inches);
    // 2^63 is exact as a double; every double below it converts safely.
    constexpr double kLimit = 9223372036854775808.0;
    // The upper bound is excluded and the lower one allowed, since -2^63 fits in 64 bits and 2^63
    // does not. Ordinary sizes just round: 23.8 gives 24 and 27.5 gives 28.
    if (!std::isfinite(r) || r >= kLimit || r < -kLimit) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(r);
}

/// ASCII digits with an optional leading sign, within the signed 64-bit
/// range; anything else is no number.
std::optional<std::int64_t> wholeNumber(std::string_view word) {
    std::string_view digits = word;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        digits.remove_prefix(1);
    }
    // Testing the digits separately also turns away "+-5", which from_chars would read as -5 once
    // the plus is gone. A lone sign leaves no digits and is refused as well.
    if (digits.empty() ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    // from_chars takes a minus but not a plus, and keeps -2^63 in range.
    const std::string_view text = word.front() == '+' ? digits : word;
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

/// A whole piece read as a decimal floating-point number, independent of the
/// process locale (a picker may run under a locale with a decimal comma).
std::optional<double> decimalNumber(std::string_view piece) {
    const locale_t cLocale = CoreTypes::cLocale();
    if (piece.empty() || cLocale == static_cast<locale_t>(nullptr)) {
        return std::nullopt;
    }
    const unsigned char first = static_cast<unsigned char>(piece.front());
    // strtod would skip leading blanks; a whole piece must be the number.
    if (first == ' ' || (first >= '\t' && first <= '\r')) {
        return std::nullopt;
    }
    // strtod_l needs a terminated string, which a view into a longer word does not provide.
    const std::string text(piece);
    char* end = nullptr;
    const double value = ::strtod_l(text.c_str(), &end, cLocale);
    // Trailing characters mean the piece was not entirely a number: "16x" stops at the x and is
    // refused.
    if (end != text.c_str() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// Tests run from the strongest match to the weakest, and the first hit wins. For the name "wide
// panel", "wide" gives 800 as a prefix of the name, "pan" 700 as the start of a later word and
// "ane" 600 as a mere substring. The word must not be empty, as an empty one is a prefix of every
// name; queryWords() yields none.
std::int64_t textScore(std::string_view w, const CatalogSearchIndex& index) {
    if (index.name == w) {
        return 1000;
    }
    if (index.name.starts_with(w)) {
        return 800;
    }
    if (std::any_of(index.nameWords.begin(), index.nameWords.end(),
                    [&](const std::string& word) { return word.starts_with(w); })) {
        return 700;
    }
    if (index.name.find(w) != std::string::npos) {
        return 600;
    }
    if (index.vendor.starts_with(w)) {
        return 340;
    }
    if (!index.notes.empty() && index.notes.find(w) != std::string::npos) {
        return 80;
    }
    return 0;
}

// An absent result, unlike a zero, tells metricScore() to go on with its weaker tests.
std::optional<std::int64_t> numberScore(std::int64_t n, const CatalogSearchIndex& index) {
    if (n == index.pixelWidth || n == index.pixelHeight) {
        return 440;
    }
    if (index.year && n == *index.year) {
        return 300;
    }
    if (index.diagonalInches && n == *index.diagonalInches) {
        return 260;
    }
    return std::nullopt;
}

/// A query word with what it reads as, worked out once per search rather
/// than once per entry.
struct QueryWord {
    std::string text;
    std::optional<std::int64_t> number;
    std::optional<double> ratio;
};

std::vector<QueryWord> parsedWords(const std::vector<std::string>& words) {
    std::vector<QueryWord> out;
    out.reserve(words.size());
    for (const auto& w : words) {
        out.push_back({w, wholeNumber(w), CatalogSearch::parseAspectRatio(w)});
    }
    return out;
}

// Like textScore(), this returns at the first hit, so the order of the tests must stay from high
// to low. A number that equals no metric still falls through to the substring tests: "144" against
// 2560x1440 ends with 200.
std::int64_t metricScore(const QueryWord& word, const CatalogSearchIndex& index) {
    const std::string_view w = word.text;
    if (w == index.resolution) {
        return 500;
    }
    if (w == index.aspectRatio) {
        return 480;
    }
    if (word.number) {
        if (const auto score = numberScore(*word.number, index)) {
            return *score;
        }
    }
    // The tolerance is 3% of the entry's own ratio. 21:9 is 2.333 and 3440x1440 is 2.389, a gap of
    // 2.3%, so they match; 16:9 against 1920x1200 is off by 11% and does not. The test for a
    // positive ratio avoids dividing by zero for an entry of width 0.
    if (word.ratio && index.aspectRatioValue > 0 &&
        std::abs(*word.ratio - index.aspectRatioValue) / index.aspectRatioValue <= 0.03) {
        return 420;
    }
    if (std::find(index.resolutionNicknames.begin(), index.resolutionNicknames.end(), w) !=
        index.resolutionNicknames.end()) {
        return 400;
    }
    if (index.resolution.find(w) != std::string::npos) {
        return 200;
    }
    if (index.aspectRatio.find(w) != std::string::npos) {
        return 160;
    }
    return 0;
}

// Words are combined as "and": one word without a score drops the entry. With the name "wide
// panel" at 3840x2160, "wide" gives 800 and "4k", if vendor and notes don't mention it, 400 as a
// nickname, so the total is 1200. An empty word list gives 0, which is still a match.
std::optional<std::int64_t> scoreOf(const CatalogEntry& entry,
                                    const std::vector<QueryWord>& words) {
    const CatalogSearchIndex index(entry);
    std::int64_t total = 0;
    for (const auto& w : words) {
        // A metric score never exceeds 500, so a better text score settles it.
        const std::int64_t text = textScore(w.text, index);
        // Taking the larger score keeps a weak text hit from hiding a metric one: "4k" found in
        // the notes is worth 80, but as a nickname 400.
        const std::int64_t score = text >= 500 ? text : std::max(text, metricScore(w, index));
        if (score == 0) {
            return std::nullopt;
        }
        total += score;
    }
    return total;
}

}  // namespace

// nameWords is cut from the finished name member, so name has to stay declared before nameWords in
// the class. A height below 1 counts as 1, which keeps the ratio's division defined.
CatalogSearchIndex::CatalogSearchIndex(const CatalogEntry& entry)
    : name(lower(entry.name)),
      nameWords(splitWords(name)),
      vendor(lower(entry.vendor)),
      resolution(std::to_string(entry.pixelWidth) + "x" + std::to_string(entry.pixelHeight)),
      aspectRatio(entry.aspectRatioString()),
      aspectRatioValue(static_cast<double>(entry.pixelWidth) /
                       static_cast<double>(std::max<std::int64_t>(entry.pixelHeight, 1))),
      pixelWidth(entry.pixelWidth),
      pixelHeight(entry.pixelHeight),
      year(entry.year),
      diagonalInches(entry.diagonalInches ? roundedInches(*entry.diagonalInches) : std::nullopt),
      notes(entry.notes ? lower(*entry.notes) : std::string()) {
    const auto& table = nicknames();
    // The lookup needs the exact width-by-height text, so a portrait 1440x2560 gets no nickname.
    if (const auto it = table.find(resolution); it != table.end()) {
        resolutionNicknames = it->second;
    }
}

const std::map<std::string, std::vector<std::string>, std::less<>>&
CatalogSearchIndex::nicknames() {
    // Nicknames must be written in lower case, because they are compared for equality with words
    // that queryWords() has lower-cased.
    static const std::map<std::string, std::vector<std::string>, std::less<>> table{
        {"7680x4320", {"8k", "uhd2"}},
        {"7680x2160", {"duhd", "dual4k"}},
        {"6016x3384", {"6k"}},
        {"5120x2880", {"5k"}},
        {"5120x2160", {"5k2k", "wuhd"}},
        {"5120x1440", {"dqhd"}},
        {"4480x2520", {"4.5k"}},
        {"4096x2304", {"4k"}},
        {"3840x2160", {"4k", "uhd", "2160p"}},
        {"3840x1600", {"wqhd+"}},
        {"3440x1440", {"uwqhd"}},
        {"2560x1600", {"wqxga"}},
        {"2560x1440", {"qhd", "wqhd", "1440p"}},
        {"1920x1200", {"wuxga"}},
        {"1920x1080", {"fhd", "1080p"}},
    };
    return table;
}

namespace CatalogSearch {

// Cuts at whitespace only, unlike splitWords(), so that "16:9", "4.5k" and "wqhd+" stay whole for
// the metric tests.
std::vector<std::string> queryWords(std::string_view query) {
    return splitAt(lower(query), CoreTypes::Unicode::isWhitespace);
}

// Needs exactly two non-empty pieces around colons: "16:9" gives about 1.778, while "16" and
// "16:9:1" give nothing. Empty pieces are dropped, so "16:9:" still reads as 16:9.
std::optional<double> parseAspectRatio(std::string_view word) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start <= word.size()) {
        const std::size_t colon = word.find(':', start);
        const std::size_t end = colon == std::string_view::npos ? word.size() : colon;
        if (end > start) {
            pieces.push_back(word.substr(start, end - start));
        }
        if (colon == std::string_view::npos) {
            break;
        }
        start = colon + 1;
    }
    if (pieces.size() != 2) {
        return std::nullopt;
    }
    const auto a = decimalNumber(pieces[0]);
    const auto b = decimalNumber(pieces[1]);
    // Written as "not greater than zero" so that NaN, which strtod_l can return for "nan", is
    // refused along with zero and negative numbers.
    if (!a || !b || !(*a > 0) || !(*b > 0)) {
        return std::nullopt;
    }
    return *a / *b;
}

// The words are used as given and should already be in lower case, as queryWords() returns them,
// since the index text is.
std::optional<std::int64_t> totalScore(const CatalogEntry& entry,
                                       const std::vector<std::string>& words) {
    return scoreOf(entry, parsedWords(words));
}

std::vector<CatalogEntry> rank(const std::vector<CatalogEntry>& entries, std::string_view query) {
    const auto words = parsedWords(queryWords(query));
    // A blank query filters nothing and keeps the catalogue's own order.
    if (words.empty()) {
        return entries;
    }
    struct Hit {
        std::size_t position;
        std::int64_t score;
    };
    std::vector<Hit> hits;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (const auto score = scoreOf(entries[i], words)) {
            hits.push_back({i, *score});
        }
    }
    // Equal scores fall back to catalogue order, which std::sort alone would not keep. Scores 800,
    // 1200 and 800 at positions 0, 1 and 2 come out as 1, 0, 2.
    std::sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
        return a.score != b.score ? a.score > b.score : a.position < b.position;
    });
    std::vector<CatalogEntry> out;
    out.reserve(hits.size());
    for (const auto& hit : hits) {
        out.push_back(entries[hit.position]);
    }
    return out;
}

}  // namespace CatalogSearch

}  // namespace norvane::Catalog
