// The broker: rows leave the publish queue in order, with QoS 1, and are
// removed from it when the broker acknowledges them. A thread of this object
// runs the client: it connects, serves the connection, and after every kind
// of failure (no broker, a refused login, a protocol or TLS error, a lost
// connection) waits with back-off and connects again, so it never gives up
// and never holds up the poller. Its events are handed to this object's
// thread, where the queue lives; each failure's reason is logged once per
// change. After a lost connection everything unacknowledged is sent again (at
// least once; a consumer tells repeats by serial, kind and row).
#pragma once

#include "PublishSettings.h"
#include "QueuedSink.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

struct mosquitto;

class MqttSink : public QueuedSink {
    Q_OBJECT
public:
    // None without a broker, or with a topic prefix no broker takes (logged).
    static std::unique_ptr<PublishSink> Make(const PublishSettings& settings, const QString& programFolder);
    // The client runs only in the process that owns the queue.
    MqttSink(const MqttSettings& settings, const QString& programFolder, int queueLimit, QObject* parent = nullptr);
    ~MqttSink() override;

    bool Connected() const { return m_connected; }

private:
    static constexpr int kWindow = 100;  // rows in flight at most

    QByteArray Topic(const QByteArray& serial, ArchiveKind kind) const override;
    // Sends queued rows while the connection and the in-flight window allow.
    void Pump() override;
    static constexpr int kFirstDelayMs = 1000, kLastDelayMs = 10000;

    static void OnConnect(mosquitto*, void* self, int rc);
    static void OnPublish(mosquitto*, void* self, int mid);
    static void OnLog(mosquitto*, void* self, int level, const char* text);
    void RunClient();  // the client's thread
    void HandleConnect();
    void HandleFailure(const QString& reason);
    void HandleAck(int mid);
    void AdvanceFront();

    PublishQueue* m_queue;  // null in a process that only queues
    QByteArray m_topicPrefix;  // with its '/', or empty
    QString m_where;  // host:port for messages (never the password)
    QByteArray m_host;
    int m_port;
    mosquitto* m_mosq = nullptr;
    bool m_connected = false;
    QString m_lastFailure;  // logged once until it changes or a connection succeeds
    uint64_t m_next = 0;  // number of the next queue entry to send
    std::map<int, uint64_t> m_inFlight;  // message id -> queue entry number
    std::set<uint64_t> m_acked;  // acknowledged but not at the front yet

    std::thread m_thread;
    std::mutex m_mutex;  // guards m_stop and m_reason
    std::condition_variable m_wake;
    bool m_stop = false;
    std::string m_reason;  // the first reason the library or the broker gave in this attempt
};
