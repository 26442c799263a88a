// Recognises a modem's connect and disconnect result lines ("CONNECT...",
// "NO CARRIER") in the received byte stream, for ports that report no
// carrier-detect line (a pseudo-terminal, an adapter without modem lines).
#pragma once

#include <cstdint>

class ModemResultWatcher {
public:
    enum class Result { None, Connect, NoCarrier };

    void Reset();
    // Result of the line that this byte ends, if any.
    Result Feed(uint8_t byte);

private:
    // Only the start of a line matters; the rest is counted, not kept.
    static constexpr int kKept = 10;
    char m_line[kKept] = {};
    int m_length = 0;
};
