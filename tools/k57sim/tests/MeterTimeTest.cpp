// The simulator's own TIME count against moments worked out by hand.
#include "MeterTime.h"

#include <gtest/gtest.h>

using namespace k57sim;

TEST(MeterTime, CountsBothWaysWithTheSummerHour)
{
    const struct {
        QDateTime local;
        uint32_t time;
    } cases[] = {
        {QDateTime(QDate(1993, 1, 1), QTime(0, 0)), 37065600},          // the first valid moment
        {QDateTime(QDate(2010, 12, 2), QTime(18, 52, 18)), 602535138},  // winter
        {QDateTime(QDate(2010, 7, 1), QTime(12, 0)), 589201200},        // summer: one hour less
        {QDateTime(QDate(2010, 10, 31), QTime(0, 0)), 599702400},       // the end Sunday is winter
        {QDateTime(QDate(2099, 12, 31), QTime(23, 59, 59)), 3413663999},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MeterTime(c.local), c.time) << c.local.toString(Qt::ISODate).toStdString();
        const auto moment = LocalMoment(c.time);
        ASSERT_TRUE(moment) << c.time;
        EXPECT_EQ(moment->date(), c.local.date()) << c.time;
        EXPECT_EQ(moment->time(), c.local.time()) << c.time;
    }
    EXPECT_EQ(MeterTime(QDateTime(QDate(1992, 12, 31), QTime(23, 59, 59))), std::nullopt);
    EXPECT_EQ(MeterTime(QDateTime(QDate(2100, 1, 1), QTime(0, 0))), std::nullopt);
    EXPECT_EQ(LocalMoment(37065599), std::nullopt);
    EXPECT_EQ(LocalMoment(3413664000u), std::nullopt);
}
