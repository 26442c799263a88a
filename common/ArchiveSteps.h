// The meter's counting steps of the hourly and daily archive quantities, in
// the units of the tables: the plug-in multiplies a record's counts by them,
// the viewer shows a value to the digits a step can tell apart.
#pragma once

namespace Oldk57 {

// From this firmware version on the meter uses the wider record layouts.
constexpr double kNewLayoutVersion = 1.75;

constexpr double kNewTemperatureStep = 0.0025;
constexpr double kNewFlowStep = 0.00032768;
constexpr double kNewEnergyStep = 0.0000262144;
constexpr double kOldTemperatureStep = 0.03663003663003663;       // 1 / 27.3
constexpr double kOldFlowStep = 0.00057220458984375;              // 75 * 2^-17
constexpr double kOldEnergyStep = 0.00003337860107421875 * 3.6;  // 35 * 2^-20, in GJ
constexpr int kHoursPerDay = 24;  // an old daily record holds the day's mean hourly counts

// Energy is kept in Gcal instead of GJ by meters whose type code has bit 1 set.
constexpr double kGcalFactor = 0.2388458;
constexpr double EnergyFactorOf(int type) { return (type & 2) ? kGcalFactor : 1.0; }

struct ArchiveSteps {
    double temperature, flow, energy;
};

constexpr ArchiveSteps StepsOf(double version, bool daily, int type)
{
    const double gcal = EnergyFactorOf(type);
    if (version >= kNewLayoutVersion)
        return {kNewTemperatureStep, kNewFlowStep, kNewEnergyStep * gcal};
    const double days = daily ? kHoursPerDay : 1;
    return {kOldTemperatureStep, kOldFlowStep * days, kOldEnergyStep * days * gcal};
}

}  // namespace Oldk57
