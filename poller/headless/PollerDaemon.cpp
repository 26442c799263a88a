/*
 * Runs the schedule by starting one LinePoll child process per line. The poller calls StartPolls
 * through the poll starter. StartPolls takes pending requests in register order and keys them by
 * line in m_polls, so each line runs at most one poll at a time. Each end is deferred to
 * PollEnded, which sorts the result into success, a line fault with a back-off retry, or another
 * outcome, and then starts the next pending request. A stop reaches every poll through the
 * session's stopped signal, and stopped() is emitted once m_polls is empty.
 */
#include "PollerDaemon.h"

#include "HeadlessPoll.h"
#include "MeterRecord.h"
#include "PortName.h"
#include "StopSignals.h"

#include <QCoreApplication>

#include <algorithm>
#include <csignal>
#include <utility>

// m_session is built from m_frontEnd and m_poller from m_session, which works because the header
// declares them in that order.
PollerDaemon::PollerDaemon(const QString& programFolder)
    : PollProgram(QCoreApplication::applicationFilePath()),
      m_session(programFolder, m_frontEnd, m_frontEnd, PollerSession::Dialling::Automatic),
      m_poller(m_session.Poller())
{
    // The polls make their own meter's files: a build here (a reload while
    // they run) must not zero the memory image a poll is using.
    m_poller.SetArchiveScope(TNetPoller::ArchiveScope::NoMeter);
    m_poller.SetRetriesLineFaults(true);
    m_poller.SetPollStarter([this] { StartPolls(); });
    connect(&m_session, &PollerSession::reloaded, this, &PollerDaemon::Reloaded);
    // Each running poll is sent SIGTERM and gets HungAfterMs before it is killed. With no poll
    // running, FinishStop reports the stop at once.
    connect(&m_session, &PollerSession::stopped, this, [this] {
        m_sessionStopped = true;
        for (auto& [line, poll] : m_polls)
            poll->Stop(HungAfterMs);
        FinishStop();
    });
}

PollerDaemon::~PollerDaemon() = default;

bool PollerDaemon::Start()
{
    // The schedule is claimed before the session starts. When another process holds it,
    // m_alreadyRunning lets RunPollerDaemon return kDaemonAlreadyRunning.
    if (!m_poller.OwnSchedule()) {
        m_alreadyRunning = m_poller.ScheduleHeldElsewhere();
        return false;
    }
    if (!m_session.Start())
        return false;
    // A value of 0 or below means no limit on lines, as the check in StartPolls shows. The value
    // is read again on each reload.
    m_maxLines = m_session.Settings().MaxLines();
    PrintLine(QStringLiteral("Опрос по расписанию начат: %1, приборов %2")
                  .arg(m_session.Settings().ProgramFolder(), QString::number(m_poller.DeviceTimers().size())));
    return true;
}

QString PollerDaemon::LineOf(int index) const
{
    const MeterRecord* record = RecordOf(m_poller.NodeAt(index));
    if (!record)
        return {};
    // Meters whose ports resolve to the same name share one line. If nothing resolves, the raw
    // port name is used. A meter with no record gets an empty line, and StartPolls skips it.
    const QString resolved = ResolvePortName(record->PcPort(), m_poller.Settings().Settings().FileName());
    return resolved.isEmpty() ? record->PcPort() : resolved;
}

