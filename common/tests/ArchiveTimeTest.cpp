/*
 * Tests the archive time codec. DecodeTime turns a 32-bit seconds count into an optional local
 * date and time, with summer time, and gives nothing outside 1993 to 2099. EncodeTime goes back
 * and refuses impossible or out-of-range dates. IsSummerTime decides the shift by whole calendar
 * days. The text helpers print "HH:mm:ss dd.MM.yyyy".
 */
#include "ArchiveTime.h"

#include <QDateTime>
#include <gtest/gtest.h>

using namespace Oldk57;

namespace {

// Turns a failed decode into "invalid", so valid and invalid cases compare as strings in one
// table.
std::string Text(const std::optional<TK57DateTime>& m)
{
    return m ? TimeDateText(*m).toStdString() : std::string("invalid");
}

// Arguments come day first and year last, and are rebuilt in the struct's field order, seconds
// first.
TK57DateTime At(int day, int month, int year, int hour, int minute, int second)
{
    return TK57DateTime{uint8_t(second), uint8_t(minute), uint8_t(hour), uint8_t(day), uint8_t(month),
                        uint16_t(year)};
}

}  // namespace

TEST(ArchiveTime, DecodesKnownCounts)
{
    // 37065599 and 3413664000 sit one second either side of the valid range. The spring pair lies
    // 3600 seconds apart yet reads 23:00 and 01:00, so 00:xx on 28 March never appears. The autumn
    // pair also lies 3600 apart and reads 00:30 both times.
    const struct {
        uint32_t time;
        const char* text;
    } cases[] = {
        {0, "invalid"},
        {31535999, "invalid"},
        {37065599, "invalid"},
        {37065600, "00:00:00 01.01.1993"},
        {3413663999u, "23:59:59 31.12.2099"},
        {3413664000u, "invalid"},
        {4294967295u, "invalid"},
        {602535138, "18:52:18 02.12.2010"},
        {589201200, "12:00:00 01.07.2010"},
        // 2010: summer time from Sunday 28 March to Sunday 31 October.
        {580950000, "23:00:00 27.03.2010"},
        {580953600, "01:00:00 28.03.2010"},
        {599700600, "00:30:00 31.10.2010"},
        {599704200, "00:30:00 31.10.2010"},
        {uint32_t(-1000), "invalid"},  // a negative table value taken modulo 2^32
    };
    for (const auto& c : cases)
        EXPECT_EQ(Text(DecodeTime(c.time)), c.text) << c.time;
}

