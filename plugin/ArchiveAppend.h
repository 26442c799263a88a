// The four table appends of a reading run: one row of current readings into
// table C, the collected hourly and daily records into H and D, the event
// records into M. Each append is one batch: it reaches the disk whole or not
// at all. Errors are DbfError naming the table.
#pragma once

#include "RingArea.h"

#include <QByteArray>
#include <QDateTime>
#include <cstdint>

class DbfTable;

namespace K57 {

// What the current-readings sequence gathers.
struct CurrentValues {
    QByteArray Condition;
    double V = 0, T = 0, T1 = 0, T2 = 0, UM = 0, AllUM = 0, E = 0, AllE = 0;
    uint32_t Clock = 0;     // meter clock, TIME
    uint32_t WorkTime = 0;  // running time, seconds
};

void AppendCurrent(DbfTable& table, const CurrentValues& values, const QDateTime& now);

// `records` holds `count` records of area.recordSize bytes in reading order;
// the first one is at meter address `firstAddress`.
void AppendArchive(DbfTable& table, ArchiveKind kind, const uint8_t* records, int count, uint16_t firstAddress,
                   const RingArea& area, uint32_t meterClock, double version, int type);
void AppendEvents(DbfTable& table, const uint8_t* records, int count, uint16_t firstAddress, const RingArea& area);

}  // namespace K57
