// The store's connection through libpq: connects when needed, creates the
// schema when missing, and inserts batches of published rows, each batch in
// one transaction (the month partitions it needs first). Rows already stored
// are skipped, so a batch sent again after a crash or a lost connection
// changes nothing. Blocking: used from PgSink's thread and by `vgdbf load`.
// The connection string is never shown: messages name host, port, database
// and user only.
#pragma once

#include "AppendedRows.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <vector>

struct pg_conn;
struct PgLibrary;

class PgStore {
public:
    PgStore(const QString& connection, const QString& schema, const QString& site);
    ~PgStore();
    PgStore(const PgStore&) = delete;
    PgStore& operator=(const PgStore&) = delete;

    struct Row {
        ArchiveKind kind;
        QByteArrayView json;  // the published object
    };
    // Stores the rows; returns the reason of a failure, empty once committed.
    QString Insert(const std::vector<Row>& rows);
    // "host:port/database as user", for messages.
    const QString& Where() const { return m_where; }

private:
    QString Connect();
    QString Exec(const QByteArray& sql, const QList<QByteArray>& params, QList<QByteArray>* column = nullptr);

    QByteArray m_connection;
    QString m_schemaName;
    QByteArray m_site;
    QString m_where;
    QString m_missing;  // why the client library could not be loaded
    const PgLibrary* m_pq;
    pg_conn* m_conn = nullptr;
    QByteArray m_schema;  // quoted, once connected
    QSet<QByteArray> m_months;  // partitions known to exist on this connection
};
