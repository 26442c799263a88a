/*
 * Classifies each CR- or LF-ended line from its first kKept bytes as CONNECT, NO CARRIER or
 * neither.
 */
#include "ModemResultWatcher.h"

#include <cstring>

namespace {
constexpr char kConnect[] = "CONNECT";
constexpr char kNoCarrier[] = "NO CARRIER";
}

void ModemResultWatcher::Reset()
{
    m_length = 0;
}

ModemResultWatcher::Result ModemResultWatcher::Feed(uint8_t byte)
{
    if (byte != '\r' && byte != '\n') {
        if (m_length < kKept)
            m_line[m_length] = static_cast<char>(byte);
        // Stopping at kKept + 1 makes an 11-byte-or-longer line fail NO CARRIER's exact 10-byte
        // length test.
        if (m_length <= kKept)
            ++m_length; // kKept + 1 stands for "longer than kept"
        return Result::None;
    }
    const int length = m_length;
    m_length = 0;
    const int connectLength = sizeof(kConnect) - 1;
    const int noCarrierLength = sizeof(kNoCarrier) - 1;
    // Only a prefix is needed, so "CONNECT 9600" matches; an empty line is too short and gives
    // None.
    if (length >= connectLength && std::memcmp(m_line, kConnect, connectLength) == 0)
        return Result::Connect;
    if (length == noCarrierLength && std::memcmp(m_line, kNoCarrier, noCarrierLength) == 0)
        return Result::NoCarrier;
    return Result::None;
}
