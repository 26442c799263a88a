#include "ArchiveExport.h"

#include "ArchiveMoment.h"
#include "DbfTable.h"
#include "RowFormat.h"
#include "RowText.h"

QByteArray ExportRows(const QString& tablePath, const QString& serial, ArchiveKind kind, const WebPeriod& period,
                      ExportFormat format)
{
    DbfTable table(tablePath);
    const bool json = format == ExportFormat::Json;
    const RowFormat rows(table.Fields(), !json);
    ArchiveMoment moments;
    std::string serialJson;
    RowText::AppendJsonString(serialJson, serial.toStdString());
    std::string out;
    if (json)
        out.push_back('[');
    else
        rows.AppendCsvHeader(out);
    bool first = true;
    for (table.First(); !table.Eof(); table.Next()) {
        if (period.Bounded()) {
            const auto time = rows.Time(table);
            if (!time || !period.Contains(*time))
                continue;
        }
        if (json) {
            if (!first)
                out.append(",\n");
            rows.AppendRowObject(out, serialJson, ArchiveFiles::Table(kind).name, table, moments);
        } else {
            rows.AppendCsvRow(out, table, moments);
        }
        first = false;
    }
    if (json)
        out.append("]\n");
    return QByteArray(out.data(), qsizetype(out.size()));
}
