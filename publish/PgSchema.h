// The store's tables in PostgreSQL, one per kind of row (current, hourly,
// daily, events), each keyed by (site, serial, row, moment) and partitioned
// by the month of the moment (UTC), with a default partition for rows whose
// moment is invalid (stored as -infinity). Layout and example queries in
// docs/publish.md. The statements take the rows as one JSON array of the
// published objects of one kind, so no row's text is ever part of a statement.
#pragma once

#include "AppendedRows.h"

#include <QByteArray>

namespace PgSchema {

// Creates what is missing, one creator of the database at a time (sent as
// one string: one transaction). `schema` is an identifier already quoted for SQL.
QByteArray CreateSql(const QByteArray& schema);
// The month's partition of every table, when missing, likewise; month is 'YYYY-MM'.
QByteArray PartitionSql(const QByteArray& schema, const QByteArray& month);
// $1 the site, $2 a JSON array of rows of this kind: inserts them, skipping rows already stored.
QByteArray InsertSql(const QByteArray& schema, ArchiveKind kind);

}  // namespace PgSchema
