/*
 * Disturbs replies to the computer in one of two ways: a configured StrayBytes run used a set
 * number of times at its place, or random damage to a share of replies. The random damage is
 * driven by a seeded mt19937, so the same seed repeats the same noise. A pending stray run takes
 * precedence over random noise for that reply. m_disturbed counts each inserted run, lost byte and
 * flipped bit.
 */
#include "LineNoise.h"

#include <algorithm>

namespace k57sim {

void LineNoise::SetStrayBytes(const StrayBytes& stray)
{
    m_stray = stray;
    m_strayTaken = 0;
}

void LineNoise::SetRandom(const RandomNoise& noise)
{
    m_share = noise.share;
    // Reseeding restarts the random sequence, which also supplies stray bytes when no values are
    // given.
    m_random.seed(noise.seed);
}

QByteArray LineNoise::StrayRun(const StrayBytes& stray)
{
    QByteArray bytes;
    for (int i = 0; i < stray.count; ++i) {
        if (stray.values.isEmpty())
            bytes.append(char(std::uniform_int_distribution<int>(0, 255)(m_random)));
        else
            bytes.append(stray.values[m_strayTaken++ % stray.values.size()]);
    }
    if (--m_stray->times == 0)
        m_stray.reset();
    return bytes;
}

void LineNoise::Insert(QByteArray& reply, int at, const QByteArray& bytes)
{
    reply.insert(at, bytes);
    ++m_disturbed;
}

QByteArray LineNoise::BeforeEcho()
{
    if (!m_stray || m_stray->place != StrayBytes::Place::BeforeEcho)
        return {};
    ++m_disturbed;
    return StrayRun(*m_stray);
}

QByteArray LineNoise::Reply(QByteArray reply)
{
    if (m_stray && m_stray->place != StrayBytes::Place::BeforeEcho) {
        // Copied first because StrayRun resets m_stray once its times reach zero.
        const StrayBytes stray = *m_stray;
        const QByteArray bytes = StrayRun(stray);
        switch (stray.place) {
        case StrayBytes::Place::BeforeReply:
            Insert(reply, 0, bytes);
            break;
        case StrayBytes::Place::InsideReply: {
            const int last = int(reply.size()) - 1;
            // A fixed offset beyond the reply is clamped to the last index, which puts the run
            // before the final checksum byte; an offset of 0 or less picks a random position from
            // 1 on.
            const int at = stray.offset > 0 ? std::min(stray.offset, last)
                                            : std::uniform_int_distribution<int>(1, last)(m_random);
            Insert(reply, at, bytes);
            break;
        }
        case StrayBytes::Place::AfterReply:
            Insert(reply, int(reply.size()), bytes);
            break;
        case StrayBytes::Place::BeforeEcho:
            break;
        }
        return reply;
    }
    if (m_share > 0 && std::uniform_real_distribution<double>(0, 1)(m_random) < m_share)
        Disturb(reply);
    return reply;
}

void LineNoise::Disturb(QByteArray& reply)
{
    auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_random); };
    switch (pick(0, 2)) {
    case 0: {  // one to three stray bytes anywhere: before, inside or after
        QByteArray bytes;
        for (int n = pick(1, 3); n > 0; --n)
            bytes.append(char(pick(0, 255)));
        Insert(reply, pick(0, int(reply.size())), bytes);
        break;
    }
    case 1:  // a byte lost
        reply.remove(pick(0, int(reply.size()) - 1), 1);
        ++m_disturbed;
        break;
    default:  // a bit flipped
        reply[pick(0, int(reply.size()) - 1)] ^= char(1 << pick(0, 7));
        ++m_disturbed;
        break;
    }
}

}  // namespace k57sim
