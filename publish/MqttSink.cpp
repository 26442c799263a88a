/*
 * Publishes queued rows to an MQTT broker through libmosquitto with QoS 1 and removes them from
 * the queue as acknowledgements arrive. The constructor creates the client and a thread running
 * RunClient, which connects, serves the connection and reconnects with back-off. The library's
 * callbacks run on that thread and hand events to this object's thread with queued invokeMethod
 * calls, so the queue, m_next, m_inFlight and m_acked are touched only there. m_mutex guards
 * m_stop and m_reason across the two threads, and m_wake cuts the back-off wait short at
 * destruction.
 */
#include "MqttSink.h"

#include "RetryDelay.h"

#include <QFile>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QRegularExpression>
#include <mosquitto.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

Q_DECLARE_LOGGING_CATEGORY(lcQueue)

namespace {

// A function-local static of this type in the constructor calls mosquitto_lib_init once per
// process, however many sinks are made.
struct LibraryInit {
    LibraryInit() { mosquitto_lib_init(); }
};

std::string ErrorText(int rc)
{
    // MOSQ_ERR_ERRNO means the cause is a system error left in errno.
    return rc == MOSQ_ERR_ERRNO ? std::strerror(errno) : mosquitto_strerror(rc);
}

bool IsControl(QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; }

}  // namespace

std::unique_ptr<PublishSink> MqttSink::Make(const PublishSettings& settings, const QString& programFolder)
{
    if (!settings.mqtt.Enabled())
        return nullptr;
    const QString& prefix = settings.mqtt.topicPrefix;
    if (prefix.contains(QLatin1Char('+')) || prefix.contains(QLatin1Char('#')) || std::any_of(prefix.begin(), prefix.end(), IsControl)) {
        // Wildcards are for subscribers: the broker would refuse every row;
        // a control character has no place in a topic.
        qCWarning(lcQueue).noquote() << QStringLiteral("MqttTopicPrefix %1 holds + or # or a control character: nothing goes to the broker")
                                            .arg(QString(prefix).replace(QRegularExpression(QStringLiteral("[\\x00-\\x1f\\x7f]")), QStringLiteral("?")));
        return nullptr;
    }
    return std::make_unique<MqttSink>(settings.mqtt, programFolder, settings.queueLimit);
}

MqttSink::MqttSink(const MqttSettings& s, const QString& programFolder, int queueLimit, QObject* parent)
    : QueuedSink(programFolder, PublishQueue::kBroker, queueLimit, parent), m_queue(Queue()),
      m_topicPrefix(s.topicPrefix.isEmpty() ? QByteArray() : s.topicPrefix.toUtf8() + '/'),
      m_where(s.host + QLatin1Char(':') + QString::number(s.port)), m_host(s.host.toUtf8()), m_port(s.port)
{
    // Without the queue no client or thread is made; m_mosq stays null, so Pump and the destructor
    // do nothing.
    if (!m_queue)
        return;
    static LibraryInit init;
    m_next = m_queue->FrontNumber();
    // Clean session; this object is the user data each static callback casts back.
    m_mosq = mosquitto_new(s.clientId.toUtf8().constData(), true, this);
    if (!m_mosq) {
        qCWarning(lcQueue).noquote() << QStringLiteral("MQTT %1: cannot create the client").arg(m_where);
        return;
    }
    // Publishing from this thread only queues; the client's thread writes.
    mosquitto_threaded_set(m_mosq, true);
    mosquitto_connect_callback_set(m_mosq, &MqttSink::OnConnect);
    mosquitto_publish_callback_set(m_mosq, &MqttSink::OnPublish);
    mosquitto_log_callback_set(m_mosq, &MqttSink::OnLog);
    // The library's in-flight limit matches the window Pump keeps.
    mosquitto_max_inflight_messages_set(m_mosq, kWindow);
    if (!s.user.isEmpty())
        mosquitto_username_pw_set(m_mosq, s.user.toUtf8().constData(),
                                  s.password.isEmpty() ? nullptr : s.password.toUtf8().constData());
    if (!s.caFile.isEmpty()) {
        const int rc = mosquitto_tls_set(m_mosq, QFile::encodeName(s.caFile).constData(), nullptr, nullptr, nullptr, nullptr);
        if (rc != MOSQ_ERR_SUCCESS) {
            // Never fall back to a clear connection that would carry the password.
            qCWarning(lcQueue).noquote() << QStringLiteral("MQTT %1: CA file %2 refused (%3): nothing is sent, rows stay queued")
                                                .arg(m_where, s.caFile, QString::fromStdString(ErrorText(rc)));
            mosquitto_destroy(m_mosq);
            m_mosq = nullptr;
            return;
        }
    }
    // Started only after every callback and option is set.
    m_thread = std::thread([this] { RunClient(); });
}

