#include "CoreTypes/Model/CatalogEntry.hpp"

#include <functional>
#include <limits>

#include "CoreTypes/Coding/JsonCoding.hpp"

namespace norvane::CoreTypes {

namespace {

struct FamilyInfo {
    CatalogFamily family;
    std::string_view raw;
    std::string_view title;
};

constexpr std::array<FamilyInfo, 5> kFamilies = {{
    {CatalogFamily::external, "external", "External displays"},
    {CatalogFamily::macbook, "macbook", "MacBook"},
    {CatalogFamily::iMac, "imac", "iMac"},
    {CatalogFamily::iPad, "ipad", "iPad"},
    {CatalogFamily::common, "common", "Common formats"},
}};

const FamilyInfo& info(CatalogFamily family) {
    for (const auto& i : kFamilies) {
        if (i.family == family) {
            return i;
        }
    }
    return kFamilies.front();
}

std::uint64_t magnitude(std::int64_t v) {
    // Negating in unsigned arithmetic keeps INT64_MIN representable.
    return v < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
}

std::int64_t signedQuotient(std::int64_t value, std::uint64_t divisor) {
    const std::uint64_t q = magnitude(value) / divisor;
    if (value >= 0) {
        return static_cast<std::int64_t>(q);
    }
    // q is at most 2^63 here, which is exactly INT64_MIN once negated.
    return q == std::uint64_t{1} << 63 ? std::numeric_limits<std::int64_t>::min()
                                       : -static_cast<std::int64_t>(q);
}

void combine(std::size_t& seed, std::size_t h) {
    seed ^= h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

template <class T>
void combineOptional(std::size_t& seed, const std::optional<T>& v) {
    combine(seed, v.has_value() ? 1 : 0);
    if (v) {
        combine(seed, std::hash<T>{}(*v));
    }
}

}  // namespace

std::string_view rawValue(CatalogFamily family) {
    return info(family).raw;
}

std::string_view pickerTitle(CatalogFamily family) {
    return info(family).title;
}

std::optional<CatalogFamily> catalogFamilyFromRawValue(std::string_view raw) {
    for (const auto& i : kFamilies) {
        if (i.raw == raw) {
            return i.family;
        }
    }
    return std::nullopt;
}

std::pair<std::int64_t, std::int64_t> CatalogEntry::aspectRatio() const {
    // Euclid on the magnitudes: the same divisor as on the signed values, but
    // no overflow or trap for INT64_MIN, which an overlay file may carry.
    std::uint64_t a = magnitude(pixelWidth);
    std::uint64_t b = magnitude(pixelHeight);
    while (b != 0) {
        const std::uint64_t r = a % b;
        a = b;
        b = r;
    }
    const std::uint64_t g = a == 0 ? 1 : a;
    return {signedQuotient(pixelWidth, g), signedQuotient(pixelHeight, g)};
}

std::string CatalogEntry::aspectRatioString() const {
    const auto [w, h] = aspectRatio();
    return std::to_string(w) + ":" + std::to_string(h);
}

Json JsonCodec<CatalogFamily>::encode(const CatalogFamily& v) {
    return Json(std::string(rawValue(v)));
}

CatalogFamily JsonCodec<CatalogFamily>::decode(const Json& j, const CodingPath& p) {
    const std::string raw = Coding::readString(j, p);
    if (auto family = catalogFamilyFromRawValue(raw)) {
        return *family;
    }
    Coding::throwDataCorrupted(p,
                               "Cannot initialize CatalogFamily from invalid String value " + raw);
}

Json JsonCodec<CatalogEntry>::encode(const CatalogEntry& v) {
    Coding::ObjectWriter w;
    w.set("id", v.id)
        .set("vendor", v.vendor)
        .set("family", v.family)
        .set("name", v.name)
        .setOptional("year", v.year)
        .setOptional("diagonalInches", v.diagonalInches)
        .set("pixelWidth", v.pixelWidth)
        .set("pixelHeight", v.pixelHeight)
        .setOptional("nativePPI", v.nativePPI)
        .set("refreshRates", v.refreshRates)
        .set("hiDPI", v.hiDPI)
        .set("verified", v.verified)
        .setOptional("notes", v.notes);
    return std::move(w).finish();
}

CatalogEntry JsonCodec<CatalogEntry>::decode(const Json& j, const CodingPath& p) {
    const Coding::ObjectReader r(j, p);
    CatalogEntry e;
    e.id = r.required<std::string>("id");
    e.vendor = r.required<std::string>("vendor");
    e.family = r.required<CatalogFamily>("family");
    e.name = r.required<std::string>("name");
    e.year = r.optional<std::int64_t>("year");
    e.diagonalInches = r.optional<double>("diagonalInches");
    e.pixelWidth = r.required<std::int64_t>("pixelWidth");
    e.pixelHeight = r.required<std::int64_t>("pixelHeight");
    e.nativePPI = r.optional<double>("nativePPI");
    e.refreshRates = r.required<std::vector<double>>("refreshRates");
    e.hiDPI = r.required<bool>("hiDPI");
    e.verified = r.required<bool>("verified");
    e.notes = r.optional<std::string>("notes");
    return e;
}

}  // namespace norvane::CoreTypes

std::size_t std::hash<norvane::CoreTypes::CatalogEntry>::operator()(
    const norvane::CoreTypes::CatalogEntry& e) const noexcept {
    using norvane::CoreTypes::combine;
    std::size_t seed = 0;
    combine(seed, std::hash<std::string>{}(e.id));
    combine(seed, std::hash<std::string>{}(e.vendor));
    combine(seed, static_cast<std::size_t>(e.family));
    combine(seed, std::hash<std::string>{}(e.name));
    norvane::CoreTypes::combineOptional(seed, e.year);
    norvane::CoreTypes::combineOptional(seed, e.diagonalInches);
    combine(seed, std::hash<std::int64_t>{}(e.pixelWidth));
    combine(seed, std::hash<std::int64_t>{}(e.pixelHeight));
    norvane::CoreTypes::combineOptional(seed, e.nativePPI);
    combine(seed, e.refreshRates.size());
    for (double rate : e.refreshRates) {
        combine(seed, std::hash<double>{}(rate));
    }
    combine(seed, e.hiDPI ? 1 : 0);
    combine(seed, e.verified ? 1 : 0);
    norvane::CoreTypes::combineOptional(seed, e.notes);
    return seed;
}
