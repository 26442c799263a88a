// TIME stamps of new hourly and daily rows. The meter's records carry no time
// of their own: a row's moment follows the table's last row, or, in an empty
// table, counts back from the meter clock.
#pragma once

#include "RingArea.h"

#include <cstdint>
#include <optional>

namespace K57 {

uint32_t RowStep(ArchiveKind kind);  // 3600 or 86400 seconds

// TIME of the first of `count` new rows. `lastTime` is the TIME of the table's
// last row, nullopt for an empty table. In an empty table the last new hourly
// row gets the hour before the clock's hour, the last daily row 20:00 of the
// day before the clock's day. An invalid clock counts back from 0.
uint32_t FirstRowTime(ArchiveKind kind, std::optional<uint32_t> lastTime, uint32_t meterClock, int count);

}  // namespace K57
