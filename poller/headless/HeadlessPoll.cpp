#include "HeadlessPoll.h"

#include "HeadlessFrontEnd.h"
#include "PollerSession.h"
#include "StopSignals.h"

#include <QEventLoop>
#include <QTimer>
#include <QTreeWidgetItem>

#include <utility>

namespace {

// The rows the poll appended go out before the process ends; what the broker
// has not taken within a few seconds stays in the queue for the next start.
constexpr int kPublishGraceMs = 5000;
// A close the plug-in or the give-up made reaches the port.
constexpr int kCloseMs = 50;

void Pause(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace

int RunHeadlessPoll(const QString& programFolder, const QString& serial, int timeoutSeconds)
{
    PluginTextLog log;
    HeadlessFrontEnd frontEnd;
    PollerSession session(programFolder, frontEnd, frontEnd, PollerSession::Dialling::Automatic);
    TNetPoller& poller = session.Poller();
    // Other processes (the daemon's other lines) may be polling the other meters.
    poller.SetArchiveScope(TNetPoller::ArchiveScope::OneMeter, serial);
    // A stop signal gives the poll up between two exchanges, as the daemon
    // does: the batches appended stay whole and go out, and the next poll
    // reads on from there.
    bool stopped = false;
    StopSignals stopSignals;
    if (!session.Start())
        return kPollConfiguration;
    // One meter is polled: the schedule is the window's business.
    poller.StopSchedule();

    const int index = poller.IndexOfSerial(serial);
    if (index < 0) {
        PrintLine(QStringLiteral("Прибор %1 не зарегистрирован в %2").arg(serial, session.Settings().Settings().FileName()));
        return kPollConfiguration;
    }
    if (!poller.Refusal(index).isEmpty())
        return kPollConfiguration;  // the build said why
    log.Watch(poller.DeviceTimers()[size_t(index)].Serial);

    // --timeout bounds the whole poll, the meter test of a first poll (which
    // runs inside N3Click) included: the poll is given up when it ends,
    // wherever it is then.
    bool timedOut = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer);
    QObject::connect(&deadline, &QTimer::timeout, [&] {
        timedOut = true;
        session.GiveUp();
    });
    deadline.start(timeoutSeconds * 1000);
    QObject::connect(&stopSignals, &StopSignals::received, [&](int signal) {
        if (std::exchange(stopped, true))
            return;
        PrintLine(QStringLiteral("Сигнал %1: опрос прибора %2 прерывается").arg(QString::number(signal), serial));
        if (!poller.LineFree())
            session.GiveUp();  // the deadline stays: a run that does not end is given up again
    });

    const TNetPoller::PollStart start = poller.N3Click(poller.NodeAt(index), false);
    if (stopped && start != TNetPoller::PollStart::Started)
        return kPollStopped;  // a dial the stop cut short
    switch (start) {
    case TNetPoller::PollStart::Started: break;
    case TNetPoller::PollStart::NoRecord:
    case TNetPoller::PollStart::NoPlugin:
        PrintLine(QStringLiteral("Прибор %1: библиотека прибора не найдена в %2").arg(serial, session.Settings().PathLib));
        return kPollNoPlugin;
    case TNetPoller::PollStart::PortFailed: PrintLine(poller.LastPortError()); return kPollPort;
    case TNetPoller::PollStart::ModemCancelled:
        PrintLine(QStringLiteral("Прибор %1: модемное соединение не установлено").arg(serial));
        return kPollPort;
    case TNetPoller::PollStart::LineBusy: return kPollPort;  // not reached: nothing else uses the line
    }
    poller.StopSchedule();

    if (!timedOut && !poller.LineFree()) {
        QEventLoop run;
        QObject::connect(&poller, &TNetPoller::lineFreed, &run, &QEventLoop::quit);
        QObject::connect(&deadline, &QTimer::timeout, &run, &QEventLoop::quit);
        run.exec();
    }
    if (timedOut)
        PrintLine(QStringLiteral("Прибор %1: чтение не закончилось за %2 с").arg(serial, QString::number(timeoutSeconds)));
    Pause(kCloseMs);
    session.PublishBeforeExit(kPublishGraceMs);
    if (timedOut)
        return kPollTimeOut;
    if (stopped)
        return kPollStopped;
    if (!poller.LineFault().isEmpty()) {
        // When the plug-in ended the run on this fault its text named it already.
        if (!log.Last().endsWith(poller.LineFault()))
            PrintLine(QStringLiteral("Прибор %1: %2").arg(serial, poller.LineFault()));
        return kPollPort;
    }
    if (log.Last() != QStringLiteral("Чтение завершено")) {
        PrintLine(QStringLiteral("Прибор %1: чтение не завершено").arg(serial));
        return kPollNotCompleted;
    }
    return kPollCompleted;
}
