#include "MqttSink.h"

#include <QFile>
#include <QLoggingCategory>
#include <QMetaObject>
#include <mosquitto.h>

#include <cerrno>
#include <cstring>

Q_DECLARE_LOGGING_CATEGORY(lcQueue)

namespace {

struct LibraryInit {
    LibraryInit() { mosquitto_lib_init(); }
};

QString ErrorText(int rc)
{
    return rc == MOSQ_ERR_ERRNO ? QString::fromLocal8Bit(std::strerror(errno)) : QString::fromUtf8(mosquitto_strerror(rc));
}

}  // namespace

MqttSink::MqttSink(const MqttSettings& s, PublishQueue* queue, QObject* parent)
    : QObject(parent), m_queue(queue), m_where(QStringLiteral("%1:%2").arg(s.host).arg(s.port))
{
    static LibraryInit init;
    m_next = m_queue->FrontNumber();
    m_mosq = mosquitto_new(s.clientId.toUtf8().constData(), true, this);
    if (!m_mosq) {
        qCWarning(lcQueue).noquote() << QStringLiteral("MQTT %1: cannot create the client").arg(m_where);
        return;
    }
    mosquitto_connect_callback_set(m_mosq, &MqttSink::OnConnect);
    mosquitto_disconnect_callback_set(m_mosq, &MqttSink::OnDisconnect);
    mosquitto_publish_callback_set(m_mosq, &MqttSink::OnPublish);
    mosquitto_reconnect_delay_set(m_mosq, 1, 10, true);
    mosquitto_max_inflight_messages_set(m_mosq, kWindow);
    if (!s.user.isEmpty())
        mosquitto_username_pw_set(m_mosq, s.user.toUtf8().constData(),
                                  s.password.isEmpty() ? nullptr : s.password.toUtf8().constData());
    if (!s.caFile.isEmpty()) {
        const int rc = mosquitto_tls_set(m_mosq, QFile::encodeName(s.caFile).constData(), nullptr, nullptr, nullptr, nullptr);
        if (rc != MOSQ_ERR_SUCCESS) {
            // Never fall back to a clear connection that would carry the password.
            qCWarning(lcQueue).noquote() << QStringLiteral("MQTT %1: CA file %2 refused (%3): nothing is sent, rows stay queued")
                                                .arg(m_where, s.caFile, ErrorText(rc));
            mosquitto_destroy(m_mosq);
            m_mosq = nullptr;
            return;
        }
    }
    // The library's thread connects, and reconnects after every loss, also
    // when this first attempt finds no broker.
    const int rc = mosquitto_connect_async(m_mosq, s.host.toUtf8().constData(), s.port, 30);
    if (rc != MOSQ_ERR_SUCCESS) {
        const QString why = ErrorText(rc);  // before logging can change errno
        qCInfo(lcQueue).noquote() << QStringLiteral("MQTT %1 not reached (%2); rows are queued until it answers").arg(m_where, why);
    }
    mosquitto_loop_start(m_mosq);
}

MqttSink::~MqttSink()
{
    if (!m_mosq)
        return;
    mosquitto_disconnect(m_mosq);
    mosquitto_loop_stop(m_mosq, false);
    mosquitto_destroy(m_mosq);
}

void MqttSink::OnConnect(mosquitto*, void* self, int rc)
{
    auto* sink = static_cast<MqttSink*>(self);
    QMetaObject::invokeMethod(sink, [sink, rc] { sink->HandleConnect(rc); }, Qt::QueuedConnection);
}

void MqttSink::OnDisconnect(mosquitto*, void* self, int rc)
{
    auto* sink = static_cast<MqttSink*>(self);
    QMetaObject::invokeMethod(sink, [sink, rc] { sink->HandleDisconnect(rc); }, Qt::QueuedConnection);
}

void MqttSink::OnPublish(mosquitto*, void* self, int mid)
{
    auto* sink = static_cast<MqttSink*>(self);
    QMetaObject::invokeMethod(sink, [sink, mid] { sink->HandleAck(mid); }, Qt::QueuedConnection);
}

void MqttSink::HandleConnect(int rc)
{
    if (rc != 0) {
        qCWarning(lcQueue).noquote() << QStringLiteral("MQTT %1 refused the connection: %2").arg(m_where, QString::fromUtf8(mosquitto_connack_string(rc)));
        return;
    }
    qCInfo(lcQueue).noquote() << QStringLiteral("MQTT %1 connected; %2 rows queued").arg(m_where).arg(m_queue->Size());
    m_connected = true;
    Pump();
}

void MqttSink::HandleDisconnect(int rc)
{
    if (m_connected && rc != 0)
        qCWarning(lcQueue).noquote() << QStringLiteral("MQTT %1 lost (%2); rows are queued until it returns").arg(m_where, QString::fromUtf8(mosquitto_strerror(rc)));
    m_connected = false;
    // What was in flight goes again, in order, after the next connect.
    m_inFlight.clear();
    m_acked.clear();
    m_next = m_queue->FrontNumber();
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
    while (m_next < end && m_next < m_queue->FrontNumber() + kWindow) {
        const PublishQueue::Entry& e = m_queue->At(m_next);
        int mid = 0;
        const int rc = mosquitto_publish(m_mosq, &mid, e.topic.constData(), int(e.payload.size()), e.payload.constData(), 1, false);
        if (rc == MOSQ_ERR_SUCCESS) {
            m_inFlight[mid] = m_next++;
        } else if (rc == MOSQ_ERR_INVAL || rc == MOSQ_ERR_PAYLOAD_SIZE || rc == MOSQ_ERR_MALFORMED_UTF8) {
            // The broker would never take it: it must not hold up the rows behind it.
            qCWarning(lcQueue).noquote() << QStringLiteral("MQTT %1: topic %2 refused (%3): the row is dropped")
                                                .arg(m_where, QString::fromUtf8(e.topic), ErrorText(rc));
            m_acked.insert(m_next++);
            AdvanceFront();
        } else {
            return;  // not connected any more: the disconnect resets and the connect resumes
        }
    }
}
