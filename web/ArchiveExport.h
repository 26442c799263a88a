// A meter's table for a period as the billing systems take it: JSON, an
// array of the published row objects (docs/publish.md), or CSV as
// `vgdbf dump --decode` writes it (moment text for TIME, TEXT of events).
// Rows in record order; a row whose moment is invalid is left out of a period.
#pragma once

#include "ArchiveColumns.h"
#include "WebPeriod.h"

#include <QByteArray>
#include <QString>

enum class ExportFormat { Csv, Json };

// Throws DbfError for a missing or damaged table.
QByteArray ExportRows(const QString& tablePath, const QString& serial, ArchiveKind kind, const WebPeriod& period,
                      ExportFormat format);
