#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "CoreTypes/Model/CatalogEntry.hpp"

namespace norvane::Catalog {

/// The search fields of one catalogue entry, all text lower-cased. Built
/// anew for every entry on every search.
struct CatalogSearchIndex {
    std::string name;
    /// The name split at every character that is neither a letter nor a
    /// number, empty pieces dropped.
    std::vector<std::string> nameWords;
    std::string vendor;
    /// "3840x2160".
    std::string resolution;
    /// "16:9".
    std::string aspectRatio;
    /// Width over height, a height below 1 taken as 1.
    double aspectRatioValue = 0;
    std::int64_t pixelWidth = 0;
    std::int64_t pixelHeight = 0;
    std::optional<std::int64_t> year;
    /// The diagonal rounded to whole inches, halves away from zero; absent
    /// also when the rounded value lies outside the 64-bit range, where no
    /// query number could equal it anyway.
    std::optional<std::int64_t> diagonalInches;
    /// The nickname row of `resolution`; empty when there is none.
    std::span<const std::string> resolutionNicknames;
    /// Empty when the entry has no notes.
    std::string notes;

    explicit CatalogSearchIndex(const CoreTypes::CatalogEntry& entry);

    /// Common names of resolutions, keyed by resolution text; all lower case.
    static const std::map<std::string, std::vector<std::string>, std::less<>>& nicknames();
};

/// Ranking catalogue entries against a free-text query. Every word of the
/// query must match an entry somehow (its name, vendor or notes, or its
/// resolution, aspect ratio, size, year or resolution nicknames); an entry's
/// score is the sum of its best score per word. Pure and thread-safe.
namespace CatalogSearch {

/// The matching entries, best first; equal scores keep input order. A query
/// without words gives every entry unchanged.
[[nodiscard]] std::vector<CoreTypes::CatalogEntry> rank(
    const std::vector<CoreTypes::CatalogEntry>& entries, std::string_view query);

/// The query lower-cased and split at Unicode white space, empty pieces
/// dropped.
[[nodiscard]] std::vector<std::string> queryWords(std::string_view query);

/// "16:10" gives 1.6: exactly two pieces between colons (empty pieces
/// dropped), both decimal numbers above 0.
[[nodiscard]] std::optional<double> parseAspectRatio(std::string_view word);

/// The score of `entry` for `words`, absent when some word matches nothing.
[[nodiscard]] std::optional<std::int64_t> totalScore(const CoreTypes::CatalogEntry& entry,
                                                     const std::vector<std::string>& words);

}  // namespace CatalogSearch

}  // namespace norvane::Catalog
