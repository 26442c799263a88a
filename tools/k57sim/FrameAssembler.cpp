/*
 * Collects bytes in m_pending until its size equals the length byte plus 6, then emits the frame.
 * m_last stamps each feed so that DropStale and StaleAt can discard a frame left unfinished past
 * FrameGap.
 */
#include "FrameAssembler.h"

namespace k57sim {

std::vector<QByteArray> FrameAssembler::Feed(const QByteArray& bytes, Clock::time_point now)
{
    std::vector<QByteArray> frames;
    // The gap is checked before appending, so bytes that arrive after a pause start a fresh frame.
    if (!m_pending.isEmpty() && now - m_last > FrameGap)
        m_pending.clear();
    m_last = now;
    for (const char c : bytes) {
        m_pending.append(c);
        if (m_pending.size() >= 3 && m_pending.size() == uint8_t(m_pending[2]) + 6) {
            frames.push_back(m_pending);
            m_pending.clear();
        }
    }
    return frames;
}

QByteArray FrameAssembler::DropStale(Clock::time_point now)
{
    if (m_pending.isEmpty() || now - m_last <= FrameGap)
        return {};
    QByteArray dropped = m_pending;
    m_pending.clear();
    return dropped;
}

std::optional<FrameAssembler::Clock::time_point> FrameAssembler::StaleAt() const
{
    if (m_pending.isEmpty())
        return std::nullopt;
    return m_last + FrameGap + std::chrono::milliseconds(1);
}

}  // namespace k57sim
