// One page of a meter's table as the viewer's grid shows it (its column
// labels, computed columns and event texts), newest row first, optionally
// only the rows of a period. Without a period a page reads only its own rows,
// so the first and the last page of a ten-year archive cost the same. The
// cells are written straight from the column bytes as UTF-8 into one buffer:
// a page is built for every look and every refresh, and a text object per
// cell cost more than reading the rows.
#pragma once

#include "ArchiveColumns.h"
#include "SDeviceSettings.h"
#include "WebPeriod.h"

#include <QByteArrayView>
#include <QStringList>
#include <string>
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
    std::vector<int> recNos;  // record number of each row, from 1, newest first
    int matching = 0;  // rows of the period (all rows without one)
    int tableRows = 0;

    int Rows() const { return int(recNos.size()); }
    // The shown text of a cell, UTF-8; rows newest first.
    QByteArrayView Cell(int row, int column) const;

    // Cells in the order read (oldest row first), each ending at its `ends`.
    std::string cells;
    std::vector<size_t> ends;
};

// Throws DbfError for a missing or damaged table.
ArchivePageRows ReadArchivePage(const QString& tablePath, const SDeviceSettings& settings, const PageRequest& request);
