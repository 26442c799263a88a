// The schedule as a function of the register keys and of the tick's local
// time, and the tick timer reading an injected clock.
#include "PollSchedule.h"
#include "PollerHome.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

// An automatic timer that counts down Countdown ticks; Interval is hours × kTicksPerHour, so
// Hourly(2, 0) gets 1440 once Hour 1 gives 720. DayHour keeps its default.
SDeviceTimer Hourly(int hours, uint32_t countdown)
{
    SDeviceTimer t;
    t.Auto = true;
    t.Interval = hours * kTicksPerHour;
    t.Countdown = countdown;
    return t;
}

// An automatic timer at one hour of the day; Interval and Countdown keep their defaults, and the
// cases below show Countdown staying 0.
SDeviceTimer Daily(int dayHour)
{
    SDeviceTimer t;
    t.Auto = true;
    t.DayHour = dayHour;
    return t;
}

}  // namespace

TEST(Schedule, OneTickAtAGivenTime)
{
    struct Case {
        const char* name;
        SDeviceTimer timer;
        int hour, minute, second;
        bool request;
        uint32_t countdown;
    };
    SDeviceTimer off = Hourly(1, 1);
    off.Auto = false;
    // Worked rules from the cases: a countdown that reaches 0 with the second at 55..59 or 0..5
    // raises a request and reloads from Interval (720); at seconds 6..54 it waits at 0 and fires
    // on the first tick inside that window. Daily requests come only at the given hour, minute 0,
    // seconds 0..53. Switching Auto off leaves both fields as they were.
    const std::vector<Case> cases = {
        {"hourly, count runs out at second 55", Hourly(1, 1), 10, 3, 55, true, 720},
        {"hourly, count runs out at second 5", Hourly(1, 1), 10, 3, 5, true, 720},
        {"hourly, count runs out at second 0", Hourly(1, 1), 10, 3, 0, true, 720},
        {"hourly, count runs out at second 6: waits at 0", Hourly(1, 1), 10, 3, 6, false, 0},
        {"hourly, count runs out at second 54: waits at 0", Hourly(1, 1), 10, 3, 54, false, 0},
        {"hourly, waiting at 0 and now inside the window", Hourly(2, 0), 10, 3, 57, true, 1440},
        {"hourly, still counting", Hourly(1, 2), 10, 3, 0, false, 1},
        {"daily at 8, 08:00:10", Daily(8), 8, 0, 10, true, 0},
        {"daily at 8, 08:00:40", Daily(8), 8, 0, 40, true, 0},
        {"daily at 8, 08:00:53", Daily(8), 8, 0, 53, true, 0},
        {"daily at 8, 08:00:54", Daily(8), 8, 0, 54, false, 0},
        {"daily at 8, 08:01:10", Daily(8), 8, 1, 10, false, 0},
        {"daily at 8, 07:00:10", Daily(8), 7, 0, 10, false, 0},
        {"daily at 0, 00:00:00", Daily(0), 0, 0, 0, true, 0},
        {"automatic polling off", off, 10, 3, 55, false, 1},
    };
    for (const Case& c : cases) {
        std::vector<SDeviceTimer> timers{c.timer};
        // Each case gets a fresh one-timer vector and one tick at that time of today.
        ScheduleTick(timers, Today(c.hour, c.minute, c.second));
        EXPECT_EQ(timers[0].Request, c.request) << c.name;
        EXPECT_EQ(timers[0].Countdown, c.countdown) << c.name;
    }
}

TEST(Schedule, HourOneSwitchedOnAtTenRequestsAtSixteenInsideTheWindowOnly)
{
    // Ticks every 30 s from 10:00:00: the 720th tick is 16:00:00.
    for (int startSecond : {0, 10}) {
        std::vector<SDeviceTimer> timers{Hourly(1, 720)};
        QDateTime clock = Today(10, 0, startSecond);
        int firstRequest = 0;
        for (int tick = 1; tick <= 1500 && firstRequest == 0; ++tick) {
            clock = clock.addSecs(30);
            ScheduleTick(timers, clock);
            if (timers[0].Request)
                firstRequest = tick;
        }
        if (startSecond == 0)
            EXPECT_EQ(firstRequest, 720);
        else
            EXPECT_EQ(firstRequest, 0) << "ticks at seconds 10 and 40 never fall inside 55..5";
    }
}

