/*
 * Converts the current local time with MeterTime, giving 0 when it has none.
 */
#include "ComputerClock.h"

#include "MeterTime.h"

namespace k57sim {

uint32_t ComputerTime() { return MeterTime(QDateTime::currentDateTime()).value_or(0); }

}  // namespace k57sim
