// The schedule record of one registered meter, one per "Devises" key in the
// same order.
#pragma once

#include <QDateTime>
#include <QString>
#include <cstdint>

class QTreeWidgetItem;

struct SDeviceTimer {
    bool Auto = false;
    bool Request = false;  // a poll of this meter is pending
    bool AutoClose = false;
    uint32_t Countdown = 0;  // schedule ticks left before the next hourly poll
    int32_t Interval = 0;    // hourly period in ticks; 0 selects the daily schedule
    QString Serial;
    int32_t DeviceType = 0;
    QTreeWidgetItem* Node = nullptr;
    int32_t DayHour = 0;
    bool HourLog = false;
    // The scheduled moment whose request was raised last; kept across tree
    // builds, so that one moment gives one poll.
    QDateTime LastScheduled;
};
