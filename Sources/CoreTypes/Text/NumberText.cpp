/*
 * Writes numbers as text without the C library's locale-dependent conversions. A double is first
 * reduced to its shortest round-trip digits and a point position; describeDouble lays these out in
 * one fixed form, while NumberFormatter rounds them to the style's limits and passes digit strings
 * to assemble for the sign and the locale's separators. Rounding sees the decimal digits, not the
 * binary value: 2.675 at two places is a tie and gives 2.68, though the stored double lies
 * slightly below it.
 */
#include "CoreTypes/Text/NumberText.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace norvane::CoreTypes {

namespace {

/// The shortest round-trip digits of a finite, non-zero magnitude, with the
/// position of the decimal point: value = 0.<digits> × 10^pointPosition.
struct Decimal {
    std::string digits;
    int pointPosition = 0;
};

// Takes apart the scientific form, which has one digit before the point: 1234.5 prints as
// "1.2345e+03", giving digits "12345" and exponent 3. The point position is one more, 4, because
// the digits are read as 0.12345. Zero must be handled by the caller.
Decimal shortestDecimal(double magnitude) {
    std::array<char, 64> buf{};
    const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), magnitude,
                                   std::chars_format::scientific);
    const std::string_view text(buf.data(), static_cast<std::size_t>(res.ptr - buf.data()));
    const auto e = text.find('e');
    Decimal d;
    for (char c : text.substr(0, e)) {
        if (c != '.') {
            d.digits.push_back(c);
        }
    }
    int exponent = 0;
    std::string_view exp = text.substr(e + 1);
    // from_chars does not accept a leading '+' and would leave the exponent at 0.
    if (!exp.empty() && exp.front() == '+') {
        exp.remove_prefix(1);
    }
    std::from_chars(exp.data(), exp.data() + exp.size(), exponent);
    d.pointPosition = exponent + 1;
    return d;
}

std::string scientificText(double value) {
    std::array<char, 64> buf{};
    const auto res =
        std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::scientific);
    return std::string(buf.data(), res.ptr);
}

}  // namespace

std::string describeDouble(double value) {
    if (std::isnan(value)) {
        return "nan";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-inf" : "inf";
    }
    if (value == 0) {
        // Negative zero compares equal to 0, so the sign bit is needed to tell the two apart.
        return std::signbit(value) ? "-0.0" : "0.0";
    }
    const Decimal d = shortestDecimal(std::fabs(value));
    // Whole numbers people count with stay in decimal form up to 2^53.
    if (d.pointPosition < -3 || std::fabs(value) > 9007199254740992.0) {
        // 0.0001 has point position -3 and stays decimal; 0.00001 has -4 and becomes "1e-05".
        return scientificText(value);
    }
    std::string out = value < 0 ? "-" : "";
    const int n = static_cast<int>(d.digits.size());
    // The point falls before, inside or after the digits: 0.05 is "5" at -1 and gets one zero
    // after "0.", 12.5 is "125" at 2, and 1200 is "12" at 4, padded to "1200.0".
    if (d.pointPosition <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-d.pointPosition), '0');
        out += d.digits;
    } else if (d.pointPosition < n) {
        out.append(d.digits, 0, static_cast<std::size_t>(d.pointPosition));
        out += '.';
        out.append(d.digits, static_cast<std::size_t>(d.pointPosition));
    } else {
        out += d.digits;
        out.append(static_cast<std::size_t>(d.pointPosition - n), '0');
        out += ".0";
    }
    return out;
}

