#include "PollerDaemon.h"

#include "StopSignals.h"
#include "VgDeviceApi.h"

#include <QCoreApplication>

PollerDaemon::PollerDaemon(const QString& programFolder)
    : m_settings(programFolder),
      m_poller(m_settings, m_frontEnd, m_frontEnd),
      m_dialer(m_poller.VgNetCommunication1, m_settings.Settings()),
      m_modem(m_dialer)
{
    m_poller.SetModem(m_modem);
    connect(&m_poller, &TNetPoller::pollStarted, this, &PollerDaemon::PollStarted);
    // Connected after the poller's own slot, so it sees what that left.
    connect(&m_poller.TimerWorkTask, &QTimer::timeout, this, &PollerDaemon::KeepScheduleRunning);
    m_runWatch.setInterval(200);
    connect(&m_runWatch, &QTimer::timeout, this, &PollerDaemon::WatchRun);
    m_stopWatch.setInterval(100);
    connect(&m_stopWatch, &QTimer::timeout, this, &PollerDaemon::WatchStop);
}

PollerDaemon::~PollerDaemon() = default;

bool PollerDaemon::Start()
{
    // As the window's start: a settings file read, then its showing.
    if (m_settings.Open())
        m_poller.BuildTree();
    if (!m_poller.ApplySettings() || !m_poller.BuildTree())
        return false;
    PrintLine(QStringLiteral("Опрос по расписанию начат: %1, приборов %2")
                  .arg(m_settings.ProgramFolder())
                  .arg(m_poller.DeviceTimers.size()));
    return true;
}

bool PollerDaemon::LineFree() const { return m_poller.NetAccess == 1 && !m_poller.InPollNode(); }

void PollerDaemon::PollStarted(const QString& serial)
{
    m_polled = serial;
    m_log.Watch(serial);
    PrintLine(QStringLiteral("Прибор %1: опрос начат").arg(serial));
    m_runWatch.start();
}

void PollerDaemon::KeepScheduleRunning()
{
    // A scheduled dial that did not connect stops the start of polls, as in
    // the window until its tree is rebuilt; without anyone to rebuild it the
    // other meters would never be polled again. The failed meter's request is
    // dropped already: it is dialled again when its schedule comes round.
    if (m_stopping || m_poller.TimerWorkTask.isActive())
        return;
    PrintLine(QStringLiteral("Модемное соединение не установлено: опрос по расписанию продолжается"));
    m_poller.TimerWorkTask.start();
}

void PollerDaemon::WatchRun()
{
    if (!LineFree())
        return;
    m_runWatch.stop();
    const QString last = m_log.Last();
    PrintLine(QStringLiteral("Прибор %1: опрос окончен: %2")
                  .arg(m_polled, last.isEmpty() ? QStringLiteral("чтение не начато") : last));
}

void PollerDaemon::Stop()
{
    if (m_stopping)
        return;
    m_stopping = true;
    // No poll starts any more; one in progress is given up below.
    m_poller.TimerSetTask.stop();
    m_poller.TimerWorkTask.stop();
    m_stopWatch.start();
    WatchStop();
}

void PollerDaemon::GiveUpRun()
{
    const int index = m_poller.IndexOfSerial(m_polled);
    if (index < 0 || size_t(index) >= m_poller.DeviceTimers.size())
        return;
    if (auto upDateClose = reinterpret_cast<TUpDateCloseProc>(
            m_poller.Libraries.Resolve(m_poller.DeviceTimers[size_t(index)].DeviceType, "UpDateClose")))
        upDateClose();
}

void PollerDaemon::WatchStop()
{
    if (!LineFree()) {
        // Called between two replies: a meter test or a run stops there and
        // frees the line, its appended batches whole. A test ended this way
        // is followed by a run that starts and is stopped at the next watch.
        GiveUpRun();
        // Still held outside the plug-in's calls: no run holds it (a port
        // that did not open keeps the line until the give-up timer).
        if (m_poller.InPollNode() || m_poller.NetAccess == 1)
            return;
    }
    m_stopWatch.stop();
    m_poller.TimerNetAccess.stop();
    m_poller.TimerOut.stop();
    m_poller.NetAccess = 1;
    if (m_runWatch.isActive())
        WatchRun();
    m_poller.VgNetCommunication1.Close();
    m_poller.PublishFinishedPoll();  // the broker's share stays queued for the next start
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
    QObject::connect(&daemon, &PollerDaemon::stopped, QCoreApplication::instance(), &QCoreApplication::quit,
                     Qt::QueuedConnection);
    if (!daemon.Start())
        return kDaemonConfiguration;
    QCoreApplication::exec();
    return kDaemonStopped;
}
