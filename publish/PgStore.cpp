/*
 * Drives libpq, loaded through PgLibrary, for one store connection. The constructor only parses
 * the connection string to build the m_where label. Connect reuses a healthy connection or opens a
 * new one and runs the session and schema SQL. Exec runs one statement and turns any bad status
 * into the server's message. Insert builds one JSON array per table, creates missing month
 * partitions, then inserts every table between BEGIN and COMMIT. m_months caches the partitions
 * created on the current connection and is cleared whenever a new connection is made. Failures
 * come back as text, and an empty string means success.
 */
#include "PgStore.h"

#include "PgLibrary.h"
#include "PgSchema.h"

#include <QDateTime>

#include <array>

namespace {

QString ErrorText(const PgLibrary& pq, pg_conn* conn)
{
    // Trimmed of the line end that libpq messages carry.
    return QString::fromUtf8(pq.errorMessage(conn)).trimmed();
}

// The month (UTC, "YYYY-MM") of a published object's moment; empty for none.
QByteArray MomentMonth(QByteArrayView json)
{
    static const QByteArrayView key = "\"moment\":\"";
    // Only the first match of the exact key counts, with no space after the colon.
    const qsizetype at = json.indexOf(key);
    if (at < 0)
        return {};
    const qsizetype start = at + key.size();
    const qsizetype end = json.indexOf('"', start);
    if (end < 0)
        return {};
    const QDateTime moment = QDateTime::fromString(QString::fromLatin1(json.sliced(start, end - start)), Qt::ISODate);
    // Converted to UTC first, so a moment late on a month's last day at a negative offset falls in
    // the next month.
    return moment.isValid() ? moment.toUTC().toString(QStringLiteral("yyyy-MM")).toLatin1() : QByteArray();
}

}  // namespace

PgStore::PgStore(const QString& connection, const QString& schema, const QString& site)
    : m_connection(connection.toUtf8()), m_schemaName(schema), m_site(site.toUtf8()), m_pq(PgLibrary::Get(&m_missing))
{
    m_where = QStringLiteral("PostgreSQL");
    if (!m_pq)
        return;
    char* error = nullptr;
    PQconninfoOption* options = m_pq->conninfoParse(m_connection.constData(), &error);
    QString host, port, db, user;
    // The loop also handles a null list from a failed parse; error is freed either way.
    for (PQconninfoOption* o = options; o && o->keyword; ++o) {
        const QString value = QString::fromUtf8(o->val ? o->val : "");
        const QByteArray keyword = o->keyword;
        // host always wins; hostaddr fills in only while no host is set.
        if (keyword == "host" || (keyword == "hostaddr" && host.isEmpty()))
            host = value;
        else if (keyword == "port")
            port = value;
        else if (keyword == "dbname")
            db = value;
        else if (keyword == "user")
            user = value;
    }
    m_pq->conninfoFree(options);
    m_pq->freemem(error);
    // For example, "host=db dbname=x" gives "PostgreSQL db:5432/x", with " as user" only when a
    // user is set.
    m_where = QStringLiteral("PostgreSQL %1:%2/%3%4")
                  .arg(host.isEmpty() ? QStringLiteral("local") : host, port.isEmpty() ? QStringLiteral("5432") : port, db,
                       user.isEmpty() ? QString() : QStringLiteral(" as ") + user);
}

PgStore::~PgStore()
{
    if (m_conn)
        m_pq->finish(m_conn);
}

