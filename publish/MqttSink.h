// The broker: rows leave the publish queue in order, with QoS 1, and are
// removed from it when the broker acknowledges them. libmosquitto's own
// thread connects and reconnects (with back-off) and never holds up the
// poller; its callbacks are handed to this object's thread, where the queue
// lives. After a lost connection everything unacknowledged is sent again
// (at least once; a consumer tells repeats by serial, kind and row).
#pragma once

#include "PublishQueue.h"
#include "PublishSettings.h"

#include <QObject>
#include <atomic>
#include <map>
#include <set>

struct mosquitto;

class MqttSink : public QObject {
    Q_OBJECT
public:
    MqttSink(const MqttSettings& settings, PublishQueue* queue, QObject* parent = nullptr);
    ~MqttSink() override;

    // Sends queued rows while the connection and the in-flight window allow.
    void Pump();
    bool Connected() const { return m_connected; }

signals:
    void drained();  // the queue became empty

private:
    static constexpr int kWindow = 100;  // rows in flight at most

    static void OnConnect(mosquitto*, void* self, int rc);
    static void OnDisconnect(mosquitto*, void* self, int rc);
    static void OnPublish(mosquitto*, void* self, int mid);
    void HandleConnect(int rc);
    void HandleDisconnect(int rc);
    void HandleAck(int mid);
    void AdvanceFront();

    PublishQueue* m_queue;
    QString m_where;  // host:port for messages (never the password)
    mosquitto* m_mosq = nullptr;
    bool m_connected = false;
    uint64_t m_next = 0;  // number of the next queue entry to send
    std::map<int, uint64_t> m_inFlight;  // message id -> queue entry number
    std::set<uint64_t> m_acked;  // acknowledged but not at the front yet
};
