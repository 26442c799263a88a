/*
 * Simulates meter memory as a zero-filled byte array. In it the hourly, daily and event archives
 * each take a ring of fixed-size slots, placed according to the firmware version. Place sets the
 * slot the next record goes to and whether the slot after the newest is kept empty. Append writes
 * a record there, advances the ring and keeps a list of the records still held, which Records
 * returns oldest first.
 */
#include "ArchiveMemory.h"

#include <stdexcept>
#include <string>

namespace k57sim {

ArchiveMemory::ArchiveMemory(double version) : m_bytes(MemorySize, '\0')
{
    for (const ArchiveKind kind : {ArchiveKind::Hourly, ArchiveKind::Daily, ArchiveKind::Events})
        Ring(kind).area = AreaOf(kind, version);
}

void ArchiveMemory::Place(ArchiveKind kind, int slot, bool keepEmptySlot)
{
    RingState& ring = Ring(kind);
    // A slot outside the ring throws before any state changes.
    if (slot < 0 || slot >= ring.area.Slots())
        throw std::invalid_argument("k57sim: start slot " + std::to_string(slot) + " outside the ring of " +
                                    std::to_string(ring.area.Slots()) + " slotCount at " +
                                    std::to_string(ring.area.base));
    ring.next = slot;
    ring.keepEmptySlot = keepEmptySlot;
}

void ArchiveMemory::Append(ArchiveKind kind, const QByteArray& bytes, StoredRecord record)
{
    RingState& ring = Ring(kind);
    if (bytes.size() != ring.area.recordSize)
        throw std::invalid_argument("k57sim: record of " + std::to_string(bytes.size()) + " bytes; expected " +
                                    std::to_string(ring.area.recordSize));
    const int slotCount = ring.area.Slots();
    record.address = ring.area.SlotAddress(ring.next);
    m_bytes.replace(record.address, bytes.size(), bytes);
    // Wraps to slot 0 after the last slot.
    ring.next = (ring.next + 1) % slotCount;
    // Zeroing the slot after the newest record erases the oldest record still stored there.
    if (ring.keepEmptySlot)
        m_bytes.replace(ring.area.SlotAddress(ring.next), ring.area.recordSize,
                        QByteArray(ring.area.recordSize, '\0'));
    ring.held.push_back(record);
    // A ring of 4 slots holds 4 records, or 3 when one slot is kept empty; older ones drop from
    // the front.
    while (int(ring.held.size()) > slotCount - (ring.keepEmptySlot ? 1 : 0))
        ring.held.pop_front();
}

std::vector<StoredRecord> ArchiveMemory::Records(ArchiveKind kind) const
{
    const RingState& ring = Ring(kind);
    return {ring.held.begin(), ring.held.end()};
}

}  // namespace k57sim
