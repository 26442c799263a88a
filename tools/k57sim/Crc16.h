// Frame checksum of the meter line: CRC-16/X-25 (reflected 0x8408, start 0xFFFF, complemented).
#pragma once

#include <QByteArray>
#include <cstdint>

namespace k57sim {

// The complemented checksum; a frame carries its low byte first.
uint16_t Crc16X25(const QByteArray& bytes);

}  // namespace k57sim
