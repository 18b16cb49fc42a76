/*
 * Converts between civil dates and counts of days or seconds since 1970-01-01, and builds the date
 * arithmetic, formatting, parsing of typed text and range checks on top of that. Arithmetic
 * follows one path: daysFromCivil or secondsOf turns a date into a linear count, the count is
 * shifted, and civilFromDays or fromSeconds turns it back. The parsers trim the text, check its
 * length, take up to three or six runs of digits with digitRuns, validate them and pass the result
 * to formatDate or formatDateTime. The range checks compare the formatted strings as text. Years
 * are four digits and the other fields are two, so text order matches time order.
 */
#include "util/dates.h"

#include <ctime>

#include "util/numbers.h"

namespace orvane::util {
namespace {

// Days since 1970-01-01 of a proleptic Gregorian date.
long long daysFromCivil(int y, int m, int d) {
    // January and February move to the end of the previous year, so the leap day is the last day
    // of the counting year. For example, 2024-02-10 is counted in year 2023.
    y -= m <= 2;
    // This is floor division for negative years as well: y - 399 rounds toward minus infinity, so
    // year -1 falls in era -1, not era 0.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    // The day of the year is counted from March 1, and (153*mp+2)/5 is the number of days before
    // month index mp. For May, mp=2 gives (306+2)/5 = 61, which is 31 days of March plus 30 of
    // April.
    const long long doy = (153LL * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    // The terms yoe/4 - yoe/100 insert the leap days of the years already passed in this 400-year
    // era.
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // Each era is 146097 days. The offset 719468 moves day 0 to 1970-01-01: for that date, era 4
    // and doe 135080 give 584388 + 135080 - 719468 = 0.
    return era * 146097 + doe - 719468;
}

// Inverse of daysFromCivil: it shifts the count back to start at 0000-03-01, then finds the era,
// the year of the era and the day of the year.
CivilDate civilFromDays(long long z) {
    z += 719468;
    // Floor division, so negative day counts land in the earlier era.
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    // Subtracting the leap days of the era before dividing keeps the last day of a leap year, day
    // 365, in the same year.
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // A March-based month index of 10 or 11 is January or February, which belong to the following
    // civil year.
    const long long y = yoe + era * 400 + (m <= 2);
    return {static_cast<int>(y), m, d};
}

// The date and time are counted as given, with no time zone applied.
long long secondsOf(const CivilDateTime& t) {
    return daysFromCivil(t.date.year, t.date.month, t.date.day) * 86400LL + t.hour * 3600LL + t.minute * 60LL +
           t.second;
}

// Floors the division so the time of day is never negative. For example, s = -1 gives days = 0 and
// rest = -1, which is corrected to days = -1 and rest = 86399, that is 1969-12-31 23:59:59.
CivilDateTime fromSeconds(long long s) {
    long long days = s / 86400;
    long long rest = s % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    CivilDateTime t;
    t.date = civilFromDays(days);
    t.hour = static_cast<int>(rest / 3600);
    t.minute = static_cast<int>(rest / 60 % 60);
    t.second = static_cast<int>(rest % 60);
    return t;
}

// The sign goes first and the zeros pad only the digits, so the sign does not count toward the
// width. A width of 0 means no padding: 7 with width 2 gives "07", and -5 gives "-05".
void appendPadded(std::string& out, long long value, int width) {
    const std::string digits = formatInteger(value < 0 ? -value : value);
    if (value < 0) out += '-';
    for (int i = static_cast<int>(digits.size()); i < width; ++i) out += '0';
    out += digits;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// Trims the six characters that isSpace accepts from both ends; no locale is used.
std::string_view trim(std::string_view text) {
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
}

// A run of ASCII digits: its value (capped, so no run overflows) and its length.
struct Run {
    long long value = 0;
    std::size_t digits = 0;
};

// Up to N runs of digits of `text`, in order; returns how many there were.
template <std::size_t N>
std::size_t digitRuns(std::string_view text, Run (&runs)[N]) {
    std::size_t found = 0;
    std::size_t i = 0;
    while (i < text.size() && found < N) {
        if (text[i] < '0' || text[i] > '9') {
            ++i;
            continue;
        }
        Run run;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            // Accumulation stops once the value reaches 100000000, so the value keeps at most the
            // first nine digits while digits counts the whole run. "1234567890123" gives 123456789
            // and 13.
            if (run.value < 100000000LL) run.value = run.value * 10 + (text[i] - '0');
            ++run.digits;
            ++i;
        }
        // Slots after the returned count keep their default values.
        runs[found++] = run;
    }
    return found;
}

// The length is checked on the trimmed text: 8 to 31 characters.
bool lengthAccepted(std::string_view trimmed) { return trimmed.size() >= 8 && trimmed.size() <= 31; }

}  // namespace

CivilDateTime localNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r fills the caller's struct; its result is not checked.
    localtime_r(&now, &local);
    // A leap second of 60 is clamped to 59.
    return {{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday}, local.tm_hour, local.tm_min,
            local.tm_sec > 59 ? 59 : local.tm_sec};
}

// 1900 is not a leap year; 2000 is.
bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

// The date goes through the day count, so it crosses month and year ends: 2024-03-01 with -1 gives
// 2024-02-29.
CivilDate addDays(const CivilDate& date, int days) {
    return civilFromDays(daysFromCivil(date.year, date.month, date.day) + days);
}

CivilDateTime addSeconds(const CivilDateTime& moment, long long seconds) {
    return fromSeconds(secondsOf(moment) + seconds);
}

long long daysBetween(const CivilDateTime& from, const CivilDateTime& to) {
    // Integer division truncates toward zero, so a difference of -1.5 days gives -1.
    return (secondsOf(to) - secondsOf(from)) / 86400;
}

// The year is not padded, and month and day are padded to two digits: {2023, 2, 5} gives
// "2023.02.05".
std::string formatDate(const CivilDate& date) {
    std::string out;
    appendPadded(out, date.year, 0);
    out += '.';
    appendPadded(out, date.month, 2);
    out += '.';
    appendPadded(out, date.day, 2);
    return out;
}

std::string formatDateTime(const CivilDateTime& moment) {
    std::string out = formatDate(moment.date);
    out += ' ';
    appendPadded(out, moment.hour, 2);
    out += ':';
    appendPadded(out, moment.minute, 2);
    out += ':';
    appendPadded(out, moment.second, 2);
    return out;
}

std::string formatDashedDateTime(const CivilDateTime& moment) {
    std::string out;
    appendPadded(out, moment.date.year, 0);
    out += '-';
    appendPadded(out, moment.date.month, 2);
    out += '-';
    appendPadded(out, moment.date.day, 2);
    out += ' ';
    appendPadded(out, moment.hour, 2);
    out += ':';
    appendPadded(out, moment.minute, 2);
    out += ':';
    appendPadded(out, moment.second, 2);
    return out;
}

std::string normalizeDate(std::string_view text) {
    text = trim(text);
    if (!lengthAccepted(text)) return kNoDate;
    Run runs[3];
    const std::size_t found = digitRuns(text, runs);
    long long y = 0, m = 0, d = 0;
    // A run of exactly eight digits is split as yyyymmdd: "20230215" gives 2023, 2 and 15.
    if (found >= 1 && runs[0].digits == 8) {
        y = runs[0].value / 10000;
        m = runs[0].value / 100 % 100;
        d = runs[0].value % 100;
    } else {
        y = found >= 1 ? runs[0].value : 0;
        m = found >= 2 ? runs[1].value : 0;
        d = found >= 3 ? runs[2].value : 0;
        // Only a year of one or two digits gets 2000 added: "23.2.5" gives 2023. A three-digit
        // year such as 123 stays as it is and fails the 1900 check.
        if (found >= 1 && runs[0].digits <= 2) y += 2000;
    }
    if (y < 1900 || y > 9999 || m < 1 || m > 12 || d < 1 || d > 31) return kNoDate;
    const int last = daysInMonth(static_cast<int>(y), static_cast<int>(m));
    // The day is clamped only after the 1..31 check: 2023.2.30 gets last = 28 and becomes
    // 2023.02.28.
    return formatDate({static_cast<int>(y), static_cast<int>(m), d > last ? last : static_cast<int>(d)});
}

std::string normalizeDate(std::u16string_view text) { return normalizeDate(asciiForParsing(text)); }

std::string normalizeTime(std::string_view text) {
    text = trim(text);
    if (!lengthAccepted(text)) return kNoDateTime;
    Run runs[6];
    const std::size_t found = digitRuns(text, runs);
    if (found < 1 || runs[0].value < 2000 || runs[0].value > 9999) return kNoDateTime;
    // The defaults are month 1, day 1 and 00:00:00; the year is set next.
    CivilDateTime t;
    t.date.year = static_cast<int>(runs[0].value);
    // Each part counts only while every part before it was valid.
    struct Part {
        int* field;
        long long low, high;
    } parts[] = {{&t.date.month, 1, 12}, {&t.date.day, 1, 31}, {&t.hour, 0, 23}, {&t.minute, 0, 59},
                 {&t.second, 0, 59}};
    // The loop stops at the first missing or out-of-range part, and later parts keep their
    // defaults even when valid. "2023-13-05 10:00" gives "2023.01.01 00:00:00".
    for (std::size_t i = 0; i < 5; ++i) {
        // runs[i + 1] exists only when found > i + 1.
        if (i + 1 >= found) break;
        const Run& run = runs[i + 1];
        if (run.value < parts[i].low || run.value > parts[i].high) break;
        *parts[i].field = static_cast<int>(run.value);
    }
    const int last = daysInMonth(t.date.year, t.date.month);
    if (t.date.day > last) t.date.day = last;
    return formatDateTime(t);
}

std::string normalizeTime(std::u16string_view text) { return normalizeTime(asciiForParsing(text)); }

DateRangeText defaultDateRange(const CivilDate& today) {
    return {formatDate(addDays(today, -30)), formatDate(today)};
}

// All tests compare the "yyyy.mm.dd" texts as strings against the first of the current month.
DateRangeText nextDatePreset(std::string_view from, std::string_view to, const CivilDate& today) {
    const std::string first = formatDate({today.year, today.month, 1});
    if (from.empty() || from < std::string_view(first)) return {formatDate(today), formatDate(today)};
    if (from != to || from == std::string_view(first)) {
        // January wraps to December of the previous year.
        const int year = today.month == 1 ? today.year - 1 : today.year;
        const int month = today.month == 1 ? 12 : today.month - 1;
        return {formatDate({year, month, 1}), formatDate({year, month, daysInMonth(year, month)})};
    }
    return {first, formatDate(today)};
}

DateRangeText recentHours(const CivilDateTime& now, int hours) {
    // The shift goes through seconds, so it crosses day and year ends: 2 hours before 2024.01.01
    // 01:00:00 gives 2023.12.31 23:00:00.
    return {formatDateTime(addSeconds(now, -3600LL * hours)), formatDateTime(now)};
}

DateRangeCheck checkDateRange(std::string_view from, std::string_view to, const CivilDate& today) {
    DateRangeCheck check;
    check.from = normalizeDate(from);
    check.to = normalizeDate(to);
    if (check.from == kNoDate) check.errors += kBadFromDate;
    if (check.to == kNoDate) check.errors += kBadToDate;
    const std::string todayText = formatDate(today);
    // Fixed-width texts compare in date order. kNoDate sorts before any real today, so it is never
    // replaced here.
    if (check.to > todayText) check.to = todayText;
    // On equal dates, "0:0:0.0" still sorts before "23:59:59.998" because '0' < '2'.
    check.rangeFrom = check.from + " 0:0:0.0";
    check.rangeTo = check.to + " 23:59:59.998";
    // Runs after the clamp, so a "from" later than today, with "to" clamped to today, is reported.
    if (check.rangeFrom > check.rangeTo) check.errors += kToBeforeFrom;
    return check;
}

DateRangeCheck checkDateRange(std::u16string_view from, std::u16string_view to, const CivilDate& today) {
    return checkDateRange(asciiForParsing(from), asciiForParsing(to), today);
}

DateRangeCheck checkTimeRange(std::string_view from, std::string_view to) {
    DateRangeCheck check;
    // The normalised text is both what the dialog shows and what the statement compares.
    check.from = check.rangeFrom = normalizeTime(from);
    check.to = check.rangeTo = normalizeTime(to);
    // A text that gives no time is refused like a business date: run from 1900 on, the query
    // would list every record ever made.
    if (check.from == kNoDateTime) check.errors += kBadFromDate;
    if (check.to == kNoDateTime) check.errors += kBadToDate;
    // Fixed-width texts, so string order is time order.
    if (check.rangeFrom > check.rangeTo) check.errors += kToBeforeFrom;
    return check;
}

DateRangeCheck checkTimeRange(std::u16string_view from, std::u16string_view to) {
    return checkTimeRange(asciiForParsing(from), asciiForParsing(to));
}

}  // namespace orvane::util
