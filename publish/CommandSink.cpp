/*
 * Runs the configured command for one batch of queued rows at a time and removes the batch from
 * the queue only when the command exits with code 0. Pump builds the batch and starts the process.
 * The process's finished or errorOccurred signal reaches Ended, which removes the rows or arms the
 * retry timer, then calls Pump again. A non-null m_process means a command is running, and m_rows
 * carries the batch size from Pump to Ended.
 */
#include "CommandSink.h"

#include <QLoggingCategory>
#include <QProcess>

#include <csignal>
#include <unistd.h>

Q_DECLARE_LOGGING_CATEGORY(lcQueue)

std::unique_ptr<PublishSink> CommandSink::Make(const PublishSettings& settings, const QString& programFolder)
{
    if (settings.command.isEmpty())
        return nullptr;
    return std::make_unique<CommandSink>(settings.command, settings.commandTimeoutSeconds, programFolder, settings.queueLimit);
}

CommandSink::CommandSink(const QStringList& command, int timeoutSeconds, const QString& programFolder, int queueLimit, QObject* parent)
    : QueuedSink(programFolder, PublishQueue::kCommand, queueLimit, parent), m_command(command), m_timeoutMs(timeoutSeconds * 1000),
      m_queue(Queue())
{
    m_limit.setSingleShot(true);
    // When the command is still running after m_timeoutMs, killing its group makes QProcess report
    // a crash, so Ended keeps the rows queued.
    connect(&m_limit, &QTimer::timeout, this, [this] {
        qCWarning(lcQueue).noquote() << QStringLiteral("publish command %1: no end after %2 s, stopped")
                                            .arg(m_command.front(), QString::number(m_timeoutMs / 1000));
        StopGroup();
    });
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &CommandSink::Pump);
}

CommandSink::~CommandSink()
{
    if (!m_process)
        return;
    // Disconnected first so that the finished signal of the killed process cannot call Ended on an
    // object being destroyed.
    m_process->disconnect(this);
    StopGroup();
    m_process->waitForFinished(2000);
}

void CommandSink::StopGroup()
{
    // The command may have started others (a shell script's children): the whole group goes.
    if (m_process && m_process->processId() > 0)
        ::kill(-pid_t(m_process->processId()), SIGKILL);
}

void CommandSink::Pump()
{
    if (!m_queue || m_process || m_retry.isActive() || m_queue->Empty())
        return;
    const uint64_t front = m_queue->FrontNumber();
    const QByteArray serial = m_queue->At(front).topic;
    QByteArray lines;
    m_rows = 0;
    // A batch is the unbroken run of front entries with the front's topic (the serial), capped at
    // kMaxRows: with entries A, A, B queued, m_rows becomes 2.
    for (uint64_t n = front; m_rows < std::min<qsizetype>(m_queue->Size(), kMaxRows) && m_queue->At(n).topic == serial; ++n, ++m_rows)
        lines.append(m_queue->At(n).payload).append('\n');

    m_process = new QProcess(this);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VG_SERIAL"), QString::fromUtf8(serial));
    m_process->setProcessEnvironment(env);
    m_process->setProgram(m_command.front());
    m_process->setArguments(m_command.mid(1));
    m_process->setProcessChannelMode(QProcess::ForwardedChannels);
    // Runs in the child before the program starts, making it the leader of a new group whose id is
    // its pid.
    m_process->setChildProcessModifier([] { ::setpgid(0, 0); });
    const QString forMeter = QStringLiteral("publish command %1 for meter %2").arg(m_command.front(), QString::fromUtf8(serial));
    connect(m_process, &QProcess::finished, this, [this, forMeter](int code, QProcess::ExitStatus status) {
        if (status == QProcess::NormalExit && code == 0)
            Ended(0, {});
        else
            Ended(status == QProcess::NormalExit ? code : -1,
                  forMeter + QStringLiteral(": %1").arg(status == QProcess::NormalExit ? QStringLiteral("exit code %1").arg(code)
                                                                                         : QStringLiteral("crashed or stopped")));
    });
    connect(m_process, &QProcess::errorOccurred, this, [this, forMeter](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)  // the others end in finished
            Ended(-1, forMeter + QStringLiteral(": ") + m_process->errorString());
    });
    m_process->start();
    m_limit.start(m_timeoutMs);
    // Written before start completes: QProcess keeps it until the pipe takes it.
    m_process->write(lines);
    m_process->closeWriteChannel();
}

void CommandSink::Ended(int exitCode, const QString& failure)
{
    m_limit.stop();
    // deleteLater, because Ended runs from inside a signal of this process object.
    m_process->deleteLater();
    m_process = nullptr;
    if (failure.isEmpty()) {
        m_delay.Reset();
        try {
            m_queue->RemoveFront(m_rows);
        } catch (const PublishQueueError& e) {
            qCWarning(lcQueue).noquote() << e.what();
        }
        if (m_queue->Empty())
            emit drained();
    } else {
        const int pauseMs = m_delay.Next();
        qCWarning(lcQueue).noquote() << failure << QStringLiteral("- its %1 rows stay queued, tried again in %2 s").arg(m_rows).arg(pauseMs / 1000);
        m_retry.start(pauseMs);
    }
    emit finished(exitCode);
    // After a success this starts the next batch at once; after a failure Pump returns because
    // m_retry is active, and the timer calls it later.
    Pump();
}
