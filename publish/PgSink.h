// The store: rows leave their queue on disk (topic serial/kind) in batches, each stored in one
// transaction by PgStore in a thread of this object, and are removed from the
// queue only after it committed. A database that is down or slow never holds
// up a poll: the batch waits and is sent again after a pause (back-off), also
// across restarts, and each failure's reason is logged once per change.
#pragma once

#include "AppendedRows.h"
#include "PublishSettings.h"
#include "RetryDelay.h"

#include <QObject>
#include <QTimer>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class PgStore;
class PublishQueue;

class PgSink : public QObject {
    Q_OBJECT
public:
    PgSink(const PgSettings& settings, PublishQueue* queue, QObject* parent = nullptr);
    ~PgSink() override;

    // Hands the next batch to the thread unless one is under way or a retry waits.
    void Pump();

signals:
    void drained();

private:
    static constexpr int kBatchRows = 2000;
    static constexpr int kFirstDelayMs = 1000, kLastDelayMs = 30000;

    void Serve();  // the thread
    void HandleResult(const QString& failure);

    PublishQueue* m_queue;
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
