#include "ComputerClock.h"

#include <ArchiveTime.h>
#include <QDateTime>

namespace k57sim {

uint32_t ComputerTime()
{
    const QDateTime now = QDateTime::currentDateTime();
    const QDate d = now.date();
    const QTime t = now.time();
    return Oldk57::EncodeTime({uint8_t(t.second()), uint8_t(t.minute()), uint8_t(t.hour()), uint8_t(d.day()),
                               uint8_t(d.month()), uint16_t(d.year())})
        .value_or(0);
}

}  // namespace k57sim
