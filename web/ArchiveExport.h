// A meter's table for a period as the billing systems take it: JSON, an
// array of the published row objects (docs/publish.md), or CSV as
// `vgdbf dump --decode` writes it (moment text for TIME, TEXT of events).
// Rows in record order, the period's stretch found by bisection (the table
// is in time order). Made piece by piece, so an answer is sent as it is read
// and a client that does not read holds one piece, not the whole table.
#pragma once

#include "ArchiveColumns.h"
#include "ArchiveMoment.h"
#include "WebPeriod.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <string>

class DbfTable;
class RowFormat;

enum class ExportFormat { Csv, Json };

class ExportStream {
public:
    ExportStream(const QString& tablePath, const QString& serial, ArchiveKind kind, const WebPeriod& period, ExportFormat format);
    ~ExportStream();

    // Opens the table and finds the period; throws DbfError for a missing or damaged table.
    void Open();
    // The next piece of about `bytes` (the last one closes the document); empty at the end.
    QByteArray Next(size_t bytes);
    bool Done() const { return m_done; }

private:
    QString m_path;
    std::string m_serialJson;
    ArchiveKind m_kind;
    WebPeriod m_period;
    bool m_json;
    std::unique_ptr<DbfTable> m_table;
    std::unique_ptr<RowFormat> m_rows;
    ArchiveMoment m_moments;
    uint32_t m_next = 0, m_last = 0;  // records [m_next, m_last] still to write, from 1
    bool m_started = false, m_first = true, m_done = false;
};

// The whole export at once. Throws DbfError for a missing or damaged table.
QByteArray ExportRows(const QString& tablePath, const QString& serial, ArchiveKind kind, const WebPeriod& period,
                      ExportFormat format);
