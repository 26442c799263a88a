// The 100-character ring that collects a modem's answer lines in modem
// command mode. A line ends at CR or LF; empty lines (the gap between CR and
// LF) yield nothing. A line that wraps past the ring's end is handed on whole;
// a line longer than the ring keeps its last kMaxLine characters.
#pragma once

class ModemLineBuffer {
public:
    static constexpr int kSize = 100;
    static constexpr int kMaxLine = kSize - 1;  // one slot holds the terminator

    // Both positions back to the start of the ring.
    void Reset();

    // Appends one byte. When it ends a non-empty line, returns that line's
    // length; Line() then holds it, zero-terminated. Otherwise returns 0.
    int Append(char byte);
    const char* Line() const { return m_line; }

private:
    char m_ring[kSize] = {};
    int m_write = 0;
    int m_start = 0;
    int m_length = 0;  // characters from m_start to m_write
    char m_line[kSize] = {};
};
