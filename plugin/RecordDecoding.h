// Decoding of the meter's archive records and reply bodies: bytes in, values
// out, no I/O and no state.
#pragma once

#include "ArchiveSteps.h"
#include "RingArea.h"

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace K57 {

using Oldk57::kGcalFactor;
double EnergyFactor(int type);

struct ArchiveValues {
    double T1 = 0, T2 = 0, MUV = 0, EV = 0;
};

// Raw counts of an hourly or daily record, before scaling.
struct ArchiveCounts {
    uint32_t flow = 0, energy = 0, t1 = 0, t2 = 0;
};

int RecordSize(ArchiveKind kind, double version);
ArchiveCounts DecodeCounts(const uint8_t* record, ArchiveKind kind, double version);
ArchiveValues DecodeArchiveRecord(const uint8_t* record, ArchiveKind kind, double version, int type);

struct EventValues {
    uint32_t Time = 0;
    uint8_t Type = 0, P1 = 0, P2 = 0, P3 = 0;
};
EventValues DecodeEventRecord(const uint8_t* record);

// Whether the meter can hold this archive record: an event's moment is a
// valid TIME and not before the moment of `previous` (the event read before
// it in the same walk; nullptr for the first); an hourly or daily record
// leaves the bits that carry nothing clear.
bool RecordPlausible(const uint8_t* record, ArchiveKind kind, double version, const uint8_t* previous);

// The numeric part of a total (parameters 7, 8, 9) as the meter's generation encodes it.
enum class TotalKind { VolumeOrMass, Energy };
double DecodeTotal(const uint8_t* body, TotalKind kind, double version, double textPart);

// A decimal number at the start of a text body; 0 when there is none.
double TextNumber(const QByteArray& text);
uint32_t BodyU32(const uint8_t* body);

// Running time in seconds as days:hours:minutes:seconds.
QString WorkTimeText(uint32_t seconds);

}  // namespace K57
