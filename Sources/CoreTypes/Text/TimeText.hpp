#pragma once

// Times of day, and dates with them, shown to people in the style of a
// locale.

#include <array>
#include <optional>
#include <string>

#include "CoreTypes/Date.hpp"

namespace norvane::CoreTypes {

/// What a locale needs for times of day.
struct TimeLocale {
    /// "13:05" rather than "1:05 PM".
    bool uses24HourClock = false;
    std::string amSymbol = "AM";
    std::string pmSymbol = "PM";
    /// Between the time and its day period: U+202F NARROW NO-BREAK SPACE in
    /// en_US, so that "PM" never wraps away from the time.
    std::string periodSeparator = "\u202F";
    /// The months in the abbreviated date style, January first.
    std::array<std::string, 12> abbreviatedMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    /// Between a date and its time of day.
    std::string dateTimeSeparator = ", ";

    static TimeLocale enUS() { return {}; }
};

enum class TimeStyle {
    /// Hours and minutes: "1:05 PM".
    hoursAndMinutes,
    /// Hours, minutes and seconds, the medium style: "1:05:09 PM".
    hoursMinutesAndSeconds,
};

enum class DateStyle {
    /// The time of day alone.
    none,
    /// The month abbreviated, the day and the year before the time: "Dec 13,
    /// 2026, 8:34 AM".
    abbreviated,
};

/// Formats the time of day of a date, with the date itself in front when a
/// date style asks for it.
class TimeFormatter {
public:
    /// `utcOffsetSeconds` fixes the time zone; absent, the local time zone is
    /// used (`TZ`, else the system's).
    explicit TimeFormatter(TimeStyle style, TimeLocale locale = TimeLocale::enUS(),
                           std::optional<int> utcOffsetSeconds = std::nullopt,
                           DateStyle dateStyle = DateStyle::none);

    [[nodiscard]] std::string string(Date date) const;

private:
    TimeStyle style_;
    DateStyle dateStyle_;
    TimeLocale locale_;
    std::optional<int> utcOffsetSeconds_;
};

}  // namespace norvane::CoreTypes
