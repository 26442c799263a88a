// The chart of a meter's hourly or daily archive for the browser: the
// viewer's four series with their titles and colours, the points' labels in
// record (time) order, and which series show at first (a water meter hides the
// return temperature and energy, as the viewer's chart does). Without a
// period the newest points only: a month of hours, a year of days.
#pragma once

#include "ArchiveColumns.h"
#include "WebPeriod.h"

#include <QByteArray>

struct SDeviceSettings;

// The JSON text {"labels": [...], "series": [{title, colour, axis,
// axisTitle, shown, values}]}. Throws DbfError for a missing or damaged table.
QByteArray ChartJson(const QString& tablePath, ArchiveKind kind, const SDeviceSettings& settings, const WebPeriod& period);