// Two days of 30-s ticks at both phases a timer can have against the window;
// a request is taken (its poll started) as soon as it is raised.
TEST(Schedule, OneScheduledTimeGivesOnePoll)
{
    struct Case {
        const char* name;
        SDeviceTimer timer;
        int startSecond;
        std::vector<QDateTime> requests;
    };
    // The two days: today and tomorrow, both walked in full.
    const QDate day = Today(0, 0, 0).date(), next = day.addDays(1);
    const auto at = [](const QDate& d, int hour, int minute) { return QDateTime(d, QTime(hour, minute)); };
    const std::vector<Case> cases = {
        {"daily at 17, ticks at 10 and 40", Daily(17), 10, {at(day, 17, 0), at(next, 17, 0)}},
        {"daily at 17, ticks at 0 and 30", Daily(17), 0, {at(day, 17, 0), at(next, 17, 0)}},
        {"daily at 0, ticks at 20 and 50", Daily(0), 20, {at(day, 0, 0), at(next, 0, 0)}},
        {"every 6 h (Hour 1), ticks at 0 and 30", Hourly(1, 720), 0,
         {at(day, 6, 0), at(day, 12, 0), at(day, 18, 0), at(next, 0, 0), at(next, 6, 0), at(next, 12, 0),
          at(next, 18, 0)}},
        {"every 6 h (Hour 1), ticks at 5 and 35", Hourly(1, 720), 5,
         {at(day, 6, 0), at(day, 12, 0), at(day, 18, 0), at(next, 0, 0), at(next, 6, 0), at(next, 12, 0),
          at(next, 18, 0)}},
    };
    for (const Case& c : cases) {
        std::vector<SDeviceTimer> timers{c.timer};
        std::vector<QDateTime> requests;
        // Two days of 30-s ticks, 2880 a day, starting at the given second past midnight.
        for (QDateTime now = QDateTime(day, QTime(0, 0, c.startSecond)); now.date() <= next; now = now.addSecs(30)) {
            ScheduleTick(timers, now);
            // std::exchange clears Request as a started poll would, so each later request must be
            // a fresh one; LastScheduled gives the whole minute it was raised for.
            if (std::exchange(timers[0].Request, false))
                requests.push_back(timers[0].LastScheduled);
        }
        EXPECT_EQ(requests, c.requests) << c.name;
    }
}

TEST(Schedule, ARebuildInsideTheWindowRaisesNoSecondRequest)
{
    PollerHome home;
    home.WriteSettings({"1049"});
    home.WriteRegister(MeterSection("1049", "COM1", 7, 1, {"Auto=1", "StepHour=0", "StepDay=1", "DayHour=17"}));
    TNetPoller& poller = home.Start();
    // The injected clock stands for the time the tick reads; 17:00:04 lies inside the daily window
    // for DayHour 17.
    poller.Clock = [] { return Today(17, 0, 4); };
    poller.TimerSetTaskTimer();
    ASSERT_TRUE(poller.DeviceTimers()[0].Request);
    ASSERT_TRUE(poller.BuildTree());  // a reload or a scan ended: the request was taken or dropped
    // Still inside the same minute 30 s later; after the rebuild the moment already served must
    // not be requested again.
    poller.Clock = [] { return Today(17, 0, 34); };
    poller.TimerSetTaskTimer();
    EXPECT_FALSE(poller.DeviceTimers()[0].Request);
    // Same time of day on the next day counts as a new moment.
    poller.Clock = [] { return Today(17, 0, 4).addDays(1); };
    poller.TimerSetTaskTimer();
    EXPECT_TRUE(poller.DeviceTimers()[0].Request) << "the next day's moment is another one";
}

TEST(Schedule, KeysOfTheRegisterChooseHourlyOrDaily)
{
    struct Case {
        const char* name;
        QStringList keys;
        int32_t interval;
        uint32_t countdown;
        int32_t dayHour;
    };
    // Worked values: Hour=3 with StepHour=1 gives 3 × 720 = 2160 for both Interval and Countdown,
    // and DayHour stays 99. StepDay=1 sets DayHour and zeroes Interval, leaving Countdown at 7. A
    // non-numeric Hour reads as 1, giving 720.
    const std::vector<Case> cases = {
        {"hourly every 3", {"StepHour=1", "Hour=3", "StepDay=0"}, 2160, 2160, 99},
        {"daily at 6", {"StepHour=0", "StepDay=1", "DayHour=6"}, 0, 7, 6},
        {"neither key: daily at 8 after the hourly step", {}, 0, 720, 8},
        {"both off: unchanged", {"StepHour=0", "StepDay=0"}, 5, 7, 99},
        {"non-numeric hour reads 1", {"StepHour=1", "Hour=x", "StepDay=0"}, 720, 720, 99},
    };
    for (const Case& c : cases) {
        PollerHome home;
        home.WriteRegister(QStringList{"[1049]"} + c.keys);
        const TIniFile reg(home.File("VgDevices.ini"));
        // Sentinel values 5, 7 and 99 show which fields ApplyScheduleKeys leaves untouched in each
        // case.
        SDeviceTimer t;
        t.Interval = 5;
        t.Countdown = 7;
        t.DayHour = 99;
        ApplyScheduleKeys(t, reg, "1049");
        EXPECT_EQ(t.Interval, c.interval) << c.name;
        EXPECT_EQ(t.Countdown, c.countdown) << c.name;
        EXPECT_EQ(t.DayHour, c.dayHour) << c.name;
    }
}

TEST(Schedule, TheTickTimerReadsItsClock)
{
    PollerHome home;
    home.WriteSettings({"1049"});
    home.WriteRegister(MeterSection("1049", "COM1", 7, 1, {"Auto=1", "StepHour=0", "StepDay=1", "DayHour=13"}));
    TNetPoller& poller = home.Start();
    // 13:00:20 falls inside the window for DayHour 13, so one tick of the timer raises a request
    // only if it reads the injected clock.
    poller.Clock = [] { return Today(13, 0, 20); };
    poller.TimerSetTaskTimer();
    EXPECT_TRUE(poller.DeviceTimers()[0].Request);
}
