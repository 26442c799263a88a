/*
 * Stamps new rows at one-hour or one-day steps, counting back from the meter clock when the table
 * is empty.
 */
#include "RowTime.h"

#include "ArchiveTime.h"

namespace K57 {

uint32_t RowStep(ArchiveKind kind) { return kind == ArchiveKind::Daily ? 86400u : 3600u; }

uint32_t FirstRowTime(ArchiveKind kind, std::optional<uint32_t> lastTime, uint32_t meterClock, int count)
{
    const uint32_t step = RowStep(kind);
    if (lastTime)
        return *lastTime + step;

    uint32_t anchor = 0;
    if (auto clock = Oldk57::DecodeTime(meterClock)) {
        clock->Minute = 0;
        clock->Second = 0;
        if (kind == ArchiveKind::Daily)
            clock->Hour = 3;  // the meter closes its day at 03:00 local time
        anchor = Oldk57::EncodeTime(*clock).value_or(0);
    }
    // With count 3 and an anchor of 03:00 on day D, this gives 03:00 minus two days minus 7 h,
    // which is 20:00 on D-3.
    if (kind == ArchiveKind::Daily)
        return anchor - uint32_t(count - 1) * step - 25200u;
    // With count 2 and a clock of 14:37, the rows get 12:00 and 13:00.
    return anchor - uint32_t(count) * step;
}

}  // namespace K57
