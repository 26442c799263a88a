// The command of the settings, fed from its queue on disk: the queued rows of
// one meter go on its standard input, one JSON object per line, and leave the
// queue when it exits with code 0; otherwise they stay and the command is
// started again for them after a pause (back-off), so a command that was
// stopped, crashed or killed with the poller gets its rows again (at least
// once). It is started directly (program and argument list, no shell), so
// nothing of a row can become part of a command line; the meter's serial is
// in the environment as VG_SERIAL. It runs in a process group of its own
// beside the poller: a slow command is stopped with everything it started
// after its time limit, and never holds up a poll.
#pragma once

#include "PublishSettings.h"
#include "QueuedSink.h"
#include "RetryDelay.h"

#include <QStringList>
#include <QTimer>

class QProcess;

class CommandSink : public QueuedSink {
    Q_OBJECT
public:
    // None without a command in the settings.
    static std::unique_ptr<PublishSink> Make(const PublishSettings& settings, const QString& programFolder);
    CommandSink(const QStringList& command, int timeoutSeconds, const QString& programFolder, int queueLimit, QObject* parent = nullptr);
    ~CommandSink() override;  // a running command is stopped; its rows stay queued

    int Running() const { return m_process ? 1 : 0; }

signals:
    void finished(int exitCode);  // -1 when it crashed, could not start or was stopped

private:
    static constexpr int kMaxRows = 10000;  // rows of one start at most
    static constexpr int kFirstRetryMs = 5000, kLastRetryMs = 300000;

    QByteArray Topic(const QByteArray& serial, ArchiveKind) const override { return serial; }
    // Starts the command for the front meter's rows unless it runs or waits to be tried again.
    void Pump() override;
    void Ended(int exitCode, const QString& failure);
    void StopGroup();

    QStringList m_command;
    int m_timeoutMs;
    PublishQueue* m_queue;  // null in a process that only queues
    QProcess* m_process = nullptr;
    qsizetype m_rows = 0;  // rows given to the running command
    QTimer m_limit;
    QTimer m_retry;
    RetryDelay m_delay{kFirstRetryMs, kLastRetryMs};
};
