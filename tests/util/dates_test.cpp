/*
 * Table-driven checks of the date helpers. normalizeDate and normalizeTime turn loosely typed text
 * into fixed dotted forms, or into the kNoDate or kNoDateTime markers. nextDatePreset steps
 * through preset ranges relative to a given day, and checkDateRange and checkTimeRange collect
 * error text alongside the query bounds. Every call receives today explicitly, so no result
 * depends on the clock. Failure output streams the typed input, so a broken row can be found in
 * its table.
 */
#include "util/dates.h"

#include <gtest/gtest.h>

#include <string>

namespace orvane::util {
namespace {

// The rows set the limits. Text of 7 characters or fewer, or of 34 characters, is refused, while a
// 19-character date with a time passes with the time dropped. A day past the month's end is
// clamped, but day 0, day 32, month 0 or 13, and years before 1900 are refused.
TEST(NormalizeDate, TypedBusinessDates) {
    const struct {
        const char* typed;
        const char* expected;
    } cases[] = {
        {"20240305", "2024.03.05"},
        {"2024.3.5", "2024.03.05"},
        {"24.03.05", "2024.03.05"},    // two-digit year + 2000
        {"2023-2-30", "2023.02.28"},   // day clamped to the month
        {"2024/2/30", "2024.02.29"},   // leap February
        {"1900.2.29", "1900.02.28"},   // a century that is no leap year
        {" 2024.3.5 ", "2024.03.05"},  // white space around is not counted
        {"2024.03.05 10:20:30", "2024.03.05"},
        {"24-3-5", kNoDate},           // 7 characters or fewer
        {"2024.3", kNoDate},
        {"", kNoDate},
        {"2024.03.05 and some text too long", kNoDate},  // 34 characters
        {"2024.13.05", kNoDate},
        {"2024.00.05", kNoDate},
        {"2024.03.00", kNoDate},
        {"2024.03.32", kNoDate},
        {"1899.12.31", kNoDate},
        {"abcdefghij", kNoDate},
        {"99999999999999999999", kNoDate},  // a run far beyond any year
    };
    for (const auto& c : cases) EXPECT_EQ(normalizeDate(std::string_view(c.typed)), c.expected) << c.typed;
    // The char16_t overload also takes a date written with the Chinese year, month and day markers
    // as separators.
    EXPECT_EQ(normalizeDate(std::u16string_view(u"2024年3月5日")), "2024.03.05");
}

// Unlike normalizeDate, this refuses two-digit years and years before 2000. Parsing stops at the
// first invalid part and zero-fills everything after it. In 2024.13.05 10:00 the month fails, so
// month and day become 01 and the time 00:00:00. In 10:61:00, only the minutes and seconds are
// zeroed.
TEST(NormalizeTime, EntryAndSendingTimes) {
    const struct {
        const char* typed;
        const char* expected;
    } cases[] = {
        {"2024.3.5 8:5:9", "2024.03.05 08:05:09"},
        {"2024.03.05", "2024.03.05 00:00:00"},
        {"2024.02.30 25:10:10", "2024.02.29 00:00:00"},  // clamped day; an invalid hour stops there
        {"2024.13.05 10:00", "2024.01.01 00:00:00"},     // an invalid month stops everything after it
        {"2024.03.05 10:61:00", "2024.03.05 10:00:00"},
        {"1999.03.05 10:00", kNoDateTime},                // years from 2000
        {"24.03.05 10:00", kNoDateTime},
        {"2024.3", kNoDateTime},
        {"2024.03.05 10:00:00 and more text", kNoDateTime},
    };
    for (const auto& c : cases) EXPECT_EQ(normalizeTime(std::string_view(c.typed)), c.expected) << c.typed;
}

// Feeding back the current range gives the next preset. An empty range gives today to today, today
// to today gives the month's first day to today, and that gives the whole previous month, which
// leads back to today. Any other range inside this month also gives the previous month.
TEST(DatePresets, CycleTodayThisMonthLastMonth) {
    const struct {
        CivilDate today;
        const char* from;
        const char* to;
        DateRangeText expected;
    } cases[] = {
        {{2024, 3, 15}, "", "", {"2024.03.15", "2024.03.15"}},
        {{2024, 3, 15}, "2024.03.15", "2024.03.15", {"2024.03.01", "2024.03.15"}},
        {{2024, 3, 15}, "2024.03.01", "2024.03.15", {"2024.02.01", "2024.02.29"}},  // leap February
        {{2024, 3, 15}, "2024.02.01", "2024.02.29", {"2024.03.15", "2024.03.15"}},
        {{2023, 3, 15}, "2023.03.01", "2023.03.15", {"2023.02.01", "2023.02.28"}},
        {{2023, 1, 10}, "2023.01.01", "2023.01.10", {"2022.12.01", "2022.12.31"}},  // across the year
        {{2023, 3, 1}, "2023.03.01", "2023.03.01", {"2023.02.01", "2023.02.28"}},   // today is the first
        {{2024, 3, 15}, "2024.03.10", "2024.03.12", {"2024.02.01", "2024.02.29"}},  // some range of this month
    };
    for (const auto& c : cases)
        EXPECT_EQ(nextDatePreset(c.from, c.to, c.today), c.expected) << c.from << " - " << c.to;
    // defaultDateRange goes 30 days back: from 2024.03.15, 14 days reach March 1 and 16 more reach
    // 2024.02.14 across leap February. recentHours ends at the given time and starts 2 hours
    // earlier, crossing the year boundary.
    EXPECT_EQ(defaultDateRange({2024, 3, 15}), (DateRangeText{"2024.02.14", "2024.03.15"}));
    EXPECT_EQ(recentHours({{2024, 1, 1}, 1, 0, 0}, 2), (DateRangeText{"2023.12.31 23:00:00", "2024.01.01 01:00:00"}));
}

// Bounds are filled in even when errors exist. An unreadable date falls back to 1900.01.01, the
// start gets 0:0:0.0, the end gets 23:59:59.998, and an end after today is cut to today. Each bad
// date adds a line ending in CR LF. The order message follows when the resulting end is before the
// start, as with the end x, whose 1900 fallback precedes 2024.03.01.
TEST(DateRangeCheck, BusinessDates) {
    const CivilDate today{2024, 3, 15};
    const struct {
        const char* from;
        const char* to;
        const char16_t* errors;
        const char* rangeFrom;
        const char* rangeTo;
    } cases[] = {
        {"2024.3.1", "2024.3.10", u"", "2024.03.01 0:0:0.0", "2024.03.10 23:59:59.998"},
        {"2024.3.1", "2024.12.31", u"", "2024.03.01 0:0:0.0", "2024.03.15 23:59:59.998"},  // no later than today
        {"2024.3.15", "2024.3.15", u"", "2024.03.15 0:0:0.0", "2024.03.15 23:59:59.998"},
        {"24-3-1", "2024.3.10", u"起始日期不对\r\n", "1900.01.01 0:0:0.0", "2024.03.10 23:59:59.998"},
        {"2024.3.1", "x", u"结束日期不对\r\n结束日期早于起始日期", "2024.03.01 0:0:0.0", "1900.01.01 23:59:59.998"},
        {"2024.3.10", "2024.3.1", u"结束日期早于起始日期", "2024.03.10 0:0:0.0", "2024.03.01 23:59:59.998"},
        {"", "", u"起始日期不对\r\n结束日期不对\r\n", "1900.01.01 0:0:0.0", "1900.01.01 23:59:59.998"},
    };
    for (const auto& c : cases) {
        const DateRangeCheck check = checkDateRange(std::string_view(c.from), std::string_view(c.to), today);
        EXPECT_EQ(check.errors, c.errors) << c.from << " - " << c.to;
        EXPECT_EQ(check.rangeFrom, c.rangeFrom) << c.from;
        EXPECT_EQ(check.rangeTo, c.rangeTo) << c.to;
    }
    // checkTimeRange takes no today and returns seconds-precision bounds; an end one minute before
    // the start is enough for kToBeforeFrom.
    const DateRangeCheck times = checkTimeRange(std::string_view("2024.3.5 10:00"), std::string_view("2024.3.5 9:59"));
    EXPECT_EQ(times.errors, kToBeforeFrom);
    EXPECT_EQ(times.rangeFrom, "2024.03.05 10:00:00");
    EXPECT_EQ(times.rangeTo, "2024.03.05 09:59:00");
}

// A start without a time is accepted against an end with one. An unreadable start gives only the
// start error with no order message. An end in 1999 fails the from-2000 rule and also counts as
// before the start.
TEST(DateRangeCheck, TimesThatDoNotNormaliseAreRefused) {
    const struct {
        const char* from;
        const char* to;
        const char16_t* errors;
    } cases[] = {
        {"2024.3.5", "2024.3.5 23:00", u""},
        {"abcdefgh", "2024.3.5 9:59", u"起始日期不对\r\n"},  // not a query from 1900 on
        {"2024.3.5 10:00", "1999.1.1 10:00", u"结束日期不对\r\n结束日期早于起始日期"},
        {"", "", u"起始日期不对\r\n结束日期不对\r\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(checkTimeRange(std::string_view(c.from), std::string_view(c.to)).errors, c.errors)
            << c.from << " - " << c.to;
}

// daysBetween truncates the elapsed time toward zero. March 1 00:00 to March 5 23:59:59 is 4 days
// and almost a full day, giving 4. Noon to the same day's midnight is minus half a day, giving 0,
// and March 5 00:00 to March 3 noon is minus 1.5 days, giving -1.
TEST(DateArithmetic, DaysAcrossMonthsAndTruncation) {
    EXPECT_EQ(addDays({2024, 2, 28}, 1), (CivilDate{2024, 2, 29}));
    EXPECT_EQ(addDays({2024, 3, 1}, -1), (CivilDate{2024, 2, 29}));
    EXPECT_EQ(addDays({2023, 12, 31}, 1), (CivilDate{2024, 1, 1}));
    EXPECT_EQ(daysBetween({{2024, 3, 1}}, {{2024, 3, 5}, 23, 59, 59}), 4);
    EXPECT_EQ(daysBetween({{2024, 3, 5}, 12, 0, 0}, {{2024, 3, 5}}), 0) << "truncated towards zero";
    EXPECT_EQ(daysBetween({{2024, 3, 5}}, {{2024, 3, 3}, 12, 0, 0}), -1);
    EXPECT_EQ(formatDashedDateTime({{2024, 3, 5}, 7, 8, 9}), "2024-03-05 07:08:09");
}

}  // namespace
}  // namespace orvane::util
