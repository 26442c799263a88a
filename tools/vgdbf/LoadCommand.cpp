/*
 * Loads one meter's archive into the PostgreSQL store. It parses the command line, reads every
 * appended row of the meter's tables from the folder, then inserts the rows in batches. All table
 * errors are printed and stop the load before any connection to the store is made. The first
 * failed batch stops the load and reports how many rows were stored up to then.
 */
#include "LoadCommand.h"

#include "AppendedRows.h"
#include "PgStore.h"
#include "SerialText.h"

#include <QSysInfo>
#include <cstdio>

namespace {

// Rows handed to each Insert call. For example, 12,001 rows go as batches starting at 0, 5000 and
// 10000, and the last batch holds 2001 rows.
constexpr size_t kBatchRows = 5000;

void PrintError(const QString& text) { std::fputs((text + QLatin1Char('\n')).toUtf8().constData(), stderr); }

}  // namespace

int LoadCommand(const QStringList& args)
{
    QStringList positional;
    QString connection, schema = QStringLiteral("vgk57"), site = QSysInfo::machineHostName();
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        QString* option = a == QLatin1String("--pg") ? &connection : a == QLatin1String("--schema") ? &schema : a == QLatin1String("--site") ? &site : nullptr;
        if (option && i + 1 < args.size())
            *option = args[++i];
        else if (!a.startsWith(QLatin1String("--")))
            positional << a;
        else
            positional << QString() << QString() << QString();  // unknown or missing value: refused below
    }
    // An unknown option, or one missing its value, adds three empty entries, so the positional
    // count can never come back to exactly 2.
    if (positional.size() != 2 || connection.isEmpty() || schema.isEmpty() || site.isEmpty()) {
        PrintError(QStringLiteral("usage: vgdbf load DIR SERIAL --pg CONNECTION [--schema NAME] [--site NAME]"));
        return 2;
    }
    const QString& folder = positional[0];
    const QString& serial = positional[1];
    if (!IsSafeSerial(serial)) {
        PrintError(QStringLiteral("vgdbf: serial %1 refused (it could lead out of %2)").arg(serial, folder));
        return 2;
    }
    ArchiveMoment moments;
    QStringList errors;
    const std::vector<PublishedRow> rows = AppendedRows(folder, serial, RowCounts{}, moments, &errors);
    for (const QString& e : errors)
        PrintError(e);
    if (!errors.isEmpty())
        return 1;
    PgStore store(connection, schema, site);
    for (size_t start = 0; start < rows.size(); start += kBatchRows) {
        std::vector<PgStore::Row> batch;
        for (size_t i = start; i < std::min(rows.size(), start + kBatchRows); ++i)
            batch.push_back({rows[i].kind, QByteArrayView(rows[i].json.data(), qsizetype(rows[i].json.size()))});
        if (const QString failure = store.Insert(batch); !failure.isEmpty()) {
            // start equals the rows in batches already inserted, since each earlier Insert
            // returned no failure.
            PrintError(QStringLiteral("%1: %2 (%3 of %4 rows stored)").arg(store.Where(), failure, QString::number(start), QString::number(rows.size())));
            return 1;
        }
    }
    std::printf("%zu rows of meter %s in %s (site %s); rows stored before were kept\n", rows.size(), serial.toUtf8().constData(),
                store.Where().toUtf8().constData(), site.toUtf8().constData());
    return 0;
}