QString PgStore::Connect()
{
    if (!m_pq)
        return m_missing;
    // A connection whose status is no longer OK is finished and made anew.
    if (m_conn && m_pq->status(m_conn) == CONNECTION_OK)
        return {};
    if (m_conn)
        m_pq->finish(m_conn);
    m_months.clear();
    // The setting's own connect_timeout, if any, wins over this default: a
    // database that does not answer must not hold the sink's thread for long.
    const char* keywords[] = {"connect_timeout", "dbname", nullptr};
    const char* values[] = {"10", m_connection.constData(), nullptr};
    // With expand_dbname set to 1, the dbname value is parsed as a whole connection string.
    m_conn = m_pq->connectdbParams(keywords, values, 1);
    if (m_pq->status(m_conn) != CONNECTION_OK) {
        const QString reason = ErrorText(*m_pq, m_conn);
        m_pq->finish(m_conn);
        m_conn = nullptr;
        return reason;
    }
    // The schema name is escaped as an identifier before it is placed into the schema and
    // partition SQL.
    char* quoted = m_pq->escapeIdentifier(m_conn, m_schemaName.toUtf8().constData(), size_t(m_schemaName.toUtf8().size()));
    m_schema = quoted;
    m_pq->freemem(quoted);
    // Month boundaries of the partitions are UTC; a notice on every "already exists" is noise.
    QString failure = Exec("SET TIME ZONE 'UTC'; SET client_min_messages = warning", {});
    if (failure.isEmpty())
        failure = Exec(PgSchema::CreateSql(m_schema), {});
    // Dropped on a setup failure, so the next Connect starts over and repeats the setup.
    if (!failure.isEmpty()) {
        m_pq->finish(m_conn);
        m_conn = nullptr;
    }
    return failure;
}

QString PgStore::Exec(const QByteArray& sql, const QList<QByteArray>& params, QList<QByteArray>* column)
{
    std::vector<const char*> values;
    for (const QByteArray& p : params)
        values.push_back(p.constData());
    // Without parameters PQexec is used, which accepts the two statements sent at connection
    // setup.
    PGresult* result = params.isEmpty() ? m_pq->exec(m_conn, sql.constData())
                                        : m_pq->execParams(m_conn, sql.constData(), int(values.size()), nullptr, values.data(), nullptr, nullptr, 0);
    const ExecStatusType status = m_pq->resultStatus(result);
    QString failure;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        failure = QString::fromUtf8(m_pq->resultErrorMessage(result)).trimmed();
    else if (column)
        for (int i = 0; i < m_pq->ntuples(result); ++i)
            column->append(QByteArray(m_pq->getvalue(result, i, 0)));
    m_pq->clear(result);
    return failure;
}

QString PgStore::Insert(const std::vector<Row>& rows)
{
    // One array per table, so the server reads each row once.
    std::array<QByteArray, kArchiveKinds> arrays;
    QSet<QByteArray> months;
    for (const Row& r : rows) {
        QByteArray& a = arrays[size_t(r.kind)];
        // For example, two rows of one kind build "[a,b"; the closing ']' is added only when the
        // array is sent.
        a.append(a.isEmpty() ? '[' : ',').append(r.json);
        const QByteArray month = MomentMonth(r.json);
        if (!month.isEmpty() && !m_months.contains(month))
            months.insert(month);
    }
    QString failure = Connect();
    if (!failure.isEmpty())
        return failure;
    // Partitions are made outside the transaction, and each is recorded only after its statement
    // succeeded.
    for (const QByteArray& month : months) {
        failure = Exec(PgSchema::PartitionSql(m_schema, month), {});
        if (!failure.isEmpty())
            return failure;
        m_months.insert(month);
    }
    failure = Exec("BEGIN", {});
    // Stops at the first failing table, so COMMIT runs only when every insert worked.
    for (int k = 0; k < kArchiveKinds && failure.isEmpty(); ++k)
        if (!arrays[size_t(k)].isEmpty())
            failure = Exec(PgSchema::InsertSql(m_schema, ArchiveKind(k)), {m_site, arrays[size_t(k)].append(']')});
    if (failure.isEmpty())
        failure = Exec("COMMIT", {});
    // A live connection is rolled back and kept; a broken one is dropped so the next Insert
    // reconnects.
    if (!failure.isEmpty() && m_conn) {
        if (m_pq->status(m_conn) == CONNECTION_OK)
            Exec("ROLLBACK", {});
        else
            m_pq->finish(m_conn), m_conn = nullptr;
    }
    return failure;
}
