#include "PgSchema.h"

#include <QDate>
#include <vector>

namespace PgSchema {
namespace {

struct Column {
    const char* name;  // as in the table files and the published object
    const char* type;
};

const char* PgType(StoredType type)
{
    switch (type) {
    case StoredType::Text: return "text";
    case StoredType::Real: return "numeric";
    case StoredType::Integer: return "bigint";
    case StoredType::Word: return "integer";
    }
    return "text";
}

// The stored columns of the kind; an event row carries its text as well.
std::vector<Column> Columns(ArchiveKind kind)
{
    std::vector<Column> columns;
    for (const StoredColumn& c : StoredColumns(kind))
        columns.push_back({c.name, PgType(c.type)});
    if (kind == ArchiveKind::Events)
        columns.push_back({"text", "text"});
    return columns;
}

QByteArray Table(const QByteArray& schema, ArchiveKind kind, const QByteArray& suffix = {})
{
    return schema + ".\"" + ArchiveFiles::Table(kind).name + suffix + "\"";
}

QByteArray Lower(const char* name) { return "\"" + QByteArray(name).toLower() + "\""; }

// Pollers starting together on one database would race to create the same
// schema or month ("already exists", a duplicate key in the catalog): they
// take turns. A statement list sent at once is one transaction, which holds
// the lock to its end.
const QByteArray kTakeTurns = "SELECT pg_advisory_xact_lock(1449610037);\n";  // "VgK5"

}  // namespace

QByteArray CreateSql(const QByteArray& schema)
{
    QByteArray sql = kTakeTurns + "CREATE SCHEMA IF NOT EXISTS " + schema + ";\n";
    for (int k = 0; k < kArchiveKinds; ++k) {
        const auto kind = ArchiveKind(k);
        const QByteArray name = ArchiveFiles::Table(kind).name;
        sql += "CREATE TABLE IF NOT EXISTS " + Table(schema, kind) +
               " (site text NOT NULL, serial text NOT NULL, \"row\" integer NOT NULL, moment timestamptz NOT NULL";
        for (const Column& c : Columns(kind))
            sql += ", " + Lower(c.name) + " " + c.type;
        sql += ", PRIMARY KEY (site, serial, \"row\", moment)) PARTITION BY RANGE (moment);\n";
        sql += "CREATE TABLE IF NOT EXISTS " + Table(schema, kind, "_default") + " PARTITION OF " + Table(schema, kind) + " DEFAULT;\n";
        // One meter over a period; all meters at a moment.
        sql += "CREATE INDEX IF NOT EXISTS \"" + name + "_meter\" ON " + Table(schema, kind) + " (site, serial, moment);\n";
        sql += "CREATE INDEX IF NOT EXISTS \"" + name + "_moment\" ON " + Table(schema, kind) + " (moment);\n";
    }
    return sql;
}

QByteArray PartitionSql(const QByteArray& schema, const QByteArray& month)
{
    const QDate first = QDate::fromString(QString::fromLatin1(month) + QStringLiteral("-01"), QStringLiteral("yyyy-MM-dd"));
    const QByteArray from = first.toString(Qt::ISODate).toLatin1() + " 00:00:00+00";
    const QByteArray to = first.addMonths(1).toString(Qt::ISODate).toLatin1() + " 00:00:00+00";
    const QByteArray suffix = "_" + first.toString(QStringLiteral("yyyy_MM")).toLatin1();
    QByteArray sql = kTakeTurns;
    for (int k = 0; k < kArchiveKinds; ++k)
        sql += "CREATE TABLE IF NOT EXISTS " + Table(schema, ArchiveKind(k), suffix) + " PARTITION OF " + Table(schema, ArchiveKind(k)) +
               " FOR VALUES FROM ('" + from + "') TO ('" + to + "');\n";
    return sql;
}

QByteArray InsertSql(const QByteArray& schema, ArchiveKind kind)
{
    QByteArray columns = "site, serial, \"row\", moment";
    QByteArray values = "$1, r.serial, r.\"row\", COALESCE(r.moment, '-infinity')";
    QByteArray record = "serial text, \"row\" integer, moment timestamptz";
    for (const Column& c : Columns(kind)) {
        columns += ", " + Lower(c.name);
        values += ", r.\"" + QByteArray(c.name) + "\"";
        record += ", \"" + QByteArray(c.name) + "\" " + c.type;
    }
    return "INSERT INTO " + Table(schema, kind) + " (" + columns + ") SELECT " + values + " FROM jsonb_to_recordset($2::jsonb) AS r(" +
           record + ") ON CONFLICT DO NOTHING";
}

}  // namespace PgSchema