void PollerDaemon::StartPolls()
{
    if (m_session.Stopping())
        return;
    const std::vector<SDeviceTimer>& timers = m_poller.DeviceTimers();
    for (int i = 0; size_t(i) < timers.size(); ++i) {
        // Once the limit is reached no further request can start, so the loop ends instead of
        // continuing.
        if (m_maxLines > 0 && int(m_polls.size()) >= m_maxLines)
            return;
        if (!timers[size_t(i)].Request)
            continue;
        const QString line = LineOf(i);
        // The request stays set, so the StartPolls call that follows a PollEnded picks it up.
        if (line.isEmpty() || m_polls.count(line))
            continue;  // its line is busy: the request waits
        const QString serial = timers[size_t(i)].Serial;
        // The request is cleared before the process starts so the same request is not started
        // twice.
        m_poller.ClearRequest(i);
        auto poll = std::make_unique<LinePoll>(line, serial, [this, line](const LinePoll::End& end) {
            // Ended from the process's own signal: the object goes once that has returned.
            QTimer::singleShot(0, this, [this, line, end] { PollEnded(line, end); });
        });
        LinePoll& started = *m_polls.emplace(line, std::move(poll)).first->second;
        PrintLine(QStringLiteral("Прибор %1: опрос начат").arg(serial));
        emit pollStarted(serial, line);
        // The time-out is the Out timer's interval in whole seconds, at least 1. For example,
        // 45000 ms gives 45 and 500 ms gives 0, which is raised to 1.
        started.Start(PollProgram, m_session.Settings().ProgramFolder(),
                      std::max(1, m_poller.Timer(TNetPoller::PollTimer::Out).interval() / 1000), HungAfterMs);
    }
}

void PollerDaemon::PollEnded(const QString& line, const LinePoll::End& end)
{
    const auto found = m_polls.find(line);
    if (found == m_polls.end())
        return;
    // Moving the poll out keeps the serial reference valid after the map entry is erased, until
    // the function returns.
    const std::unique_ptr<LinePoll> poll = std::move(found->second);
    m_polls.erase(found);
    const QString& serial = poll->Serial();
    const QString timeout = QString::number(std::max(1, m_poller.Timer(TNetPoller::PollTimer::Out).interval() / 1000));
    // A hung process is tested first: it was killed, so its exit code is -1 and it would otherwise
    // count as a crash.
    if (end.hung || end.exitCode == kPollTimeOut) {
        LineFault(serial, QStringLiteral("опрос не закончился за %1 с и прерван").arg(timeout));
        PrintLine(QStringLiteral("Прибор %1: опрос окончен ошибкой линии").arg(serial));
    } else if (end.exitCode == kPollPort) {
        // lastLine is the line the child held back and never printed.
        LineFault(serial, end.lastLine);
        PrintLine(QStringLiteral("Прибор %1: опрос окончен ошибкой линии").arg(serial));
    } else if (end.exitCode == kPollCompleted) {
        // A success resets this meter's back-off.
        m_faults.erase(serial);
        PrintLine(QStringLiteral("Прибор %1: опрос окончен: Чтение завершено").arg(serial));
    } else if (end.exitCode == kPollNotCompleted || end.exitCode == kPollStopped) {
        // The plug-in's last text is preferred, then the summary line, and "чтение не начато" when
        // both are empty.
        const QString why = end.lastText.isEmpty() ? end.lastLine : end.lastText;
        PrintLine(QStringLiteral("Прибор %1: опрос окончен: %2")
                      .arg(serial, why.isEmpty() ? QStringLiteral("чтение не начато") : why));
    } else if (!end.notStarted.isEmpty()) {
        LineFault(serial, QStringLiteral("процесс опроса не запущен: %1").arg(end.notStarted));
        PrintLine(QStringLiteral("Прибор %1: опрос окончен ошибкой линии").arg(serial));
    } else if (end.exitCode < 0) {
        // A fault of the plug-in or the process: it stays on this line.
        LineFault(serial, QStringLiteral("процесс опроса завершился аварийно"));
        PrintLine(QStringLiteral("Прибор %1: опрос окончен ошибкой линии").arg(serial));
    } else {
        PrintLine(QStringLiteral("Прибор %1: опрос не выполнен (код завершения %2)").arg(serial, QString::number(end.exitCode)));
    }
    emit pollEnded(serial, end.exitCode);
    if (m_sessionStopped)
        FinishStop();
    else
        StartPolls();  // the next meter of this line, at once
}

