// RingWalk: which slot of an archive area is read next and when the area
// ends. Reading resumes after the table's last record (an empty table starts
// at the base slot) and ends at an empty slot or after one lap. A table read
// from the start that meets an empty slot looks at the slot after it: a
// record there means the ring went round, and the area is read again from
// that slot, its oldest record. When that slot is empty too, the rest of the
// ring is surveyed a stretch of slots at a time: records after a gap of empty
// slots (a ring that began past the base after a memory clear, or went round
// with such a gap) are read again from the first of them.
#pragma once

#include "RingArea.h"

#include <cstdint>

namespace K57 {

class RingWalk {
public:
    // A survey reads at most this many bytes at once (whole slots).
    static constexpr int kMaxSurveyBytes = 255;

    RingWalk() = default;
    // lastStored: PFLASH of the table's last row; 0 for an empty table.
    RingWalk(const RingArea& area, uint32_t lastStored);

    enum class Then {
        Next,    // read the slot at Address()
        Probe,   // look at the slot at Address(), then Probed()
        Survey,  // look at SurveySlots() slots from Address(), then Surveyed()
        End,     // the area is read
    };
    // The slot at Address() held a record (it is counted) or was empty.
    Then Read(bool holdsRecord);
    // The probed slot's answer. Next: the walk starts again at Address().
    Then Probed(bool holdsRecord);
    // The surveyed slots' answer: the first of them that holds a record
    // (0-based), or -1. Next: the walk starts again at Address().
    Then Surveyed(int firstHolding);
    int SurveySlots() const;

    uint16_t Address() const { return m_address; }
    // The slot of the first record counted, and how many were counted.
    uint16_t Start() const { return m_start; }
    int Count() const { return m_count; }

private:
    Then StartAgain();

    RingArea m_area;
    uint16_t m_start = 0;
    uint16_t m_address = 0;
    int m_count = 0;
    int m_unsurveyed = 0;  // slots not yet looked at, from Address() on
    bool m_freshStart = false;
};

}  // namespace K57
