#pragma once
// Dates and times as the query dialogs take them: typed texts normalised to the server's
// "yyyy.mm.dd" (and "yyyy.mm.dd hh:mm:ss") forms, the quick range presets of the date labels,
// and the range check of a confirmed dialog.
//
// Everything here is a pure function of its arguments: the clock is passed in (localNow()
// reads it once), so the presets and the "no later than today" rule can be tested at any
// fixed moment. Texts are ASCII; any other byte or unit separates numbers. No locale is used.
#include <cstdint>
#include <string>
#include <string_view>

namespace orvane::util {

struct CivilDate {
    int year = 1900;
    int month = 1;
    int day = 1;
    bool operator==(const CivilDate&) const = default;
};

struct CivilDateTime {
    CivilDate date;
    int hour = 0;
    int minute = 0;
    int second = 0;
    bool operator==(const CivilDateTime&) const = default;
};

// The machine's local time now (seconds).
CivilDateTime localNow();

bool isLeapYear(int year);
// Days of a month (February 29 in Gregorian leap years); 0 for a month outside 1..12.
int daysInMonth(int year, int month);
// The date `days` after (or before) `date`.
CivilDate addDays(const CivilDate& date, int days);
// The moment `seconds` after (or before) `moment`.
CivilDateTime addSeconds(const CivilDateTime& moment, long long seconds);
// Whole days from `from` to `to` (negative when `to` is earlier), counting the time of day,
// truncated towards zero.
long long daysBetween(const CivilDateTime& from, const CivilDateTime& to);

// "%Y.%m.%d" and "%Y.%m.%d %H:%M:%S".
std::string formatDate(const CivilDate& date);
std::string formatDateTime(const CivilDateTime& moment);
// "%Y-%m-%d %H:%M:%S": the time stamps of exports and the settlement summary.
std::string formatDashedDateTime(const CivilDateTime& moment);

// The value every unusable date becomes.
inline constexpr char kNoDate[] = "1900.01.01";
inline constexpr char kNoDateTime[] = "1900.01.01 00:00:00";

// A typed business date as "yyyy.mm.dd". The numbers are the first three runs of digits
// (year, month, day), or a first run of exactly eight digits read as yyyymmdd. A year of one
// or two digits gets 2000 added. The day is clamped to the month's length (2023-2-30 gives
// 2023.02.28). A text (white space around it ignored) shorter than 8 or longer than 31
// characters, a year outside 1900..9999, a month outside 1..12 or a day outside 1..31 gives
// kNoDate.
std::string normalizeDate(std::string_view text);
std::string normalizeDate(std::u16string_view text);

// A typed time of the entry and sending columns as "yyyy.mm.dd hh:mm:ss": the first number
// is the year (2000..9999, else the whole value is kNoDateTime), then month (1..12), day
// (1..31, clamped to the month), hour (0..23), minute and second (0..59); each is taken only
// while the parts before it were valid and otherwise defaults to 1, 1, 0, 0, 0. A text shorter
// than 8 or longer than 31 characters gives kNoDateTime.
std::string normalizeTime(std::string_view text);
std::string normalizeTime(std::u16string_view text);

// The two texts of a date range in a dialog.
struct DateRangeText {
    std::string from;
    std::string to;
    bool operator==(const DateRangeText&) const = default;
};

// The range a dialog opens with: today - 30 days to today ("%Y.%m.%d").
DateRangeText defaultDateRange(const CivilDate& today);
// A click on a business-date label: comparing the texts as written, an empty "from" or one
// before the first of this month gives today to today; else a "from" that differs from "to"
// or is the first of this month gives the whole previous month; else (a single day of this
// month) the first of this month to today. Repeated clicks cycle today -> this month -> last
// month -> today.
DateRangeText nextDatePreset(std::string_view from, std::string_view to, const CivilDate& today);
// A click on a time label: now - `hours` to now ("%Y.%m.%d %H:%M:%S").
DateRangeText recentHours(const CivilDateTime& now, int hours);

// Messages of the range check, shown together under kDateErrorCaption.
inline constexpr std::u16string_view kBadFromDate = u"起始日期不对\r\n";
inline constexpr std::u16string_view kBadToDate = u"结束日期不对\r\n";
inline constexpr std::u16string_view kToBeforeFrom = u"结束日期早于起始日期";
inline constexpr std::u16string_view kDateErrorCaption = u"日期错误提示：";

// The outcome of checking a dialog's range.
struct DateRangeCheck {
    std::string from;            // normalised "from" as the dialog shows it afterwards
    std::string to;              // normalised "to" (a business date after today is today)
    std::string rangeFrom;       // what the statement compares with
    std::string rangeTo;
    std::u16string errors;       // empty when the range may be used
    bool ok() const { return errors.empty(); }
};

// A business-date range: both texts through normalizeDate ("起始日期不对\r\n" /
// "结束日期不对\r\n" for kNoDate), a "to" after today becomes today, the range runs from
// "from 0:0:0.0" to "to 23:59:59.998", and a "from" greater than the "to" (as texts) adds
// "结束日期早于起始日期".
DateRangeCheck checkDateRange(std::string_view from, std::string_view to, const CivilDate& today);
DateRangeCheck checkDateRange(std::u16string_view from, std::u16string_view to, const CivilDate& today);
// A range of entry or sending times: both texts through normalizeTime, used as they are;
// kNoDateTime adds "起始日期不对\r\n" / "结束日期不对\r\n", and a "from" greater than the "to"
// adds "结束日期早于起始日期".
DateRangeCheck checkTimeRange(std::string_view from, std::string_view to);
DateRangeCheck checkTimeRange(std::u16string_view from, std::u16string_view to);

}  // namespace orvane::util
