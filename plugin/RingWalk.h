// RingWalk: which slot of an archive area is read next and when the area
// ends. Reading resumes after the table's last record (an empty table starts
// at the base slot) and ends at an empty slot or after one lap. A table read
// from the start that meets an empty slot looks at the slot after it: a
// record there means the ring went round, and the area is read again from
// that slot, its oldest record.
#pragma once

#include "RingArea.h"

#include <cstdint>

namespace K57 {

class RingWalk {
public:
    RingWalk() = default;
    // lastStored: PFLASH of the table's last row; 0 for an empty table.
    RingWalk(const RingArea& area, uint32_t lastStored);

    enum class Then {
        Next,   // read the slot at Address()
        Probe,  // look at the slot at Address(), then Probed()
        End,    // the area is read
    };
    // The slot at Address() held a record (it is counted) or was empty.
    Then Read(bool holdsRecord);
    // The probed slot's answer; true: the walk starts again at Address().
    bool Probed(bool holdsRecord);

    uint16_t Address() const { return m_address; }
    // The slot of the first record counted, and how many were counted.
    uint16_t Start() const { return m_start; }
    int Count() const { return m_count; }

private:
    RingArea m_area;
    uint16_t m_start = 0;
    uint16_t m_address = 0;
    int m_count = 0;
    bool m_freshStart = false;
};

}  // namespace K57
