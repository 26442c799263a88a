#include "HeadlessPoll.h"

#include "AutoModemConnection.h"
#include "ModemDialer.h"
#include "PollerFrontEnd.h"
#include "PollerSettings.h"
#include "TNetPoller.h"
#include "WaitUntil.h"

#include <QTreeWidgetItem>

#include <cstdio>

namespace {

void Print(const QString& text)
{
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}

class HeadlessFrontEnd : public PollerFrontEnd, public PollerQuestions {
public:
    void ShowMessage(const QString& text, const QString& caption) override { Print(caption + QStringLiteral(": ") + text); }
    bool AskYesNo(const QString& text, const QString& caption) override
    {
        Print(caption + QStringLiteral(": ") + text + QStringLiteral(" (нет)"));
        return false;
    }
    bool AskOkCancel(const QString& text, const QString& caption) override { return AskYesNo(text, caption); }
    std::optional<uint32_t> AskPassword() override { return std::nullopt; }
    void SetStatus(const QString& text) override { Print(QStringLiteral("Состояние : ") + text); }
    QLabel* StatusLabel() override { return nullptr; }
    void SetBusyCursor(bool) override {}
    void TreeEnable(bool) override {}
    void FocusMain() override {}
    void TreeChanged(QTreeWidgetItem*) override {}
};

// Without a status label the plug-in writes its texts to the log as
// "Прибор <serial>: <text>"; the last one tells how the run ended.
QString g_pluginPrefix;
QString g_lastPluginText;

void LogHandler(QtMsgType, const QMessageLogContext&, const QString& message)
{
    if (!g_pluginPrefix.isEmpty() && message.startsWith(g_pluginPrefix))
        g_lastPluginText = message.mid(g_pluginPrefix.size());
    Print(message);
}

}  // namespace

int RunHeadlessPoll(const QString& programFolder, const QString& serial, int timeoutSeconds)
{
    qInstallMessageHandler(LogHandler);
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
        Print(QStringLiteral("Прибор %1 не зарегистрирован в %2").arg(serial, settings.Settings().FileName()));
        return kPollConfiguration;
    }
    QTreeWidgetItem* node = poller.NodeAt(index);
    const SDeviceTimer& timer = poller.DeviceTimers[size_t(index)];
    g_pluginPrefix = QStringLiteral("Прибор %1: ").arg(timer.Serial);
    g_lastPluginText.clear();

    switch (poller.N3Click(node, false)) {
    case TNetPoller::PollStart::Started: break;
    case TNetPoller::PollStart::NoRecord:
    case TNetPoller::PollStart::NoPlugin:
        Print(QStringLiteral("Прибор %1: библиотека прибора не найдена в %2").arg(serial, settings.PathLib));
        return kPollNoPlugin;
    case TNetPoller::PollStart::PortFailed: Print(poller.LastPortError()); return kPollPort;
    case TNetPoller::PollStart::ModemCancelled:
        Print(QStringLiteral("Прибор %1: модемное соединение не установлено").arg(serial));
        return kPollPort;
    case TNetPoller::PollStart::LineBusy: return kPollPort;  // not reached: nothing else uses the line
    }
    poller.TimerSetTask.stop();

    if (!WaitUntil([&] { return poller.NetAccess == 1; }, timeoutSeconds * 1000)) {
        Print(QStringLiteral("Прибор %1: чтение не закончилось за %2 с").arg(serial).arg(timeoutSeconds));
        poller.VgNetCommunication1.Close();
        if (auto upDateClose = reinterpret_cast<TUpDateCloseProc>(
                poller.Libraries.Resolve(timer.DeviceType, "UpDateClose")))
            upDateClose();
        WaitUntil([] { return false; }, 50);  // the close reaches the port
        return kPollTimeOut;
    }
    WaitUntil([] { return false; }, 50);  // a close-when-done reaches the port
    if (g_lastPluginText != QStringLiteral("Чтение завершено")) {
        Print(QStringLiteral("Прибор %1: чтение не завершено").arg(serial));
        return kPollNotCompleted;
    }
    return kPollCompleted;
}
