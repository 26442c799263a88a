// The scratch tables the layouts print: file names and columns by layout.
#pragma once

#include "DbfField.h"
#include "ReportRequest.h"

#include <QString>
#include <QTemporaryDir>

// Row kinds of the archive scratch tables (column TMUV).
enum ReportRowKind { kArchiveRow = 0, kDayTotal = 1, kDayAverage = 2 };

// A report build's own scratch table ("temp$$$C.dbf", "temp$$$H.dbf",
// "temp$$$D.dbf" or "temp$$$M.dbf") in a folder of its own in the temporary
// place, removed with the object: reports built at the same time, by one
// process or several, never share one, and the archive folder is not written.
class ScratchTable {
public:
    // Creates the empty table. Throws DbfError when it cannot be created.
    ScratchTable(ReportKind kind, ReportLayout layout);
    const QString& Path() const { return m_path; }

private:
    QTemporaryDir m_folder;
    QString m_path;
};

// The source table of a kind: the serial and "C.dbf", "H.dbf", "D.dbf" or "M.dbf".
QString SourcePath(const QString& archiveFolder, const QString& serial, ReportKind kind);
DbfFields ScratchFields(ReportLayout layout);
