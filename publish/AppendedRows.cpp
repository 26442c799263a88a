/*
 * Finds the rows a poll added to a meter's archive tables and turns them into JSON objects.
 * RowCounts::Of records each table's record count before the poll. AppendedRows, given those
 * counts after the poll, reads every existing table from the first record past its old count to
 * the end. Each row is formatted through RowFormat with the meter's serial, the table's name and
 * the shared ArchiveMoment.
 */
#include "AppendedRows.h"

#include "ArchiveFiles.h"
#include "DbfError.h"
#include "DbfTable.h"
#include "RowFormat.h"
#include "RowText.h"

#include <QFileInfo>

namespace {

QString TablePath(const QString& archiveFolder, const QString& serial, ArchiveKind kind)
{
    // Of and AppendedRows both use this helper, so the path they count and the path they read are
    // always the same one.
    return DbfTable::ResolvePath(ArchiveFiles::TablePath(archiveFolder, serial, kind));
}

}  // namespace

RowCounts RowCounts::Of(const QString& archiveFolder, const QString& serial)
{
    RowCounts counts;
    for (int kind = 0; kind < kArchiveKinds; ++kind) {
        const QString path = TablePath(archiveFolder, serial, ArchiveKind(kind));
        if (!QFileInfo::exists(path))
            continue;
        try {
            counts.rows[kind] = DbfTable(path).RecordCount();
        } catch (const DbfError&) {
            // Unreadable now: counted as empty, so its rows are published once it reads again.
        }
    }
    return counts;
}

std::vector<PublishedRow> AppendedRows(const QString& archiveFolder, const QString& serial, const RowCounts& before,
                                       ArchiveMoment& moments, QStringList* errors)
{
    std::vector<PublishedRow> rows;
    std::string head;
    // The serial is JSON-escaped once, outside the loop, and passed to every row as its head.
    RowText::AppendJsonString(head, serial.toStdString());
    for (int k = 0; k < kArchiveKinds; ++k) {
        const auto kind = ArchiveKind(k);
        const QString path = TablePath(archiveFolder, serial, kind);
        if (!QFileInfo::exists(path))
            continue;
        try {
            DbfTable table(path);
            // A count that is not above the earlier one adds nothing. Example: 40 now against 40
            // before, or fewer after the table shrank.
            if (table.RecordCount() <= before.rows[k])
                continue;
            const RowFormat format(table.Fields(), false);
            // Go(before + 1) starts at the first record past the old count: with 40 before,
            // reading starts at record 41.
            for (table.Go(before.rows[k] + 1); !table.Eof(); table.Next()) {
                PublishedRow row{kind, table.RecNo(), {}};
                format.AppendRowObject(row.json, head, ArchiveFiles::Table(kind).name, table, moments);
                rows.push_back(std::move(row));
            }
        } catch (const DbfError& e) {
            // A table that throws is named in errors, but the rows already pushed for it before
            // the throw stay in the result.
            errors->append(e.Message());
        }
    }
    return rows;
}