MqttSink::~MqttSink()
{
    if (!m_mosq)
        return;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    // The thread checks m_stop after each mosquitto_loop call of at most 250 ms, so join returns
    // after about one turn; the client is destroyed only after its thread has ended.
    mosquitto_disconnect(m_mosq);
    m_thread.join();
    mosquitto_destroy(m_mosq);
}

QByteArray MqttSink::Topic(const QByteArray& serial, ArchiveKind kind) const
{
    // For prefix "site/", serial "A1" and a table name "t" this gives "site/A1/t".
    return m_topicPrefix + serial + '/' + ArchiveFiles::Table(kind).name;
}

void MqttSink::RunClient()
{
    RetryDelay delay(kFirstDelayMs, kLastDelayMs);
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stop) {
        // Cleared so that only errors of this attempt end up in the logged reason.
        m_reason.clear();
        // Unlocked during the library calls because OnConnect and OnLog run inside mosquitto_loop
        // on this thread and take m_mutex themselves.
        lock.unlock();
        int rc = mosquitto_connect_async(m_mosq, m_host.constData(), m_port, 30);
        std::string failure = rc == MOSQ_ERR_SUCCESS ? std::string() : ErrorText(rc);
        while (rc == MOSQ_ERR_SUCCESS) {
            rc = mosquitto_loop(m_mosq, 250, 1);
            if (rc != MOSQ_ERR_SUCCESS)
                failure = ErrorText(rc);
            const std::lock_guard<std::mutex> stopping(m_mutex);
            if (m_stop)
                return;
        }
        lock.lock();
        if (m_stop)
            return;
        // The broker's answer or the library's own account (a TLS error) says more than the return code.
        const bool hadConnected = m_reason == "connected";
        const QString reason = QString::fromStdString(hadConnected    ? "connection lost: " + failure
                                                      : m_reason.empty() ? failure
                                                                         : m_reason);
        // HandleFailure runs on the object's thread, where the queue lives.
        QMetaObject::invokeMethod(this, [this, reason] { HandleFailure(reason); }, Qt::QueuedConnection);
        if (hadConnected)
            delay.Reset();  // a connection that worked starts the back-off over
        // The predicate makes a notify_all from the destructor end the wait at once; otherwise it
        // waits out the back-off pause.
        m_wake.wait_for(lock, std::chrono::milliseconds(delay.Next()), [this] { return m_stop; });
    }
}

void MqttSink::OnConnect(mosquitto*, void* self, int rc)
{
    auto* sink = static_cast<MqttSink*>(self);
    const std::lock_guard<std::mutex> lock(sink->m_mutex);
    if (rc != 0) {
        // A refused CONNACK: the broker's reason text becomes this attempt's reason.
        sink->m_reason = std::string("refused the connection: ") + mosquitto_connack_string(rc);
        return;
    }
    sink->m_reason = "connected";
    QMetaObject::invokeMethod(sink, [sink] { sink->HandleConnect(); }, Qt::QueuedConnection);
}

void MqttSink::OnPublish(mosquitto*, void* self, int mid)
{
    auto* sink = static_cast<MqttSink*>(self);
    QMetaObject::invokeMethod(sink, [sink, mid] { sink->HandleAck(mid); }, Qt::QueuedConnection);
}

