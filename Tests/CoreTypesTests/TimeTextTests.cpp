/*
 * Checks the text TimeFormatter makes from a Date. Both tests feed fixed UTC instants together
 * with a style, a locale and an offset in seconds, and compare the whole string, including the
 * narrow no-break space (U+202F) before AM and PM. The offset moves the clock time and, where a
 * date style is given, the date along with it.
 */
#include <gtest/gtest.h>

#include "CoreTypes/Text/TimeText.hpp"

namespace norvane::CoreTypes {
namespace {

/// 2024-05-01 at the given UTC time.
Date at(int hour, int minute, int second, double fraction = 0) {
    return Date::fromUnixSeconds(1714521600.0 + hour * 3600 + minute * 60 + second + fraction);
}

TEST(TimeFormatter, ShowsTheTimeOfDayInTheLocalesStyle) {
    const TimeLocale twentyFour{.uses24HourClock = true};
    struct Case {
        TimeStyle style;
        TimeLocale locale;
        int offset;
        Date date;
        const char* text;
    };
    // Parts of a unit are dropped, not rounded: 12:34:56.9 shows second 56, and 11:59:59 without
    // seconds shows 11:59. The hour after midnight reads 12 on the 12-hour clock. An offset may
    // cross midnight: 00:05:09 at -3600 becomes 23:05:09.
    const Case cases[] = {
        {TimeStyle::hoursMinutesAndSeconds, TimeLocale::enUS(), 0, at(12, 34, 56, 0.9),
         "12:34:56\u202FPM"},
        {TimeStyle::hoursMinutesAndSeconds, TimeLocale::enUS(), 0, at(0, 5, 9), "12:05:09\u202FAM"},
        {TimeStyle::hoursMinutesAndSeconds, TimeLocale::enUS(), 0, at(13, 0, 0), "1:00:00\u202FPM"},
        {TimeStyle::hoursAndMinutes, TimeLocale::enUS(), 0, at(11, 59, 59), "11:59\u202FAM"},
        {TimeStyle::hoursMinutesAndSeconds, TimeLocale::enUS(), 7200, at(23, 30, 0),
         "1:30:00\u202FAM"},
        {TimeStyle::hoursMinutesAndSeconds, twentyFour, -3600, at(0, 5, 9), "23:05:09"},
        {TimeStyle::hoursAndMinutes, twentyFour, 0, at(9, 5, 0), "09:05"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TimeFormatter(c.style, c.locale, c.offset).string(c.date), c.text) << c.text;
    }
}

TEST(TimeFormatter, PutsTheAbbreviatedDateOfTheSameTimeZoneBeforeTheTime) {
    const auto text = [](double unixSeconds, int offset) {
        return TimeFormatter(TimeStyle::hoursAndMinutes, TimeLocale::enUS(), offset,
                             DateStyle::abbreviated)
            .string(Date::fromUnixSeconds(unixSeconds));
    };
    // 2026-12-13 08:34:56 UTC.
    EXPECT_EQ(text(1797150896, 0), "Dec 13, 2026, 8:34\u202FAM");
    // 2027-01-01 00:30 UTC is still the last day of 2026 an hour west.
    EXPECT_EQ(text(1798763400, -3600), "Dec 31, 2026, 11:30\u202FPM");
    EXPECT_EQ(text(1798763400, 0), "Jan 1, 2027, 12:30\u202FAM");
}

}  // namespace
}  // namespace norvane::CoreTypes
