// The meter's TIME count: seconds from 1991-10-30 00:00 in standard time; a
// local moment in summer time (last Sunday of March up to the last Sunday of
// October, whole days) counts one hour less. Worked out here with the
// calendar of QDate, not with the client's arithmetic, so the two are checked
// against each other on the line. Years 1993..2099 only.
#pragma once

#include <QDateTime>

#include <cstdint>
#include <optional>

namespace k57sim {

std::optional<uint32_t> MeterTime(const QDateTime& local);
// The local wall-clock fields, held as UTC so that no time-zone rule of this
// computer moves them.
std::optional<QDateTime> LocalMoment(uint32_t time);

}  // namespace k57sim
