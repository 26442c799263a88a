// One page of a meter's table as the viewer's grid shows it (its column
// labels, computed columns and event texts), newest row first, optionally
// only the rows of a period. Without a period a page reads only its own rows,
// so the first and the last page of a ten-year archive cost the same.
#pragma once

#include "ArchiveColumns.h"
#include "SDeviceSettings.h"
#include "WebPeriod.h"

#include <QStringList>
#include <vector>

struct PageRequest {
    ArchiveKind kind = ArchiveKind::Hourly;
    WebPeriod period;
    int page = 1;  // from 1
    int size = 100;
};

struct ArchivePageRows {
    QStringList labels;
    QStringList names;  // the columns' names ("COMDATE", "Date", ...), as the labels
    std::vector<QStringList> rows;  // shown texts, newest first
    std::vector<int> recNos;  // record number of each row, from 1
    int matching = 0;  // rows of the period (all rows without one)
    int tableRows = 0;
};

// Throws DbfError for a missing or damaged table.
ArchivePageRows ReadArchivePage(const QString& tablePath, const SDeviceSettings& settings, const PageRequest& request);
