#include "PollerDaemon.h"

#include "StopSignals.h"
#include "VgDeviceApi.h"

#include <QCoreApplication>

#include <algorithm>
#include <csignal>

PollerDaemon::PollerDaemon(const QString& programFolder)
    : m_settings(programFolder),
      m_poller(m_settings, m_frontEnd, m_frontEnd),
      m_dialer(m_poller.VgNetCommunication1, m_settings.Settings()),
      m_modem(m_dialer)
{
    m_poller.SetModem(m_modem);
    m_poller.RetriesLineFaults = true;
    connect(&m_poller, &TNetPoller::pollStarted, this, &PollerDaemon::PollStarted);
    connect(&m_poller, &TNetPoller::lineFault, this, &PollerDaemon::LineFault);
    m_reloadWatch.setInterval(200);
    connect(&m_reloadWatch, &QTimer::timeout, this, &PollerDaemon::ReloadWhenFree);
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
    if (!m_poller.OwnSchedule()) {
        m_alreadyRunning = m_poller.ScheduleHeldElsewhere();
        return false;
    }
    // As the window's start: a settings file read, then its showing.
    if (m_settings.Open())
        m_poller.BuildTree();
    if (!m_poller.ApplySettings() || !m_poller.BuildTree())
        return false;
    m_dialer.ModemString = m_settings.ModemString();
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
    if (last == QStringLiteral("Чтение завершено"))
        m_faults.erase(m_polled);
}

void PollerDaemon::LineFault(const QString& serial, const QString& why)
{
    if (m_stopping)
        return;
    const int faults = ++m_faults[serial];
    const int delay = int(std::min<qint64>(qint64(RetryBaseMs) << std::min(faults - 1, 20), kMaxRetryMs));
    PrintLine(QStringLiteral("Прибор %1: ошибка линии (%2); повтор через %3 с, ошибок подряд: %4")
                  .arg(serial, why)
                  .arg((delay + 999) / 1000)
                  .arg(faults));
    QTimer::singleShot(delay, this, [this, serial] { Retry(serial); });
}

// The meter's turn comes again: a pending request, started when the line is
// free like a scheduled one. A meter no longer registered or no longer
// polled automatically (a reload) is left alone.
void PollerDaemon::Retry(const QString& serial)
{
    const int index = m_poller.IndexOfSerial(serial);
    if (m_stopping || index < 0 || size_t(index) >= m_poller.DeviceTimers.size())
        return;
    SDeviceTimer& timer = m_poller.DeviceTimers[size_t(index)];
    if (timer.Auto)
        timer.Request = true;
}

void PollerDaemon::Reload()
{
    if (m_stopping)
        return;
    m_reloadPending = true;
    m_reloadWatch.start();
    ReloadWhenFree();
}

void PollerDaemon::ReloadWhenFree()
{
    if (!m_reloadPending || m_stopping || !LineFree())
        return;
    m_reloadWatch.stop();
    m_reloadPending = false;
    m_settings.Open();
    m_dialer.ModemString = m_settings.ModemString();
    if (m_poller.ApplySettings() && m_poller.BuildTree())
        PrintLine(QStringLiteral("Настройки и реестр перечитаны: приборов %1").arg(m_poller.DeviceTimers.size()));
    else
        PrintLine(QStringLiteral("Настройки и реестр не перечитаны: опрос по прежнему списку"));
    emit reloaded();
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
    QObject::connect(&stopSignals, &StopSignals::reload, &daemon, [&] {
        PrintLine(QStringLiteral("Сигнал %1: настройки и реестр будут перечитаны между опросами").arg(SIGHUP));
        daemon.Reload();
    });
    QObject::connect(&stopSignals, &StopSignals::ignored, &daemon,
                     [](int signal) { PrintLine(QStringLiteral("Сигнал %1 не используется: пропущен").arg(signal)); });
    QObject::connect(&daemon, &PollerDaemon::stopped, QCoreApplication::instance(), &QCoreApplication::quit,
                     Qt::QueuedConnection);
    if (!daemon.Start())
        return daemon.AlreadyRunning() ? kDaemonAlreadyRunning : kDaemonConfiguration;
    QCoreApplication::exec();
    return kDaemonStopped;
}
