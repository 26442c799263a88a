/*
 * Runs one meter's poll as a child process and relays its merged output line by line. Read splits
 * the bytes at '\n' and keeps an unfinished tail in m_partial. Take prints the line it held before
 * and holds the new one, collecting the texts that carry this meter's prefix. Finished runs once,
 * on the finished signal or a failed start: it flushes the tail, builds End and hands it to the
 * callback. m_kill kills a process that outlives its time-out plus the allowance.
 */
#include "LinePoll.h"

#include "HeadlessFrontEnd.h"
#include "HeadlessPoll.h"

#include <utility>

LinePoll::LinePoll(const QString& line, const QString& serial, std::function<void(const End&)> ended)
    : m_line(line), m_serial(serial), m_prefix(QStringLiteral("Прибор %1: ").arg(serial)), m_ended(std::move(ended))
{
    // Merged, so the child's standard error, where PrintLine writes, is what readAll returns.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    QObject::connect(&m_process, &QProcess::readyRead, &m_process, [this] { Read(); });
    QObject::connect(&m_process, &QProcess::finished, &m_process,
                     [this](int code, QProcess::ExitStatus status) { Finished(code, status); });
    QObject::connect(&m_process, &QProcess::errorOccurred, &m_process, [this](QProcess::ProcessError error) {
        // Only a failed start is turned into an end here, with exit code -1 and Qt's error text.
        if (error == QProcess::FailedToStart) {
            m_notStarted = m_process.errorString();
            Finished(-1, QProcess::CrashExit);
        }
    });
    m_kill.setSingleShot(true);
    QObject::connect(&m_kill, &QTimer::timeout, &m_process, [this] {
        m_hung = true;
        m_process.kill();
    });
}

LinePoll::~LinePoll()
{
    // Disconnecting first keeps the kill below from reaching Finished and the callback while the
    // object is being destroyed.
    m_process.disconnect();
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

void LinePoll::Start(const QString& program, const QString& programFolder, int timeoutSeconds, int killAfterMs)
{
    // With a 30 s time-out and killAfterMs 20000, the process is killed at 50000 ms unless it ends
    // before then.
    m_kill.start(timeoutSeconds * 1000 + killAfterMs);
    m_process.start(program, {QStringLiteral("--home"), programFolder, QStringLiteral("--poll"), m_serial,
                              QStringLiteral("--timeout"), QString::number(timeoutSeconds)});
}

void LinePoll::Stop(int graceMs)
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    // The kill deadline is only ever brought forward. With 40 s left and a 20 s grace it is
    // restarted at 20 s; with 5 s left it stays as it is.
    if (m_kill.remainingTime() > graceMs)
        m_kill.start(graceMs);
}

void LinePoll::Read()
{
    m_partial += m_process.readAll();
    // A line split across two reads waits in m_partial until its '\n' arrives.
    for (qsizetype end = m_partial.indexOf('\n'); end >= 0; end = m_partial.indexOf('\n')) {
        Take(QString::fromLocal8Bit(m_partial.left(end)));
        m_partial.remove(0, end + 1);
    }
}

void LinePoll::Take(const QString& line)
{
    // A held line that already names a meter is printed as it is; any other line gets this meter's
    // prefix. On the first line nothing is held yet.
    if (!m_held.isNull())
        PrintLine(m_held.startsWith(QStringLiteral("Прибор ")) ? m_held : m_prefix + m_held);
    m_held = line;
    if (line.startsWith(m_prefix))
        m_texts << line.mid(m_prefix.size());
}

void LinePoll::Finished(int exitCode, QProcess::ExitStatus status)
{
    // The exchange ignores a second call, for instance a finished signal after a start failure was
    // already handled.
    if (std::exchange(m_done, true))
        return;
    m_kill.stop();
    Read();
    if (!m_partial.isEmpty())
        Take(QString::fromLocal8Bit(std::exchange(m_partial, QByteArray())));
    End end;
    end.exitCode = status == QProcess::NormalExit ? exitCode : -1;
    end.hung = m_hung;
    end.notStarted = m_notStarted;
    // The held line is the process's own summary line.
    end.lastLine = m_held.startsWith(m_prefix) ? m_held.mid(m_prefix.size()) : m_held;
    // The text before the process's own summary line (the plug-in's last word).
    if (!m_texts.isEmpty() && m_held.startsWith(m_prefix))
        m_texts.removeLast();
    end.lastText = m_texts.isEmpty() ? QString() : m_texts.last();
    if (!m_held.isNull() && !end.lastLine.isEmpty()) {
        // Kept for the daemon's own line only when it is the reason of a line fault.
        const bool reason = end.exitCode == kPollPort;
        if (!reason)
            PrintLine(m_held.startsWith(QStringLiteral("Прибор ")) ? m_held : m_prefix + m_held);
    }
    m_held.clear();
    m_ended(end);
}
