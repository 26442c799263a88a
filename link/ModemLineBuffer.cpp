/*
 * Collects modem answer bytes in a ring and, at CR or LF, copies the pending line out
 * zero-terminated.
 */
#include "ModemLineBuffer.h"

void ModemLineBuffer::Reset()
{
    m_write = 0;
    m_start = 0;
    m_length = 0;
}

int ModemLineBuffer::Append(char byte)
{
    m_ring[m_write] = byte;
    const int next = (m_write + 1) % kSize;
    if (byte != '\r' && byte != '\n') {
        m_write = next;
        if (m_length < kMaxLine)
            ++m_length;
        else
            m_start = (m_start + 1) % kSize;  // overrun: the oldest character gives way
        return 0;
    }
    const int length = m_length;
    // The modulo unwraps a line crossing the ring's end: start 98, length 3 reads slots 98, 99, 0.
    for (int i = 0; i < length; ++i)
        m_line[i] = m_ring[(m_start + i) % kSize];
    m_line[length] = '\0';
    m_write = next;
    m_start = next;
    m_length = 0;
    return length;
}
