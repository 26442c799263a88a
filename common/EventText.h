// Event texts: one Russian sentence for an event record of the meter's event archive.
#pragma once

#include <QString>
#include <cstdint>

namespace Oldk57 {

QString EventText(uint8_t type, uint8_t p1, uint8_t p2, uint8_t p3);

}  // namespace Oldk57
