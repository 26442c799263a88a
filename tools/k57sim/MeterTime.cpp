/*
 * Converts between local wall-clock moments and the meter's TIME count with QDate's calendar:
 * whole days and seconds from the epoch, an hour less on summer dates, and no value outside
 * 1993..2099.
 */
#include "MeterTime.h"


namespace k57sim {

namespace {

const QDate kEpoch(1991, 10, 30);

bool InYears(const QDate& date) { return date.year() >= 1993 && date.year() <= 2099; }

QDate LastSunday(int year, int month)
{
    QDate day(year, month, QDate(year, month, 1).daysInMonth());
    // dayOfWeek runs from 1 (Monday) to 7 (Sunday), and modulo 7 turns Sunday into 0, so a month
    // ending on a Wednesday steps back three days and one ending on a Sunday stays put.
    return day.addDays(-(day.dayOfWeek() % 7));
}

bool Summer(const QDate& date)
{
    return date >= LastSunday(date.year(), 3) && date < LastSunday(date.year(), 10);
}

QDateTime Standard(uint32_t time)
{
    return QDateTime(kEpoch, QTime(0, 0), Qt::UTC).addSecs(qint64(time));
}

}  // namespace

std::optional<uint32_t> MeterTime(const QDateTime& local)
{
    const QDate date = local.date();
    if (!InYears(date))
        return std::nullopt;
    const qint64 seconds = kEpoch.daysTo(date) * 86400 + local.time().msecsSinceStartOfDay() / 1000;
    return uint32_t(seconds - (Summer(date) ? 3600 : 0));
}

std::optional<QDateTime> LocalMoment(uint32_t time)
{
    QDateTime moment = Standard(time);
    if (InYears(moment.date()) && Summer(moment.date()))
        moment = Standard(time + 3600u);
    if (!InYears(moment.date()))
        return std::nullopt;
    return moment;
}

}  // namespace k57sim