void PollerDaemon::LineFault(const QString& serial, const QString& why)
{
    if (m_session.Stopping())
        return;
    // try_emplace keeps an existing RetryDelay, so consecutive faults continue the same back-off.
    // Rounding up to seconds turns 60000 ms into 60 and 1500 ms into 2.
    RetryDelay& retry = m_faults.try_emplace(serial, RetryBaseMs, kMaxRetryMs).first->second;
    const int delay = retry.Next();
    PrintLine(QStringLiteral("Прибор %1: ошибка линии (%2); повтор через %3 с, ошибок подряд: %4")
                  .arg(serial, why, QString::number((delay + 999) / 1000), QString::number(retry.Failures())));
    QTimer::singleShot(delay, this, [this, serial] { Retry(serial); });
}

// The meter's turn comes again: a pending request, started when its line is
// free like a scheduled one. A meter no longer registered or no longer
// polled automatically (a reload) is left alone.
void PollerDaemon::Retry(const QString& serial)
{
    const int index = m_poller.IndexOfSerial(serial);
    // The size check on top of index < 0 guards the DeviceTimers lookup below.
    if (m_session.Stopping() || index < 0 || size_t(index) >= m_poller.DeviceTimers().size())
        return;
    // Only a meter still polled automatically gets a request again.
    if (m_poller.DeviceTimers()[size_t(index)].Auto)
        m_poller.RequestPoll(index);
}

void PollerDaemon::Reload()
{
    // A build drops the requests: those waiting for their line are raised again after it.
    m_pendingAtReload.clear();
    for (const SDeviceTimer& e : m_poller.DeviceTimers())
        if (e.Request)
            m_pendingAtReload << e.Serial;
    m_session.Reload();
}

void PollerDaemon::Reloaded(bool ok)
{
    m_maxLines = m_session.Settings().MaxLines();
    // The exchange empties the list for the next reload. Going through Retry skips meters that
    // were removed or are no longer Auto.
    for (const QString& serial : std::exchange(m_pendingAtReload, {}))
        Retry(serial);
    if (ok)
        PrintLine(QStringLiteral("Настройки и реестр перечитаны: приборов %1").arg(m_poller.DeviceTimers().size()));
    else
        PrintLine(QStringLiteral("Настройки и реестр не перечитаны: опрос по прежнему списку"));
    emit reloaded();
}

void PollerDaemon::Stop() { m_session.Stop(); }

void PollerDaemon::FinishStop()
{
    // The exchange makes the message and the signal happen once, although FinishStop is called
    // from the stopped handler and from each PollEnded.
    if (!m_polls.empty() || std::exchange(m_stopSaid, true))
        return;  // said when the last line is free
    PrintLine(QStringLiteral("Опрос по расписанию остановлен"));
    emit stopped();
}

int RunPollerDaemon(const QString& programFolder)
{
    PollerDaemon daemon(programFolder);
    StopSignals stopSignals;
    QObject::connect(&stopSignals, &StopSignals::received, &daemon, [&](int signal) {
        PrintLine(QStringLiteral("Сигнал %1: остановка").arg(signal));
        daemon.Stop();
    });
    QObject::connect(&stopSignals, &StopSignals::reload, &daemon, [&] {
        PrintLine(QStringLiteral("Сигнал %1: настройки и реестр будут перечитаны между опросами").arg(SIGHUP));
        daemon.Reload();
    });
    QObject::connect(&stopSignals, &StopSignals::ignored, &daemon,
                     [](int signal) { PrintLine(QStringLiteral("Сигнал %1 не используется: пропущен").arg(signal)); });
    // Queued, so quit is delivered by the event loop that exec runs.
    QObject::connect(&daemon, &PollerDaemon::stopped, QCoreApplication::instance(), &QCoreApplication::quit,
                     Qt::QueuedConnection);
    if (!daemon.Start())
        return daemon.AlreadyRunning() ? kDaemonAlreadyRunning : kDaemonConfiguration;
    QCoreApplication::exec();
    // The loop's return value is ignored: a daemon that ran always returns kDaemonStopped.
    return kDaemonStopped;
}
