// A sink that delivers from a queue of its own on disk (PublishQueue): any
// process takes rows by appending them to the queue's file; the process that
// owns the queue (the first publishing process of the program folder) reads
// them and delivers them in order, and they leave the queue once delivered.
#pragma once

#include "PublishQueue.h"
#include "PublishSink.h"

#include <memory>

class QueuedSink : public PublishSink {
    Q_OBJECT
public:
    ~QueuedSink() override;

    QString Take(const QString& serial, const std::vector<const PublishedRow*>& rows) final;
    qsizetype Waiting() const final { return m_queue ? m_queue->Size() : 0; }
    bool Delivers() const final { return m_queue != nullptr; }
    void Serve() final;

protected:
    // Owns the queue named `queueName` in `folder` unless another process does
    // (or it cannot be opened: logged); it keeps at most `limit` rows.
    QueuedSink(const QString& folder, const char* queueName, int limit, QObject* parent);
    // A row's topic in the queue: no control characters.
    virtual QByteArray Topic(const QByteArray& serial, ArchiveKind kind) const = 0;
    // Delivers queued rows as far as the sink allows now.
    virtual void Pump() = 0;
    // The queue this process delivers from; null when another process does.
    PublishQueue* Queue() const { return m_queue.get(); }

private:
    QString m_folder;
    const char* m_queueName;
    std::unique_ptr<PublishQueue> m_queue;
};
