#pragma once

// Times of day shown to people, in the style of a locale.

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

    static TimeLocale enUS() { return {}; }
};

enum class TimeStyle {
    /// Hours and minutes: "1:05 PM".
    hoursAndMinutes,
    /// Hours, minutes and seconds, the medium style: "1:05:09 PM".
    hoursMinutesAndSeconds,
};

/// Formats the time of day of a date, without the date.
class TimeFormatter {
public:
    /// `utcOffsetSeconds` fixes the time zone; absent, the local time zone is
    /// used (`TZ`, else the system's).
    explicit TimeFormatter(TimeStyle style, TimeLocale locale = TimeLocale::enUS(),
                           std::optional<int> utcOffsetSeconds = std::nullopt);

    [[nodiscard]] std::string string(Date date) const;

private:
    TimeStyle style_;
    TimeLocale locale_;
    std::optional<int> utcOffsetSeconds_;
};

}  // namespace norvane::CoreTypes
