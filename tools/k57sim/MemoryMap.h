// The meter's archive memory map: where each ring lies for a firmware version.
#pragma once

#include "StoredRecord.h"

#include <cstdint>

namespace k57sim {

constexpr int MemorySize = 16384;

// A ring of equal slots from base to top (the address of the last slot).
struct RingArea {
    uint16_t base = 0;
    uint16_t top = 0;
    uint8_t recordSize = 0;

    int Slots() const { return (top - base) / recordSize + 1; }
    uint16_t SlotAddress(int slot) const { return uint16_t(base + slot * recordSize); }
};

RingArea AreaOf(ArchiveKind kind, double version);

}  // namespace k57sim
