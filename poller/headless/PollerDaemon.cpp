#include "PollerDaemon.h"

#include "StopSignals.h"

#include <QCoreApplication>

#include <csignal>
#include <utility>

PollerDaemon::PollerDaemon(const QString& programFolder)
    : m_session(programFolder, m_frontEnd, m_frontEnd, PollerSession::Dialling::Automatic),
      m_poller(m_session.Poller())
{
    m_poller.SetRetriesLineFaults(true);
    connect(&m_poller, &TNetPoller::pollStarted, this, &PollerDaemon::PollStarted);
    connect(&m_poller, &TNetPoller::lineFreed, this, &PollerDaemon::PollEnded);
    connect(&m_poller, &TNetPoller::lineFault, this, &PollerDaemon::LineFault);
    connect(&m_poller, &TNetPoller::pollStartsHalted, this, &PollerDaemon::KeepPollStarting);
    connect(&m_session, &PollerSession::reloaded, this, &PollerDaemon::Reloaded);
    connect(&m_session, &PollerSession::stopped, this, [this] {
        PrintLine(QStringLiteral("Опрос по расписанию остановлен"));
        emit stopped();
    });
}

PollerDaemon::~PollerDaemon() = default;

bool PollerDaemon::Start()
{
    if (!m_poller.OwnSchedule()) {
        m_alreadyRunning = m_poller.ScheduleHeldElsewhere();
        return false;
    }
    if (!m_session.Start())
        return false;
    PrintLine(QStringLiteral("Опрос по расписанию начат: %1, приборов %2")
                  .arg(m_session.Settings().ProgramFolder(), QString::number(m_poller.DeviceTimers().size())));
    return true;
}

void PollerDaemon::PollStarted(const QString& serial)
{
    m_polled = serial;
    m_log.Watch(serial);
    PrintLine(QStringLiteral("Прибор %1: опрос начат").arg(serial));
}

void PollerDaemon::PollEnded()
{
    if (m_polled.isEmpty())
        return;
    const QString polled = std::exchange(m_polled, QString());
    const QString last = m_log.Last();
    if (m_log.LastRepeatsLogged())  // the line fault's reason is in the journal already
        PrintLine(QStringLiteral("Прибор %1: опрос окончен ошибкой линии").arg(polled));
    else
        PrintLine(QStringLiteral("Прибор %1: опрос окончен: %2")
                      .arg(polled, last.isEmpty() ? QStringLiteral("чтение не начато") : last));
    if (last == QStringLiteral("Чтение завершено"))
        m_faults.erase(polled);
}

void PollerDaemon::KeepPollStarting()
{
    // A scheduled dial that did not connect stops the start of polls, as in
    // the window until its tree is rebuilt; without anyone to rebuild it the
    // other meters would never be polled again. The failed meter's request is
    // dropped already: it is dialled again when its schedule comes round.
    if (m_session.Stopping())
        return;
    PrintLine(QStringLiteral("Модемное соединение не установлено: опрос по расписанию продолжается"));
    m_poller.ResumePollStarts();
}

void PollerDaemon::LineFault(const QString& serial, const QString& why)
{
    if (m_session.Stopping())
        return;
    RetryDelay& retry = m_faults.try_emplace(serial, RetryBaseMs, kMaxRetryMs).first->second;
    const int delay = retry.Next();
    PrintLine(QStringLiteral("Прибор %1: ошибка линии (%2); повтор через %3 с, ошибок подряд: %4")
                  .arg(serial, why, QString::number((delay + 999) / 1000), QString::number(retry.Failures())));
    if (serial == m_polled)
        m_log.Logged(why);
    QTimer::singleShot(delay, this, [this, serial] { Retry(serial); });
}

// The meter's turn comes again: a pending request, started when the line is
// free like a scheduled one. A meter no longer registered or no longer
// polled automatically (a reload) is left alone.
void PollerDaemon::Retry(const QString& serial)
{
    const int index = m_poller.IndexOfSerial(serial);
    if (m_session.Stopping() || index < 0 || size_t(index) >= m_poller.DeviceTimers().size())
        return;
    if (m_poller.DeviceTimers()[size_t(index)].Auto)
        m_poller.RequestPoll(index);
}

void PollerDaemon::Reload() { m_session.Reload(); }

void PollerDaemon::Reloaded(bool ok)
{
    if (ok)
        PrintLine(QStringLiteral("Настройки и реестр перечитаны: приборов %1").arg(m_poller.DeviceTimers().size()));
    else
        PrintLine(QStringLiteral("Настройки и реестр не перечитаны: опрос по прежнему списку"));
    emit reloaded();
}

void PollerDaemon::Stop() { m_session.Stop(); }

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
