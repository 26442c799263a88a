/*
 * Runs the local scan one address at a time without blocking. Start sets up the link and asks the
 * first address, and each time-out leads to the next ScanStep until the range is passed. A
 * time-out comes through the link's error event and is deferred to the event loop. An answering
 * meter goes to the discovery chain, which calls ContinueScan. After each request, m_current
 * points one past the address asked, and Place relies on this.
 */
#include "LocalScan.h"

#include "PollerFrontEnd.h"
#include "PollerSettings.h"
#include "PortName.h"
#include "TNetPoller.h"

LocalScan::LocalScan(TNetPoller& poller, PollerQuestions& questions) : LineScan(poller), m_questions(questions) {}

void LocalScan::Start(const QString& portText, int first, int last)
{
    // The line is shared; while another meter holds it, nothing is started.
    if (!m_poller.NetAccess()) {
        m_questions.ShowMessage(QStringLiteral("Устройство занято другим прибором."), QStringLiteral("Внимание"));
        return;
    }
    SetScanning(true);
    TVgNetCommunication& link = m_poller.Link();
    link.SetWorkType(tcK57);
    link.SetNetMasterAddress(240);
    // Any port the link can open: COM1..COM4, a name of section Ports, a path.
    if (!portText.trimmed().isEmpty())
        m_port = portText.trimmed();
    m_first = m_current = uint8_t(first);
    m_last = uint8_t(last);
    ScanStep();
}

void LocalScan::ScanStep()
{
    TVgNetCommunication& link = m_poller.Link();
    link.SetTimeOut(1200);
    const QString& port = m_port;
    // For example, with range 1..3, asking address 3 leaves m_current at 4, so the next step
    // closes and frees the line and ends the scan.
    if (m_last < m_current) {
        m_current = m_first;
        link.Close();
        m_poller.FreeLineLater();
        SetScanning(false);
        // The status said which address was asked last; it says the scan ended.
        emit StatusChanged(QStringLiteral("Сканирование завершено."));
        m_questions.ShowMessage(QStringLiteral("Сканирование порта :\n") + port + QStringLiteral(".\nЗавершено."),
                                QStringLiteral("Внимание"));
        return;
    }
    if (link.Open(port)) {
        link.SetNetSlaveAddress(m_current);
        link.SetRepetition(false);
        link.Condition();
        emit StatusChanged(QStringLiteral("Сканирование порт ") + port + QStringLiteral(" Адрес ") +
                           QString::number(m_current));
    } else {
        const QString file = m_poller.Settings().Settings().FileName();
        // A name that does not resolve gets the hint about COM names and the Ports section; a name
        // that resolves but will not open gets the plain message.
        if (ResolvePortName(port, file).isEmpty())
            emit StatusChanged(QStringLiteral("Порт \"%1\" не описан: укажите COM1..COM4 или имя из раздела Ports файла %2")
                                   .arg(port, file));
        else
            emit StatusChanged(QStringLiteral("Невозможно открыть порт ") + port);
        m_current = m_first;
        SetScanning(false);
        return;
    }
    // Advanced only after the request, so m_current is one past the address just asked.
    ++m_current;
}

// Raised from the link's time-out timer; the next address is asked from the event loop.
void LocalScan::VgNetCommunicationError(int)
{
    // Time-outs that arrive after Stop are ignored.
    if (m_scanning)
        QMetaObject::invokeMethod(this, &LocalScan::Error, Qt::QueuedConnection);
}

void LocalScan::Error()
{
    if (!m_scanning)
        return;
    emit StatusChanged(QStringLiteral("Прибор не обнаружен"));
    ScanStep();
}

void LocalScan::Stop()
{
    if (!m_scanning)
        return;
    m_poller.Link().Close();
    m_poller.FreeLineLater();
    SetScanning(false);
}

void LocalScan::Close() { Stop(); }

FoundMeter LocalScan::Place() const
{
    FoundMeter meter;
    // This is the address asked last: asking 5 leaves m_current at 6, so Place reports 5.
    meter.NetAddress = m_current - 1;
    meter.PcPort = m_port;
    meter.ConnectType = 1;
    return meter;
}
