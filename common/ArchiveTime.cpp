/*
 * Converts the meter's TIME second count to and from a calendar moment and formats moments as
 * text. DecodeTimeRaw splits the count into time of day and a day number, then finds year, month
 * and day on a calendar whose years start on 1 March. DecodeTime and EncodeTime wrap that
 * arithmetic with the summer-time hour. IsSummerTime decides that hour from the date alone, using
 * the last Sundays of March and October. The text functions write digits straight into a
 * preallocated QString.
 */
#include "ArchiveTime.h"

#include <charconv>

namespace Oldk57 {
namespace {

// The floor keeps days * 16 at or above 1954, so the unsigned subtraction of the year step cannot
// wrap. A floored count decodes into 1992 and is then refused by ValidYear.
constexpr uint32_t kRawFloor = 31536000u;  // counts below one year decode as if they were one year

bool ValidYear(int year) { return year >= 1993 && year <= 2099; }

// Day of the week, 1 = Monday .. 7 = Sunday (Sakamoto's method).
int Weekday(int day, int month, int year)
{
    static const int offsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    if (month < 3)
        --year;
    const int sundayBased = (year + year / 4 - year / 100 + year / 400 + offsets[month - 1] + day) % 7;
    return sundayBased == 0 ? 7 : sundayBased;
}

int LastSundayOf31DayMonth(int month, int year)
{
    const int weekday = Weekday(31, month, year);
    // Steps back from the 31st to the Sunday before it, because with Monday as 1, 31 - weekday is
    // that Sunday. For example, 31 October 2024 is a Thursday (4), giving 27.
    return weekday == 7 ? 31 : 31 - weekday;
}

// Two digits of 0..99 written in place: dates and times fill every row of a grid or a page.
QChar* TwoDigits(QChar* at, int value)
{
    // Only the last two decimal digits of value are written.
    at[0] = QLatin1Char(char('0' + value / 10 % 10));
    at[1] = QLatin1Char(char('0' + value % 10));
    return at + 2;
}

}  // namespace

std::optional<TK57DateTime> DecodeTimeRaw(uint32_t time)
{
    uint32_t s = time < kRawFloor ? kRawFloor : time;
    TK57DateTime m;
    m.Second = s % 60;
    const uint32_t s1 = s / 60;
    m.Minute = s1 % 60;
    const uint32_t s2 = s1 / 60;
    m.Hour = s2 % 24;
    const uint32_t days = s2 / 24;

    // A calendar whose year starts on 1 March: 1461 days per four years, 30.6 days per month.
    const uint32_t y = (days * 16 - 1954) / 5844;
    // Example: TIME 37065600 gives 429 days, y = 0, d = 429, mm = 14 and day = 1. Month 13 wraps
    // to 1, and January moves the year from 1992 to 1993.
    uint32_t year = 1992 + y;
    const uint32_t d = days - (y * 1461) / 4;
    const uint32_t mm = (d * 16384) / 501352;
    const uint32_t day = d - (mm * 501352) / 16384;
    uint32_t month = mm - 1;
    if (month >= 13)
        month -= 12;
    if (month == 1 || month == 2)
        ++year;
    if (!ValidYear(int(year)))
        return std::nullopt;
    m.Day = uint8_t(day);
    m.Month = uint8_t(month);
    m.Year = uint16_t(year);
    return m;
}

bool IsSummerTime(int day, int month, int year)
{
    const int start = LastSundayOf31DayMonth(3, year);
    const int end = LastSundayOf31DayMonth(10, year);
    const bool afterStart = month > 3 || (month == 3 && day >= start);
    const bool beforeEnd = month < 10 || (month == 10 && day < end);
    return afterStart && beforeEnd;
}

std::optional<TK57DateTime> DecodeTime(uint32_t time)
{
    const auto raw = DecodeTimeRaw(time);
    if (!raw)
        return std::nullopt;
    // The hour is added to the count and the whole count is decoded again, so a moment late in a
    // day can roll over into the next day.
    if (IsSummerTime(raw->Day, raw->Month, raw->Year))
        return DecodeTimeRaw(time + 3600u);
    return raw;
}

std::optional<uint32_t> EncodeTime(const TK57DateTime& m)
{
    const int day = m.Day, month = m.Month, year = m.Year;
    if (day == 0 || day > 31 || month == 0 || month > 12 || !ValidYear(year))
        return std::nullopt;
    if ((month == 2 || month == 4 || month == 6 || month == 9 || month == 11) && day > 30)
        return std::nullopt;
    if (month == 2 && day > 29)
        return std::nullopt;
    // Within 1993..2099 every year divisible by 4 is a leap year, so year % 4 alone decides 29
    // February.
    if (month == 2 && year % 4 != 0 && day > 28)
        return std::nullopt;

    const uint32_t M = month > 2 ? month + 1 : month + 13;
    const uint32_t Y = month > 2 ? year : year - 1;
    // Mirrors the decode: January and February count as months 13 and 14 of the previous year. For
    // 1993-01-01, M = 14 and Y = 1992 give days = 428 + 1 = 429, which is TIME 37065600.
    const uint32_t days = ((Y - 1992) * 1461) / 4 + (M * 501352) / 16384 + uint32_t(day);
    uint32_t time = ((days * 24 + m.Hour) * 60 + m.Minute) * 60 + m.Second;
    if (IsSummerTime(day, month, year))
        time -= 3600u;
    return time;
}

QString DateText(const TK57DateTime& m)
{
    char year[8];
    // to_chars writes the year's digits without a terminator, so yearLength comes from the
    // returned pointer. It sizes the text to 10 characters for a four-digit year.
    const int yearLength = int(std::to_chars(year, year + sizeof year, m.Year).ptr - year);
    QString text(6 + yearLength, Qt::Uninitialized);
    QChar* at = TwoDigits(text.data(), m.Day);
    *at++ = QLatin1Char('.');
    at = TwoDigits(at, m.Month);
    *at++ = QLatin1Char('.');
    for (int i = 0; i < yearLength; ++i)
        *at++ = QLatin1Char(year[i]);
    return text;
}

QString TimeText(const TK57DateTime& m)
{
    QString text(8, Qt::Uninitialized);
    QChar* at = TwoDigits(text.data(), m.Hour);
    *at++ = QLatin1Char(':');
    at = TwoDigits(at, m.Minute);
    *at++ = QLatin1Char(':');
    TwoDigits(at, m.Second);
    return text;
}

QString TimeDateText(const TK57DateTime& m) { return TimeText(m) + QLatin1Char(' ') + DateText(m); }

}  // namespace Oldk57
