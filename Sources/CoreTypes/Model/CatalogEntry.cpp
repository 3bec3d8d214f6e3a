/*
 * Reduces a catalogued model's pixel size to an aspect ratio, names the picker's sections, and
 * gives entries their JSON form and hash. The ratio is worked out on unsigned magnitudes and the
 * signs are put back at the end, so that the whole 64-bit range can be handled. The hash takes in
 * the fields that the entry's defaulted equality compares, and the two have to stay in step.
 */
#include "CoreTypes/Model/CatalogEntry.hpp"

#include <functional>
#include <limits>

#include "CoreTypes/Coding/JsonCoding.hpp"
#include "CoreTypes/Model/Hashing.hpp"
#include "CoreTypes/Model/RawValueCoding.hpp"

namespace norvane::CoreTypes {

namespace {

// -5 gives 5, and INT64_MIN gives 2^63, which only the unsigned type can hold.
std::uint64_t magnitude(std::int64_t v) {
    // Negating in unsigned arithmetic keeps INT64_MIN representable.
    return v < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
}

// Divides the magnitude and restores the sign: -1920 by 120 gives -16. The divisor must not be 0.
std::int64_t signedQuotient(std::int64_t value, std::uint64_t divisor) {
    const std::uint64_t q = magnitude(value) / divisor;
    if (value >= 0) {
        return static_cast<std::int64_t>(q);
    }
    // q is at most 2^63 here, which is exactly INT64_MIN once negated.
    return q == std::uint64_t{1} << 63 ? std::numeric_limits<std::int64_t>::min()
                                       : -static_cast<std::int64_t>(q);
}

// Hashes presence before the value, so an absent year feeds in 0 alone while a year of 0 feeds in
// 1 and then its own hash.
template <class T>
void combineOptional(std::size_t& seed, const std::optional<T>& v) {
    hashCombine(seed, v.has_value() ? 1 : 0);
    if (v) {
        hashCombine(seed, std::hash<T>{}(*v));
    }
}

}  // namespace

std::string_view pickerTitle(CatalogFamily family) {
    switch (family) {
        case CatalogFamily::external:
            return "External displays";
        case CatalogFamily::macbook:
            return "MacBook";
        case CatalogFamily::iMac:
            return "iMac";
        case CatalogFamily::iPad:
            return "iPad";
        case CatalogFamily::common:
            return "Common formats";
    }
    // Reached only by a value outside the enumerators, for example from a cast; the title is then
    // empty.
    return {};
}

std::pair<std::int64_t, std::int64_t> CatalogEntry::aspectRatio() const {
    // Euclid on the magnitudes: the same divisor as on the signed values, but
    // no overflow or trap for INT64_MIN, which an overlay file may carry.
    std::uint64_t a = magnitude(pixelWidth);
    std::uint64_t b = magnitude(pixelHeight);
    // 3840 x 2160 runs through the pairs (2160, 1680), (1680, 480), (480, 240) and (240, 0), so
    // the divisor is 240 and the result 16 and 9.
    while (b != 0) {
        const std::uint64_t r = a % b;
        a = b;
        b = r;
    }
    // `a` is 0 only when both sizes are 0; dividing by 1 then gives (0, 0) instead of a division
    // by zero.
    const std::uint64_t g = a == 0 ? 1 : a;
    return {signedQuotient(pixelWidth, g), signedQuotient(pixelHeight, g)};
}

// The exact reduced ratio, not the nearest familiar one: 1366 x 768 gives "683:384".
std::string CatalogEntry::aspectRatioString() const {
    const auto [w, h] = aspectRatio();
    return std::to_string(w) + ":" + std::to_string(h);
}

Json JsonCodec<CatalogFamily>::encode(const CatalogFamily& v) {
    return Coding::encodeRawValue(v);
}

CatalogFamily JsonCodec<CatalogFamily>::decode(const Json& j, const CodingPath& p) {
    return Coding::decodeRawValue<CatalogFamily>(j, p);
}

Json JsonCodec<CatalogEntry>::encode(const CatalogEntry& v) {
    Coding::ObjectWriter w;
    // Year, diagonal, pixel density and notes are left out when absent; the other keys are what
    // the decoder requires.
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
    // The key is required, but the list itself may be empty.
    e.refreshRates = r.required<std::vector<double>>("refreshRates");
    e.hiDPI = r.required<bool>("hiDPI");
    e.verified = r.required<bool>("verified");
    e.notes = r.optional<std::string>("notes");
    return e;
}

}  // namespace norvane::CoreTypes

// Equal entries must hash alike, so a field may be fed in here only if equality compares it as
// well. Being noexcept, the function would end the program if a hash it calls threw.
std::size_t std::hash<norvane::CoreTypes::CatalogEntry>::operator()(
    const norvane::CoreTypes::CatalogEntry& e) const noexcept {
    using norvane::CoreTypes::combineOptional;
    using norvane::CoreTypes::hashCombine;
    std::size_t seed = norvane::CoreTypes::hashValues(e.id, e.vendor, e.family, e.name);
    combineOptional(seed, e.year);
    combineOptional(seed, e.diagonalInches);
    hashCombine(seed, norvane::CoreTypes::hashValues(e.pixelWidth, e.pixelHeight));
    combineOptional(seed, e.nativePPI);
    // The count goes in before the rates, so that lists of different length differ from the start
    // and not only by what follows them.
    hashCombine(seed, e.refreshRates.size());
    for (double rate : e.refreshRates) {
        hashCombine(seed, std::hash<double>{}(rate));
    }
    hashCombine(seed, norvane::CoreTypes::hashValues(e.hiDPI, e.verified));
    combineOptional(seed, e.notes);
    return seed;
}
