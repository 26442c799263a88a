// The meter's 16384-byte archive memory with its three rings. Each append
// writes the slot after the newest record and, unless the ring is to stay
// full, empties the slot after it: the reader stops at that empty slot.
#pragma once

#include "MemoryMap.h"
#include "StoredRecord.h"

#include <QByteArray>
#include <array>
#include <deque>
#include <vector>

namespace k57sim {

class ArchiveMemory {
public:
    explicit ArchiveMemory(double version);

    RingArea Area(ArchiveKind kind) const { return Ring(kind).area; }
    // Where the next record goes, and whether the slot after the newest is kept empty.
    void Place(ArchiveKind kind, int slot, bool keepEmptySlot);
    // Sets record.address to the slot written.
    void Append(ArchiveKind kind, const QByteArray& bytes, StoredRecord record);

    const QByteArray& Image() const { return m_bytes; }
    // Records still in the ring, oldest first.
    std::vector<StoredRecord> Records(ArchiveKind kind) const;

private:
    struct RingState {
        RingArea area;
        int next = 0;
        bool keepEmptySlot = true;
        std::deque<StoredRecord> held;
    };
    RingState& Ring(ArchiveKind kind) { return m_rings[int(kind)]; }
    const RingState& Ring(ArchiveKind kind) const { return m_rings[int(kind)]; }

    QByteArray m_bytes;
    std::array<RingState, 3> m_rings;
};

}  // namespace k57sim