void MqttSink::OnLog(mosquitto*, void* self, int level, const char* text)
{
    auto* sink = static_cast<MqttSink*>(self);
    const std::lock_guard<std::mutex> lock(sink->m_mutex);
    // Only the first library error of an attempt is kept.
    if (level == MOSQ_LOG_ERR && sink->m_reason.empty())
        sink->m_reason = text;
}

void MqttSink::HandleConnect()
{
    qCInfo(lcQueue).noquote() << QStringLiteral("MQTT %1 connected; %2 rows queued").arg(m_where, QString::number(m_queue->Size()));
    m_connected = true;
    m_lastFailure.clear();
    Pump();
}

void MqttSink::HandleFailure(const QString& reason)
{
    const bool lost = m_connected;
    m_connected = false;
    // What was in flight goes again, in order, after the next connect.
    m_inFlight.clear();
    m_acked.clear();
    // Sending restarts from the queue front, so every unacknowledged row goes again.
    m_next = m_queue->FrontNumber();
    // A failure with the same reason as the last one, without a connection in between, is not
    // logged again: a broker that stays down is reported once.
    if (reason == m_lastFailure && !lost)
        return;
    m_lastFailure = reason;
    QString text = reason;
    // Trailing periods go because the message continues after the reason.
    while (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    qCWarning(lcQueue).noquote() << QStringLiteral("MQTT %1: %2; rows stay queued and the connection is tried again").arg(m_where, text);
}

void MqttSink::HandleAck(int mid)
{
    const auto it = m_inFlight.find(mid);
    if (it == m_inFlight.end())
        return;  // a message of an earlier connection
    m_acked.insert(it->second);
    m_inFlight.erase(it);
    AdvanceFront();
    Pump();
}

void MqttSink::AdvanceFront()
{
    // Acknowledgements may overtake each other; the queue only loses its unbroken acknowledged front.
    const uint64_t front = m_queue->FrontNumber();
    uint64_t done = 0;
    // Example: front 10, acknowledged {9, 10, 11, 13}: 9 is below the front and dropped, 10 and 11
    // make done 2, and 13 stays until 12 is acknowledged.
    while (!m_acked.empty() && *m_acked.begin() <= front + done) {
        if (*m_acked.begin() == front + done)
            ++done;
        m_acked.erase(m_acked.begin());
    }
    if (done == 0)
        return;
    try {
        m_queue->RemoveFront(qsizetype(done));
    } catch (const PublishQueueError& e) {
        qCWarning(lcQueue).noquote() << e.what();
    }
    if (m_queue->Empty())
        emit drained();
}

void MqttSink::Pump()
{
    if (!m_mosq || !m_connected)
        return;
    m_next = std::max(m_next, m_queue->FrontNumber());  // the full queue may have dropped rows
    const uint64_t end = m_queue->FrontNumber() + uint64_t(m_queue->Size());
    // The window counts from the queue front, not from the next entry: with front 10 and kWindow
    // 100, entries 10 to 109 may be in flight.
    while (m_next < end && m_next < m_queue->FrontNumber() + kWindow) {
        const PublishQueue::Entry& e = m_queue->At(m_next);
        int mid = 0;
        // QoS 1 and no retain; on success mid identifies the message in OnPublish.
        const int rc = mosquitto_publish(m_mosq, &mid, e.topic.constData(), int(e.payload.size()), e.payload.constData(), 1, false);
        if (rc == MOSQ_ERR_SUCCESS) {
            m_inFlight[mid] = m_next++;
        } else if (rc == MOSQ_ERR_INVAL || rc == MOSQ_ERR_PAYLOAD_SIZE || rc == MOSQ_ERR_MALFORMED_UTF8) {
            // The broker would never take it: it must not hold up the rows behind it.
            qCWarning(lcQueue).noquote() << QStringLiteral("MQTT %1: topic %2 refused (%3): the row is dropped")
                                                .arg(m_where, QString::fromUtf8(e.topic), QString::fromStdString(ErrorText(rc)));
            // Counted as acknowledged so AdvanceFront can pass over it.
            m_acked.insert(m_next++);
            AdvanceFront();
        } else {
            return;  // not connected any more: the failure resets and the connect resumes
        }
    }
}
