/*
 * Converts rows to queue entries (a topic built by the subclass plus the row's JSON bytes) and
 * appends them through the static PublishQueue::AppendTo, which needs no opened queue, so any
 * process can take rows. Only a process that opened the queue itself holds m_queue and delivers:
 * Serve refreshes it, then calls the subclass's Pump.
 */
#include "QueuedSink.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcQueue)

QueuedSink::QueuedSink(const QString& folder, const char* queueName, int limit, QObject* parent)
    : PublishSink(parent), m_folder(folder), m_queueName(queueName)
{
    try {
        m_queue = std::make_unique<PublishQueue>(folder, limit, queueName);
    } catch (const PublishQueueHeld& e) {
        qCInfo(lcQueue).noquote() << e.what() << "- rows are queued there for the process that sends them";
    } catch (const PublishQueueError& e) {
        qCWarning(lcQueue).noquote() << e.what() << "- this process sends nothing from that queue";
    }
}

QueuedSink::~QueuedSink() = default;

QString QueuedSink::Take(const QString& serial, const std::vector<const PublishedRow*>& rows)
{
    const QByteArray serialText = serial.toUtf8();
    std::vector<PublishQueue::Entry> entries;
    entries.reserve(rows.size());
    for (const PublishedRow* r : rows)
        entries.push_back({Topic(serialText, r->kind), QByteArray(r->json.data(), qsizetype(r->json.size()))});
    try {
        PublishQueue::AppendTo(m_folder, m_queueName, entries);
    } catch (const PublishQueueError& e) {
        // The error text is the result; an empty string means every row was appended.
        return QString::fromStdString(e.what());
    }
    return {};
}

void QueuedSink::Serve()
{
    if (!m_queue)
        return;
    m_queue->Refresh();
    Pump();
}
