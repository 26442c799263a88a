#include "RingWalk.h"

namespace K57 {

RingWalk::RingWalk(const RingArea& area, uint32_t lastStored) : m_area(area), m_freshStart(lastStored == 0)
{
    // Computed wide: a stored pointer at or past the top resumes at the base.
    const uint32_t next = lastStored + area.recordSize;
    m_start = m_freshStart || next > area.top ? area.base : uint16_t(next);
    m_address = m_start;
}

RingWalk::Then RingWalk::Read(bool holdsRecord)
{
    if (holdsRecord && ++m_count >= m_area.Slots())
        return Then::End;  // a ring without an empty slot ends after one lap
    if (!holdsRecord && !m_freshStart)
        return Then::End;
    m_address = m_area.Next(m_address);
    return holdsRecord ? Then::Next : Then::Probe;
}

bool RingWalk::Probed(bool holdsRecord)
{
    if (!holdsRecord)
        return false;
    m_freshStart = false;
    m_start = m_address;
    m_count = 0;
    return true;
}

}  // namespace K57
