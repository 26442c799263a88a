// The polling schedule: a meter's register keys turned into its SDeviceTimer,
// and the 30-second tick that turns due meters into pending requests.
#pragma once

#include "SDeviceTimer.h"

#include <QDateTime>

#include <vector>

class TIniFile;

// Ticks of the schedule timer per configured hour (kept as the meters were
// always scheduled: "Hour" 1 polls every 720 ticks of 30 s, six hours).
constexpr int kTicksPerHour = 720;

// The hourly and daily choice of an automatically polled meter: the hourly
// step first, the daily step last, so a section with neither key polls daily.
void ApplyScheduleKeys(SDeviceTimer& timer, const TIniFile& reg, const QString& section);

// One tick at the local time given. Each scheduled moment (a day's hour, the
// minute mark of an hourly window) raises one request however many ticks
// fall inside its window.
void ScheduleTick(std::vector<SDeviceTimer>& timers, const QDateTime& now);

// Node images: 0 root, 1 no plug-in, 2/3 local/modem polled automatically, 4/5 not.
int AutoImage(int image, bool automatic);
