// The scratch tables the layouts print: file names and columns by layout.
#pragma once

#include "DbfField.h"
#include "ReportRequest.h"

#include <QString>

// Row kinds of the archive scratch tables (column TMUV).
enum ReportRowKind { kArchiveRow = 0, kDayTotal = 1, kDayAverage = 2 };

// "temp$$$C.dbf", "temp$$$H.dbf", "temp$$$D.dbf" or "temp$$$M.dbf" in the archive folder.
QString ScratchPath(const QString& archiveFolder, ReportKind kind);
// The source table of a kind: the serial and "C.dbf", "H.dbf", "D.dbf" or "M.dbf".
QString SourcePath(const QString& archiveFolder, const QString& serial, ReportKind kind);
DbfFields ScratchFields(ReportLayout layout);
