// Noise on the computer's receive line: stray bytes ahead of an echo or
// around and inside replies, and a share of replies disturbed at random
// (stray bytes, a lost byte, a flipped bit). The meter itself answers as
// always; only what the computer hears changes.
#pragma once

#include "Scenario.h"

#include <QByteArray>
#include <optional>
#include <random>

namespace k57sim {

class LineNoise {
public:
    // Replaces the stray bytes still waiting for their replies.
    void SetStrayBytes(const StrayBytes& stray);
    void SetRandom(const RandomNoise& noise);

    // Bytes to put on the line ahead of the echo of a new request.
    QByteArray BeforeEcho();
    // The reply as the computer hears it.
    QByteArray Reply(QByteArray reply);

    int Disturbances() const { return m_disturbed; }  // stray runs, lost bytes and flipped bits so far

private:
    QByteArray StrayRun(const StrayBytes& stray);
    void Insert(QByteArray& reply, int at, const QByteArray& bytes);
    void Disturb(QByteArray& reply);

    std::optional<StrayBytes> m_stray;
    int m_strayTaken = 0;  // values used so far, so that given values go on in turn
    double m_share = 0.0;
    std::mt19937 m_random{1};
    int m_disturbed = 0;
};

}  // namespace k57sim