std::string NumberFormatter::string(double value, const NumberStyle& style) const {
    if (std::isnan(value)) {
        return "NaN";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-∞" : "∞";
    }
    const int maxFraction = std::max(style.maximumFractionDigits, 0);
    // A minimum above the maximum is lowered to it, so the maximum wins.
    const int minFraction = std::clamp(style.minimumFractionDigits, 0, maxFraction);

    // Lay the shortest digits out as integer and fraction digits.
    std::string integer;
    std::string fraction;
    if (value != 0) {
        const Decimal d = shortestDecimal(std::fabs(value));
        const int n = static_cast<int>(d.digits.size());
        if (d.pointPosition <= 0) {
            fraction.assign(static_cast<std::size_t>(-d.pointPosition), '0');
            fraction += d.digits;
        } else if (d.pointPosition < n) {
            integer = d.digits.substr(0, static_cast<std::size_t>(d.pointPosition));
            fraction = d.digits.substr(static_cast<std::size_t>(d.pointPosition));
        } else {
            integer = d.digits;
            integer.append(static_cast<std::size_t>(d.pointPosition - n), '0');
        }
    }
    if (integer.empty()) {
        integer = "0";
    }

    // Round half to even at maxFraction digits.
    if (static_cast<int>(fraction.size()) > maxFraction) {
        const std::string dropped = fraction.substr(static_cast<std::size_t>(maxFraction));
        fraction.resize(static_cast<std::size_t>(maxFraction));
        bool up = false;
        if (dropped[0] > '5') {
            up = true;
        } else if (dropped[0] == '5') {
            // A 5 followed by other non-zero digits is more than half and rounds up. An exact tie
            // goes to the even neighbour: at zero places 2.5 gives 2, 3.5 gives 4 and 2.51 gives
            // 3.
            const bool exactHalf = dropped.find_first_not_of('0', 1) == std::string::npos;
            const char last = fraction.empty() ? integer.back() : fraction.back();
            up = !exactHalf || (last - '0') % 2 == 1;
        }
        if (up) {
            // Joining both parts lets a carry cross the decimal point. For 9.99 at one place, "99"
            // becomes "00" and then "100"; the fraction keeps its length of one, so the split
            // gives "10" and "0".
            std::string all = integer + fraction;
            std::size_t i = all.size();
            while (i > 0) {
                --i;
                if (all[i] == '9') {
                    all[i] = '0';
                    if (i == 0) {
                        all.insert(all.begin(), '1');
                        break;
                    }
                } else {
                    ++all[i];
                    break;
                }
            }
            integer = all.substr(0, all.size() - fraction.size());
            fraction = all.substr(all.size() - fraction.size());
        }
    }
    // Zeros beyond the minimum are dropped, including those a carry has just made.
    while (static_cast<int>(fraction.size()) > minFraction && fraction.back() == '0') {
        fraction.pop_back();
    }
    if (static_cast<int>(fraction.size()) < minFraction) {
        fraction.append(static_cast<std::size_t>(minFraction) - fraction.size(), '0');
    }

    // Tested after rounding, so that -0.004 at two places does not show a minus sign before zeros.
    const bool isZero = integer.find_first_not_of('0') == std::string::npos &&
                        fraction.find_first_not_of('0') == std::string::npos;
    return assemble(value < 0 && !isZero, std::move(integer), fraction, style.usesGrouping);
}

std::string NumberFormatter::integerString(std::int64_t value, bool usesGrouping) const {
    std::array<char, 24> buf{};
    const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), value);
    std::string digits(buf.data(), res.ptr);
    const bool negative = value < 0;
    if (negative) {
        // The sign is cut from the text instead of negating the value, because the smallest int64
        // has no positive counterpart.
        digits.erase(0, 1);
    }
    return assemble(negative, std::move(digits), {}, usesGrouping);
}

std::string NumberFormatter::assemble(bool negative, std::string integerDigits,
                                      const std::string& fractionDigits, bool usesGrouping) const {
    std::string out = negative ? "-" : "";
    if (usesGrouping && !locale_.groupingSeparator.empty()) {
        const std::size_t n = integerDigits.size();
        for (std::size_t i = 0; i < n; ++i) {
            // n - i is the number of digits still to be written, so groups are counted from the
            // right: "1234567" gets separators before i = 1 and i = 4.
            if (i > 0 && (n - i) % 3 == 0) {
                out += locale_.groupingSeparator;
            }
            out += integerDigits[i];
        }
    } else {
        out += integerDigits;
    }
    if (!fractionDigits.empty()) {
        out += locale_.decimalSeparator;
        out += fractionDigits;
    }
    return out;
}

}  // namespace norvane::CoreTypes
