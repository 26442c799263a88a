/*
 * Computes the X-25 checksum bit by bit, least significant bit first, with no lookup table.
 */
#include "Crc16.h"

namespace k57sim {

uint16_t Crc16X25(const QByteArray& bytes)
{
    uint16_t reg = 0xFFFF;
    for (const char c : bytes) {
        uint8_t byte = uint8_t(c);
        for (int bit = 0; bit < 8; ++bit, byte >>= 1) {
            // Compares the register's low bit with the data bit before the shift discards it.
            const bool differ = ((reg ^ byte) & 1) != 0;
            reg >>= 1;
            if (differ)
                reg ^= 0x8408;
        }
    }
    return uint16_t(reg ^ 0xFFFF);
}

}  // namespace k57sim