TEST(ArchiveTime, EncodesKnownMoments)
{
    // 29.02.2000 exists because 2000 is a leap year, so it lands one day after 28.02. 29.02.1997,
    // 31 April, day 0 and month 13 have no time. 1992 and 2100 fall outside the range.
    const struct {
        TK57DateTime moment;
        std::optional<uint32_t> time;
    } cases[] = {
        {At(2, 12, 2010, 18, 52, 18), 602535138u},
        {At(1, 7, 2010, 12, 0, 0), 589201200u},
        {At(30, 10, 2010, 23, 30, 0), 599697000u},
        {At(1, 1, 1993, 0, 0, 0), 37065600u},
        {At(31, 12, 2099, 23, 59, 59), 3413663999u},
        {At(29, 2, 2000, 0, 0, 0), EncodeTime(At(28, 2, 2000, 0, 0, 0)).value() + 86400u},
        {At(29, 2, 1997, 0, 0, 0), std::nullopt},
        {At(31, 4, 2000, 0, 0, 0), std::nullopt},
        {At(0, 4, 2000, 0, 0, 0), std::nullopt},
        {At(1, 13, 2000, 0, 0, 0), std::nullopt},
        {At(1, 1, 1992, 0, 0, 0), std::nullopt},
        {At(1, 1, 2100, 0, 0, 0), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EncodeTime(c.moment), c.time) << TimeDateText(c.moment).toStdString();
}

TEST(ArchiveTime, SkippedHourOfSummerStartEncodesToTheHourBefore)
{
    // 00:30 on 28 March is never decoded, but it still encodes, as standard time. That value
    // decodes to the hour before it on the previous day.
    const auto time = EncodeTime(At(28, 3, 2010, 0, 30, 0));
    ASSERT_TRUE(time);
    EXPECT_EQ(Text(DecodeTime(*time)), "23:30:00 27.03.2010");
}

TEST(ArchiveTime, SummerTimeRuleUsesWholeCalendarDays)
{
    // The switch happens at midnight of the changeover day, not at a clock hour. All of 28 March
    // 2010 is summer time, and all of 31 October 2010 is not.
    EXPECT_FALSE(IsSummerTime(27, 3, 2010));
    EXPECT_TRUE(IsSummerTime(28, 3, 2010));
    EXPECT_TRUE(IsSummerTime(30, 10, 2010));
    EXPECT_FALSE(IsSummerTime(31, 10, 2010));
    // 31 March 2013 and 31 October 2010 are Sundays themselves.
    EXPECT_FALSE(IsSummerTime(30, 3, 2013));
    EXPECT_TRUE(IsSummerTime(31, 3, 2013));
}

TEST(ArchiveTime, Texts)
{
    const TK57DateTime m = At(2, 3, 2001, 4, 5, 6);
    EXPECT_EQ(DateText(m), QStringLiteral("02.03.2001"));
    EXPECT_EQ(TimeText(m), QStringLiteral("04:05:06"));
    EXPECT_EQ(TimeDateText(m), QStringLiteral("04:05:06 02.03.2001"));
}

// Checks the codec over the whole valid range against Qt's own calendar
// arithmetic and an independently written last-Sunday rule.
TEST(ArchiveTime, AgreesWithQtCalendarOverTheValidRange)
{
    // The reference local time is the epoch plus t seconds in UTC, moved one hour forward inside
    // the summer window.
    const QDateTime epoch(QDate(1991, 10, 30), QTime(0, 0), Qt::UTC);
    // Starts at day 31, which March and October both have, and steps back dayOfWeek % 7 days. Qt
    // numbers Sunday 7, so a Sunday steps back 0.
    auto lastSunday = [](int year, int month) {
        QDate d(year, month, 31);
        return d.addDays(-(d.dayOfWeek() % 7));
    };
    int checked = 0;
    // 999983 seconds is 11 days 13:46:23. That is not a whole number of hours, so the samples
    // reach many times of day.
    for (uint64_t t = FirstValidTime; t < EndValidTime; t += 999983) {
        const QDateTime standard = epoch.addSecs(qint64(t));
        const QDate date = standard.date();
        const bool summer = date >= lastSunday(date.year(), 3) && date < lastSunday(date.year(), 10);
        const QDateTime local = summer ? standard.addSecs(3600) : standard;
        // A sample whose reference local date is past 2099 is outside the codec's range, so it is
        // not checked.
        if (local.date().year() > 2099)
            continue;
        const auto decoded = DecodeTime(uint32_t(t));
        ASSERT_TRUE(decoded) << t;
        EXPECT_EQ(TimeDateText(*decoded), local.toString(QStringLiteral("HH:mm:ss dd.MM.yyyy"))) << t;

        const auto encoded = EncodeTime(*decoded);
        ASSERT_TRUE(encoded);
        // The repeated hour at the end of summer time encodes to its second occurrence.
        const bool repeatedHour = summer && local.date() == lastSunday(date.year(), 10);
        // date is the standard-time date, 30 October, while local already reads the last Sunday.
        // So only the first pass through that hour expects the later count.
        EXPECT_EQ(*encoded, repeatedHour ? t + 3600 : t) << t;
        ++checked;
    }
    // The floor stops the test from passing when the loop checks few or no moments.
    EXPECT_GT(checked, 3000);
}
