// Cuts the computer's byte stream into request frames by their length byte.
// A pause longer than the frame gap drops an unfinished frame, so that noise
// or a broken request does not shift every later frame.
#pragma once

#include <QByteArray>
#include <chrono>
#include <optional>
#include <vector>

namespace k57sim {

class FrameAssembler {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds FrameGap{200};

    // Complete frames (checksum not examined) in arrival order.
    std::vector<QByteArray> Feed(const QByteArray& bytes, Clock::time_point now);
    // Bytes of an unfinished frame dropped when the gap has passed, else empty.
    QByteArray DropStale(Clock::time_point now);
    std::optional<Clock::time_point> StaleAt() const;
    // No frame under way: the next bytes begin a new one.
    bool Idle(Clock::time_point now) const { return m_pending.isEmpty() || now - m_last > FrameGap; }

private:
    QByteArray m_pending;
    Clock::time_point m_last{};
};

}  // namespace k57sim
