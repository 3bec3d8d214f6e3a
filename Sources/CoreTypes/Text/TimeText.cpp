/*
 * Turns a point in time into clock text, with an optional date in front. The constructor fixes
 * style, locale and zone; string() then splits the seconds into calendar parts, builds the time,
 * and joins date, time and day period in that order.
 */
#include "CoreTypes/Text/TimeText.hpp"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>
#include <time.h>

namespace norvane::CoreTypes {

TimeFormatter::TimeFormatter(TimeStyle style, TimeLocale locale,
                             std::optional<int> utcOffsetSeconds, DateStyle dateStyle)
    : style_(style),
      dateStyle_(dateStyle),
      locale_(std::move(locale)),
      utcOffsetSeconds_(utcOffsetSeconds) {
    // localtime_r need not read TZ itself.
    static const bool zoneRead = (::tzset(), true);
    (void)zoneRead;
}

std::string TimeFormatter::string(Date date) const {
    // Fractions are dropped, as clocks show them.
    auto seconds = static_cast<std::time_t>(std::floor(date.unixSeconds()));
    std::tm parts{};
    if (utcOffsetSeconds_) {
        // The offset is added first, so that the UTC split yields local clock parts: 0 seconds
        // with an offset of 3600 reads 01:00.
        seconds += *utcOffsetSeconds_;
        gmtime_r(&seconds, &parts);
    } else {
        localtime_r(&seconds, &parts);
    }
    int hour = parts.tm_hour;
    if (!locale_.uses24HourClock) {
        // Hours 0 and 12 both become 12, and 13 becomes 1.
        hour %= 12;
        if (hour == 0) {
            hour = 12;
        }
    }
    char text[32];
    if (style_ == TimeStyle::hoursMinutesAndSeconds) {
        std::snprintf(text, sizeof text, locale_.uses24HourClock ? "%02d:%02d:%02d" : "%d:%02d:%02d",
                      hour, parts.tm_min, parts.tm_sec);
    } else {
        std::snprintf(text, sizeof text, locale_.uses24HourClock ? "%02d:%02d" : "%d:%02d", hour,
                      parts.tm_min);
    }
    std::string out;
    if (dateStyle_ == DateStyle::abbreviated) {
        // tm_mon counts from 0, which matches the array, and tm_year from 1900, so 126 gives 2026.
        out = locale_.abbreviatedMonths.at(static_cast<std::size_t>(parts.tm_mon)) + " " +
              std::to_string(parts.tm_mday) + ", " + std::to_string(parts.tm_year + 1900) +
              locale_.dateTimeSeparator;
    }
    out += text;
    if (!locale_.uses24HourClock) {
        out += locale_.periodSeparator;
        // Asks the unfolded hour, since 1 AM and 1 PM are both 1 in `hour`.
        out += parts.tm_hour < 12 ? locale_.amSymbol : locale_.pmSymbol;
    }
    return out;
}

}  // namespace norvane::CoreTypes
