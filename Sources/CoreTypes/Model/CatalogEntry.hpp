#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "CoreTypes/Coding/Json.hpp"
#include "CoreTypes/Model/RawValue.hpp"

namespace norvane::CoreTypes {

/// The family a catalogued display model belongs to. The declaration order is
/// the catalogue's sort order and the order of the picker's sections.
enum class CatalogFamily : std::uint8_t { external, macbook, iMac, iPad, common };

/// Raw values are matched exactly: no case folding, no trimming.
template <>
struct RawValueCases<CatalogFamily> {
    static constexpr std::string_view typeName = "CatalogFamily";
    static constexpr std::array<std::pair<CatalogFamily, std::string_view>, 5> table{{
        {CatalogFamily::external, "external"},
        {CatalogFamily::macbook, "macbook"},
        {CatalogFamily::iMac, "imac"},
        {CatalogFamily::iPad, "ipad"},
        {CatalogFamily::common, "common"},
    }};
};

/// The section title in the template picker; plain text, not localised.
std::string_view pickerTitle(CatalogFamily family);

/// One catalogued display model, identified by `id`.
struct CatalogEntry {
    std::string id{};
    std::string vendor{};
    CatalogFamily family = CatalogFamily::external;
    std::string name{};
    std::optional<std::int64_t> year{};
    std::optional<double> diagonalInches{};
    std::int64_t pixelWidth = 0;
    std::int64_t pixelHeight = 0;
    std::optional<double> nativePPI{};
    std::vector<double> refreshRates{};
    bool hiDPI = false;
    bool verified = false;
    std::optional<std::string> notes{};

    /// The pixel size reduced by its greatest common divisor (at least 1):
    /// 3840 x 2160 gives (16, 9), 1000 x 0 gives (1, 0).
    [[nodiscard]] std::pair<std::int64_t, std::int64_t> aspectRatio() const;
    /// "16:9".
    [[nodiscard]] std::string aspectRatioString() const;

    bool operator==(const CatalogEntry&) const = default;
};

template <>
struct JsonCodec<CatalogFamily> {
    static Json encode(const CatalogFamily& v);
    /// A text that names no family is dataCorrupted.
    static CatalogFamily decode(const Json& j, const CodingPath& p);
};

template <>
struct JsonCodec<CatalogEntry> {
    static Json encode(const CatalogEntry& v);
    static CatalogEntry decode(const Json& j, const CodingPath& p);
};

}  // namespace norvane::CoreTypes

template <>
struct std::hash<norvane::CoreTypes::CatalogEntry> {
    std::size_t operator()(const norvane::CoreTypes::CatalogEntry& e) const noexcept;
};
