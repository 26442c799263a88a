// Little-endian numbers in the table and index files.
#pragma once

#include <cstdint>

// The first byte is the least significant; byte 3 is widened to uint32_t before its shift by 24,
// so a high bit never lands in int's sign.
inline uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t Get32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
inline void Put16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
// Writes the lowest byte first: 0x12345678 is stored as 78 56 34 12.
inline void Put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}
