// The meter's archive memory map: three rings of fixed-size records whose
// layout depends on the firmware generation.
#pragma once

#include "ArchiveFiles.h"
#include "ArchiveSteps.h"

#include <cstdint>

namespace K57 {

using Oldk57::kNewLayoutVersion;
inline bool IsNewLayout(double version) { return version >= kNewLayoutVersion; }

constexpr int kMemorySize = 16384;

// The kinds of the archive tables: all but Current are rings in the memory.
using ::ArchiveKind;

struct RingArea {
    uint16_t base = 0;  // first slot
    uint16_t top = 0;   // last slot: the area ends at top + recordSize - 1
    uint8_t recordSize = 0;

    int Slots() const { return (top - base) / recordSize + 1; }
    // The slot after `address`; the slot after the top one is the base one.
    uint16_t Next(uint16_t address) const
    {
        const int next = address + recordSize;
        return next > top ? base : uint16_t(next);
    }
    bool Contains(uint16_t address) const
    {
        return address >= base && address <= top && (address - base) % recordSize == 0;
    }
};

RingArea AreaOf(ArchiveKind kind, double version);

}  // namespace K57
