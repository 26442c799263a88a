#include "RingWalk.h"

#include <algorithm>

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

RingWalk::Then RingWalk::Probed(bool holdsRecord)
{
    if (holdsRecord)
        return StartAgain();
    // The records counted, the empty slot after them and the probed one are known.
    m_unsurveyed = m_area.Slots() - m_count - 2;
    m_address = m_area.Next(m_address);
    return m_unsurveyed > 0 ? Then::Survey : Then::End;
}

int RingWalk::SurveySlots() const
{
    const int toTop = (m_area.top - m_address) / m_area.recordSize + 1;
    return std::min({kMaxSurveyBytes / int(m_area.recordSize), toTop, m_unsurveyed});
}

RingWalk::Then RingWalk::Surveyed(int firstHolding)
{
    const int looked = SurveySlots();
    if (firstHolding >= 0 && firstHolding < looked) {
        m_address = uint16_t(m_address + firstHolding * m_area.recordSize);
        return StartAgain();
    }
    m_unsurveyed -= looked;
    const int next = m_address + looked * m_area.recordSize;
    m_address = next > m_area.top ? m_area.base : uint16_t(next);
    return m_unsurveyed > 0 ? Then::Survey : Then::End;
}

// The oldest record is at Address(): the area is read from there.
RingWalk::Then RingWalk::StartAgain()
{
    m_freshStart = false;
    m_start = m_address;
    m_count = 0;
    return Then::Next;
}

}  // namespace K57
