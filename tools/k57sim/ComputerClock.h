// The computer's local time as a meter TIME count (0 outside the codec's years).
#pragma once

#include <cstdint>

namespace k57sim {

uint32_t ComputerTime();

}  // namespace k57sim
