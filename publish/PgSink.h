// The store: rows leave their queue on disk (topic serial/kind) in batches, each stored in one
// transaction by PgStore in a thread of this object, and are removed from the
// queue only after it committed. A database that is down or slow never holds
// up a poll: the batch waits and is sent again after a pause (back-off), also
// across restarts, and each failure's reason is logged once per change.
#pragma once

#include "PublishSettings.h"
#include "QueuedSink.h"
#include "RetryDelay.h"

#include <QTimer>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class PgStore;

class PgSink : public QueuedSink {
    Q_OBJECT
public:
    // None without a connection in the settings.
    static std::unique_ptr<PublishSink> Make(const PublishSettings& settings, const QString& programFolder);
    // The connection and its thread are made only in the process that owns the queue.
    PgSink(const PgSettings& settings, const QString& programFolder, int queueLimit, QObject* parent = nullptr);
    ~PgSink() override;

private:
    static constexpr int kBatchRows = 2000;
    static constexpr int kFirstDelayMs = 1000, kLastDelayMs = 30000;

    QByteArray Topic(const QByteArray& serial, ArchiveKind kind) const override;
    // Hands the next batch to the thread unless one is under way or a retry waits.
    void Pump() override;
    void RunStore();  // the thread
    void HandleResult(const QString& failure);

    PublishQueue* m_queue;  // null in a process that only queues
    std::unique_ptr<PgStore> m_store;
    QString m_where;
    QTimer m_retry;
    RetryDelay m_delay{kFirstDelayMs, kLastDelayMs};
    QString m_lastFailure;
    bool m_busy = false;
    uint64_t m_jobFront = 0;  // queue number of the batch's first row
    qsizetype m_jobRows = 0;

    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    struct Job {
        std::vector<ArchiveKind> kinds;
        std::vector<QByteArray> payloads;
    };
    Job m_job;  // the batch handed to the thread, empty when none waits
};
