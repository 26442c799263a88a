// The pause before trying again (a publishing sink, a meter whose line
// failed): doubled after each failure up to a ceiling, and back to the first
// after a success, so a lasting outage is not hammered and a short one is
// soon over.
#pragma once

#include <algorithm>

class RetryDelay {
public:
    constexpr RetryDelay(int firstMs, int lastMs) : m_firstMs(firstMs), m_lastMs(lastMs), m_nextMs(firstMs) {}

    // The pause to wait now, after one more failure; the one after is twice
    // as long, at most the last.
    int Next()
    {
        const int now = m_nextMs;
        m_nextMs = std::min(m_nextMs * 2, m_lastMs);
        ++m_failures;
        return now;
    }
    // Failures in a row: the calls of Next since the start or Reset.
    int Failures() const { return m_failures; }
    void Reset()
    {
        m_nextMs = m_firstMs;
        m_failures = 0;
    }

private:
    int m_firstMs;
    int m_lastMs;
    int m_nextMs;
    int m_failures = 0;
};
