// Archive records from physical values: the exact inverse of the record layouts
// of both firmware generations (below 1.75: 8 bytes; from 1.75: hourly 10 and
// daily 11 bytes) and of the 8-byte event record.
#pragma once

#include "StoredRecord.h"

#include <QByteArray>

namespace k57sim {

struct EncodedRecord {
    QByteArray bytes;
    ArchiveValues stored;  // the values the bytes decode to
};

// Nearest encodable counts; never a record whose first byte is 0. Throws
// std::invalid_argument naming the quantity for a value out of the layout's range.
EncodedRecord EncodeArchiveRecord(ArchiveKind kind, const ArchiveValues& values, double version, int typeCode);
// Throws std::invalid_argument for event code 0 (it would read as an empty slot).
QByteArray EncodeEvent(const EventRecord& event);

constexpr double EnergyFactor = 0.2388458;  // applied by the reader when Type bit 1 is set
inline bool HasEnergyFactor(int typeCode) { return (typeCode & 2) != 0; }
inline bool IsNewLayout(double version) { return version >= 1.75; }

}  // namespace k57sim
