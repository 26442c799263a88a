// What each archive table stores, column by column in file order: the one
// list every layer takes its columns from. The table files' layout
// (ArchiveFiles), the columns the plug-in's appends require, the published
// store's tables and the viewer's grids are derived from it, so a column
// added here is created in new tables, stored and shown.
#pragma once

#include "DbfField.h"

#include <QStringList>
#include <vector>

// A meter's four archive tables: current readings, hourly, daily, events.
enum class ArchiveKind { Current, Hourly, Daily, Events };
constexpr int kArchiveKinds = 4;

// How a column is stored, and so how every layer types it.
enum class StoredType {
    Text,     // C(width)
    Real,     // N(20,10)
    Integer,  // N(11,0): a meter time or a record's meter address
    Word,     // N(5,0)
};

struct StoredColumn {
    const char* name;  // upper case, as the file and every reader name it
    StoredType type;
    int width = 0;  // characters of a Text column

    DbfField Field() const;
};

// In file order; the hourly and daily tables store the same columns.
const std::vector<StoredColumn>& StoredColumns(ArchiveKind kind);
DbfFields StoredFields(ArchiveKind kind);
QStringList StoredColumnNames(ArchiveKind kind);
