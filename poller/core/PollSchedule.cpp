#include "PollSchedule.h"

#include "TIniFile.h"

void ApplyScheduleKeys(SDeviceTimer& timer, const TIniFile& reg, const QString& section)
{
    if (reg.ReadBool(section, QStringLiteral("StepHour"), true)) {
        timer.Interval = reg.ReadInteger(section, QStringLiteral("Hour"), 1) * kTicksPerHour;
        timer.Countdown = uint32_t(timer.Interval);
    }
    if (reg.ReadBool(section, QStringLiteral("StepDay"), true)) {
        timer.DayHour = reg.ReadInteger(section, QStringLiteral("DayHour"), 8);
        timer.Interval = 0;
    }
}

namespace {

// Raises the request for a scheduled moment once: a moment already requested
// (two ticks inside one window, or a tree rebuilt inside it) raises nothing.
void RequestOnce(SDeviceTimer& t, const QDateTime& moment)
{
    if (t.LastScheduled == moment)
        return;
    t.LastScheduled = moment;
    t.Request = true;
}

}  // namespace

void ScheduleTick(std::vector<SDeviceTimer>& timers, const QDateTime& now)
{
    const QTime time = now.time();
    for (SDeviceTimer& t : timers) {
        if (!t.Auto)
            continue;
        if (t.Interval != 0) {
            if (t.Countdown > 0)
                --t.Countdown;
            // A countdown run out outside the window waits at 0 for the next tick inside it.
            if (t.Countdown == 0 && (time.second() >= 55 || time.second() <= 5)) {
                // The window straddles a minute mark; that mark is the moment.
                const QDateTime mark = now.addSecs(30);
                RequestOnce(t, QDateTime(mark.date(), QTime(mark.time().hour(), mark.time().minute())));
                t.Countdown = uint32_t(t.Interval);
            }
        } else if (time.hour() == t.DayHour && time.minute() == 0 && time.second() < 54) {
            RequestOnce(t, QDateTime(now.date(), QTime(t.DayHour, 0)));
        }
    }
}

int AutoImage(int image, bool automatic)
{
    if (automatic)
        return image == 4 ? 2 : image == 5 ? 3 : image;
    return image == 2 ? 4 : image == 3 ? 5 : image;
}
