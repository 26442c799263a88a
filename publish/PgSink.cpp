/*
 * Moves rows from the postgres queue into the database one batch at a time. Pump runs on the
 * object's thread: it reads up to kBatchRows entries from the queue's front, maps each topic's
 * last segment back to a table kind, and hands the batch to RunStore's thread through m_job under
 * m_mutex. That thread inserts through PgStore with the lock released, then posts the outcome back
 * as a queued call to HandleResult. HandleResult either arms the retry timer or removes the stored
 * rows and pumps again. m_busy, set in Pump and cleared in HandleResult, keeps at most one batch
 * in flight.
 */
#include "PgSink.h"

#include "PgStore.h"

#include <QLoggingCategory>
#include <QMetaObject>

Q_DECLARE_LOGGING_CATEGORY(lcQueue)

std::unique_ptr<PublishSink> PgSink::Make(const PublishSettings& settings, const QString& programFolder)
{
    if (!settings.pg.Enabled())
        return nullptr;
    return std::make_unique<PgSink>(settings.pg, programFolder, settings.queueLimit);
}

PgSink::PgSink(const PgSettings& settings, const QString& programFolder, int queueLimit, QObject* parent)
    : QueuedSink(programFolder, PublishQueue::kPostgres, queueLimit, parent), m_queue(Queue())
{
    // In a process without the queue, no store, timer connection or thread is made, so the
    // destructor finds nothing to join.
    if (!m_queue)
        return;
    m_store = std::make_unique<PgStore>(settings.connection, settings.schema, settings.site);
    m_where = m_store->Where();
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &PgSink::Pump);
    // Started last, once m_store exists, because RunStore uses it.
    m_thread = std::thread([this] { RunStore(); });
}

// Pump splits at the last '/' and reads the table name back into a kind.
QByteArray PgSink::Topic(const QByteArray& serial, ArchiveKind kind) const { return serial + '/' + ArchiveFiles::Table(kind).name; }

PgSink::~PgSink()
{
    if (!m_thread.joinable())
        return;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        // Set under the mutex so the waiting predicate cannot miss it between its check and its
        // sleep.
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();  // a batch under way ends first: its rows stay queued unless it committed
}

void PgSink::RunStore()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || !m_job.payloads.empty(); });
        // Checked before the job, so a batch handed over but not started is dropped and its rows
        // stay queued.
        if (m_stop)
            return;
        const Job job = std::move(m_job);
        // Reset after the move so an empty m_job again means that no batch waits.
        m_job = {};
        // Released during the insert so the destructor can set m_stop without waiting on the
        // database.
        lock.unlock();
        std::vector<PgStore::Row> rows;
        rows.reserve(job.payloads.size());
        for (size_t i = 0; i < job.payloads.size(); ++i)
            rows.push_back({job.kinds[i], job.payloads[i]});
        const QString failure = m_store->Insert(rows);
        lock.lock();
        // A queued call, so HandleResult touches the queue and timer only on the object's thread.
        QMetaObject::invokeMethod(this, [this, failure] { HandleResult(failure); }, Qt::QueuedConnection);
    }
}

void PgSink::Pump()
{
    if (!m_queue || m_busy || m_retry.isActive() || m_queue->Empty())
        return;
    m_jobFront = m_queue->FrontNumber();
    // For example, with 5000 rows queued the batch covers the first 2000 by queue number.
    m_jobRows = std::min<qsizetype>(m_queue->Size(), kBatchRows);
    Job job;
    for (qsizetype i = 0; i < m_jobRows; ++i) {
        const PublishQueue::Entry& e = m_queue->At(m_jobFront + uint64_t(i));
        // With no '/', lastIndexOf gives -1 and the whole topic is read as the name.
        const std::optional<ArchiveKind> kind = ArchiveFiles::KindNamed(QString::fromLatin1(e.topic.mid(e.topic.lastIndexOf('/') + 1)));
        if (!kind)
            continue;  // not a row of the store's tables: nothing to store
        job.kinds.push_back(*kind);
        job.payloads.push_back(e.payload);
    }
    if (job.payloads.empty()) {
        // A batch with nothing to store leaves the queue at once, with no trip through the thread.
        m_queue->RemoveFront(m_jobRows);
        return;
    }
    m_busy = true;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_job = std::move(job);
    }
    m_wake.notify_all();
}

void PgSink::HandleResult(const QString& failure)
{
    m_busy = false;
    if (!failure.isEmpty()) {
        if (failure != m_lastFailure)
            qCWarning(lcQueue).noquote() << QStringLiteral("%1: %2; rows stay queued and are sent again").arg(m_where, failure);
        m_lastFailure = failure;
        // The pause comes from m_delay, which is reset once a batch commits.
        m_retry.start(m_delay.Next());
        return;
    }
    if (!m_lastFailure.isEmpty())
        qCInfo(lcQueue).noquote() << QStringLiteral("%1: storing again").arg(m_where);
    m_lastFailure.clear();
    m_delay.Reset();
    // The full queue may have dropped some of the batch's rows meanwhile.
    const uint64_t end = m_jobFront + uint64_t(m_jobRows);
    try {
        if (end > m_queue->FrontNumber())
            m_queue->RemoveFront(qsizetype(end - m_queue->FrontNumber()));
    } catch (const PublishQueueError& e) {
        qCWarning(lcQueue).noquote() << e.what();
    }
    if (m_queue->Empty())
        emit drained();
    Pump();
}
