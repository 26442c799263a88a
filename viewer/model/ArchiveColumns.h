// The columns of the four archive grids: display order, labels, which are
// computed from TIME and the event fields, and which are shown, before a
// meter is opened and after, by the opened meter's settings. The other
// columns are the table's stored columns (StoredColumns).
#pragma once

#include "ArchiveFiles.h"
#include "ValueText.h"

#include <QString>
#include <vector>

struct SDeviceSettings;

enum class ColumnSource { Field, Date, Times, Even };

struct ArchiveColumn {
    QString name;  // the table column (upper case), or "Date", "Times", "Even"
    ColumnSource source = ColumnSource::Field;
    QString label;
    bool visible = true;
    int width = 10;  // characters shown
    ValueDigits digits;  // of a number column
};

using ArchiveColumns = std::vector<ArchiveColumn>;

// Without settings: the columns before any meter is opened.
ArchiveColumns ColumnsOf(ArchiveKind kind, const SDeviceSettings* settings = nullptr);
// The digits a number column of the meter's table shows, the same in every
// row: archive quantities to the meter's counting step, current readings to
// the decimals of their kind (an energy total converted to Gcal to 7
// significant digits as well), the other columns (TIME, PFLASH) as stored.
ValueDigits DigitsOf(ArchiveKind kind, const QString& field, const SDeviceSettings& settings);
