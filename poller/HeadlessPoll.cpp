#include "HeadlessPoll.h"

#include "AutoModemConnection.h"
#include "HeadlessFrontEnd.h"
#include "ModemDialer.h"
#include "PollerSettings.h"
#include "TNetPoller.h"
#include "WaitUntil.h"

#include <QTimer>
#include <QTreeWidgetItem>

namespace {

constexpr int kPublishGraceMs = 5000;

// The rows the poll appended go out before the process ends; what the broker
// has not taken within a few seconds stays in the queue for the next start.
void PublishBeforeExit(TNetPoller& poller)
{
    poller.PublishFinishedPoll();
    WaitUntil([&] { return poller.Publishing().Queued() == 0 && poller.Publishing().CommandsRunning() == 0; },
              kPublishGraceMs);
}

}  // namespace

int RunHeadlessPoll(const QString& programFolder, const QString& serial, int timeoutSeconds)
{
    PluginTextLog log;
    HeadlessFrontEnd frontEnd;
    PollerSettings settings(programFolder);
    TNetPoller poller(settings, frontEnd, frontEnd);
    // A modem meter is dialled in the automatic form, without windows.
    ModemDialer dialer(poller.VgNetCommunication1, settings.Settings());
    AutoModemConnection modem(dialer);
    poller.SetModem(modem);

    if (settings.Open())
        poller.BuildTree();
    if (!poller.ApplySettings() || !poller.BuildTree())
        return kPollConfiguration;
    dialer.ModemString = settings.ModemString();
    dialer.AttachEvents();
    // One meter is polled: the schedule is the window's business.
    poller.TimerSetTask.stop();
    poller.TimerWorkTask.stop();

    const int index = poller.IndexOfSerial(serial);
    if (index < 0) {
        PrintLine(QStringLiteral("Прибор %1 не зарегистрирован в %2").arg(serial, settings.Settings().FileName()));
        return kPollConfiguration;
    }
    QTreeWidgetItem* node = poller.NodeAt(index);
    const SDeviceTimer& timer = poller.DeviceTimers[size_t(index)];
    log.Watch(timer.Serial);

    // --timeout bounds the whole poll, the meter test of a first poll (which
    // runs inside N3Click) included: the plug-in is told to give up when it
    // ends, wherever the poll is then.
    bool timedOut = false;
    const auto upDateClose =
        reinterpret_cast<TUpDateCloseProc>(poller.Libraries.Resolve(timer.DeviceType, "UpDateClose"));
    const auto giveUp = [&] {
        timedOut = true;
        poller.VgNetCommunication1.Close();
        if (upDateClose)
            upDateClose();
    };
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer);
    QObject::connect(&deadline, &QTimer::timeout, giveUp);
    deadline.start(timeoutSeconds * 1000);
    const auto timedOutExit = [&] {
        PrintLine(QStringLiteral("Прибор %1: чтение не закончилось за %2 с").arg(serial).arg(timeoutSeconds));
        giveUp();  // a run started after a test that was given up
        WaitUntil([] { return false; }, 50);  // the close reaches the port
        PublishBeforeExit(poller);
        return kPollTimeOut;
    };

    switch (poller.N3Click(node, false)) {
    case TNetPoller::PollStart::Started: break;
    case TNetPoller::PollStart::NoRecord:
    case TNetPoller::PollStart::NoPlugin:
        PrintLine(QStringLiteral("Прибор %1: библиотека прибора не найдена в %2").arg(serial, settings.PathLib));
        return kPollNoPlugin;
    case TNetPoller::PollStart::PortFailed: PrintLine(poller.LastPortError()); return kPollPort;
    case TNetPoller::PollStart::ModemCancelled:
        PrintLine(QStringLiteral("Прибор %1: модемное соединение не установлено").arg(serial));
        return kPollPort;
    case TNetPoller::PollStart::LineBusy: return kPollPort;  // not reached: nothing else uses the line
    }
    poller.TimerSetTask.stop();

    if (!WaitUntil([&] { return poller.NetAccess == 1 || timedOut; }, timeoutSeconds * 1000) || timedOut)
        return timedOutExit();
    WaitUntil([] { return false; }, 50);  // a close-when-done reaches the port
    PublishBeforeExit(poller);
    if (!poller.LineFault().isEmpty()) {
        PrintLine(QStringLiteral("Прибор %1: %2").arg(serial, poller.LineFault()));
        return kPollPort;
    }
    if (log.Last() != QStringLiteral("Чтение завершено")) {
        PrintLine(QStringLiteral("Прибор %1: чтение не завершено").arg(serial));
        return kPollNotCompleted;
    }
    return kPollCompleted;
}
