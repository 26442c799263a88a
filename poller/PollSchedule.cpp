/*
 * Turns a meter's register schedule keys into its timer, counts down every automatic timer on each
 * schedule tick and sets its Request flag when due, and swaps node images between their automatic
 * and manual forms.
 */
#include "PollSchedule.h"

#include "TIniFile.h"

void ApplyScheduleKeys(SDeviceTimer& timer, const TIniFile& reg, const QString& section)
{
    if (reg.ReadBool(section, QStringLiteral("StepHour"), true)) {
        timer.Interval = reg.ReadInteger(section, QStringLiteral("Hour"), 1) * kTicksPerHour;
        timer.Countdown = uint32_t(timer.Interval);
    }
    // When both StepHour and StepDay read true, the day schedule wins: Interval 0 makes
    // ScheduleTick compare against DayHour.
    if (reg.ReadBool(section, QStringLiteral("StepDay"), true)) {
        timer.DayHour = reg.ReadInteger(section, QStringLiteral("DayHour"), 8);
        timer.Interval = 0;
    }
}

void ScheduleTick(std::vector<SDeviceTimer>& timers, int hour, int minute, int second)
{
    for (SDeviceTimer& t : timers) {
        if (!t.Auto)
            continue;
        if (t.Interval != 0) {
            if (t.Countdown > 0)
                --t.Countdown;
            // A countdown run out outside the window waits at 0 for the next tick inside it.
            if (t.Countdown == 0 && (second >= 55 || second <= 5)) {
                t.Request = true;
                t.Countdown = uint32_t(t.Interval);
            }
        } else if (hour == t.DayHour && minute == 0 && second < 54) {
            t.Request = true;
        }
    }
}

// Example: automatic turns 4 into 2 and 5 into 3, manual turns 2 into 4 and 3 into 5, and any
// other image is kept.
int AutoImage(int image, bool automatic)
{
    if (automatic)
        return image == 4 ? 2 : image == 5 ? 3 : image;
    return image == 2 ? 4 : image == 3 ? 5 : image;
}
