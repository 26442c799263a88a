// The meter line the read benchmarks measure against: a K57 meter of version
// 1.75 at real 4800-baud pacing (12 bits a byte) with a 10 ms turnaround.
#pragma once

#include "Scenario.h"

#include <cstdint>

constexpr int kTurnaroundMs = 10;
constexpr double kByteMs = 12.0 * 1000.0 / 4800.0;

// A meter with `hours` hourly, `days` daily and `events` event records, every
// ring read in full (no empty base slot kept).
inline k57sim::MeterConfig BenchMeter(int hours, int days, int events)
{
    constexpr uint32_t kClock = 602535138u;
    k57sim::MeterConfig meter;
    meter.clock = kClock;
    meter.hourly.count = hours;
    meter.hourly.keepEmptySlot = false;
    meter.daily.count = days;
    meter.daily.keepEmptySlot = false;
    for (int i = 0; i < events; ++i)
        meter.events.push_back({2, kClock - 3600u * uint32_t(events - i), uint8_t(i), 0, 0});
    return meter;
}

inline k57sim::Scenario PacedLine(const k57sim::MeterConfig& meter)
{
    k57sim::Scenario scenario;
    scenario.AddMeter(meter);
    scenario.realBaud = true;
    scenario.turnaroundMs = kTurnaroundMs;
    return scenario;
}
