#pragma once

// Numbers as text: the standard description of a double (logs, reasons,
// error texts) and the formatter for numbers shown to people.

#include <concepts>
#include <cstdint>
#include <string>
#include <utility>

namespace norvane::CoreTypes {

/// The shortest decimal text that reads back to `value`, always with a
/// fractional part in decimal form ("1920.0", "-0.5", "0.1"). Magnitudes above
/// 2^53 or below 0.0001 use exponent form ("1e+16", "1e-05", "1.5e+20").
/// Non-finite values read "inf", "-inf" and "nan".
std::string describeDouble(double value);

/// Separators of a locale, as far as numbers need them.
struct NumberLocale {
    std::string decimalSeparator = ".";
    std::string groupingSeparator = ",";

    static NumberLocale enUS() { return {}; }
};

/// How many fraction digits to show and whether to group the integer part.
struct NumberStyle {
    int minimumFractionDigits = 0;
    int maximumFractionDigits = 0;
    bool usesGrouping = true;
};

/// Formats numbers for people. Values are rounded half to even on their
/// shortest decimal form, so 2.675 with two digits shows as 2.68 (as written)
/// rather than 2.67 (its binary value).
class NumberFormatter {
public:
    explicit NumberFormatter(NumberLocale locale = NumberLocale::enUS())
        : locale_(std::move(locale)) {}

    [[nodiscard]] const NumberLocale& locale() const { return locale_; }

    [[nodiscard]] std::string string(double value, const NumberStyle& style = {}) const;
    /// Any integer type, so that a plain `3840` is not ambiguous with the double form.
    template <std::integral Int>
    requires(!std::same_as<Int, bool>) [[nodiscard]] std::string
        string(Int value, bool usesGrouping = true) const {
        return integerString(static_cast<std::int64_t>(value), usesGrouping);
    }

private:
    [[nodiscard]] std::string integerString(std::int64_t value, bool usesGrouping) const;
    [[nodiscard]] std::string assemble(bool negative, std::string integerDigits,
                                       const std::string& fractionDigits, bool usesGrouping) const;

    NumberLocale locale_;
};

}  // namespace norvane::CoreTypes
