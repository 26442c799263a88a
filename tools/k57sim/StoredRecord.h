// What a meter holds in its archive rings, as physical values and as bytes.
#pragma once

#include <cstdint>

namespace k57sim {

enum class ArchiveKind { Hourly, Daily, Events };

// Hourly and daily quantities as the archive tables show them: degrees Celsius,
// flow quantity, energy after the Type bit 1 factor.
struct ArchiveValues {
    double t1 = 0;
    double t2 = 0;
    double flow = 0;
    double energy = 0;
};

struct EventRecord {
    uint8_t code = 0;
    uint32_t time = 0;
    uint8_t p1 = 0;
    uint8_t p2 = 0;
    uint8_t p3 = 0;
};

struct StoredRecord {
    uint16_t address = 0;      // meter memory address of the record's slot
    uint32_t periodStart = 0;  // TIME of the hour or local day the record covers (not for events)
    ArchiveValues values;      // as the record decodes, within the meter's resolution
    EventRecord event;         // events only
};

}  // namespace k57sim
