#include "RemoteScan.h"

#include "ModemDialer.h"
#include "TNetPoller.h"

RemoteScan::RemoteScan(TNetPoller& poller, ModemDialer& dialer) : LineScan(poller), m_dialer(dialer) {}

bool RemoteScan::Start(const QString& port, const QString& number, bool save, int first, int last)
{
    TVgNetCommunication& link = m_poller.Link();
    link.SetWorkType(tcModemCommand);
    m_dialer.OnConnectHook = [this] { RemoteConnected(); };
    m_dialer.OnDisconnectHook = [this] { RemoteDisconnected(); };
    m_dialer.OnCommandHook = [this](const QString& text) { RemoteCommand(text); };
    link.ToStop(false);
    // Remote meters answer the computer's configured address, as in polling.
    link.SetNetMasterAddress(uint8_t(m_poller.NetMasterAddress() & 0xFF));
    m_first = m_current = uint8_t(first);
    m_last = uint8_t(last);
    m_port = port;
    m_number = number;
    m_save = save;
    const QString refused = m_dialer.Dial(port, number, save, ModemDialer::Caller::RemoteScan);
    if (!refused.isEmpty()) {
        emit StatusChanged(refused);
        return false;
    }
    SetScanning(true);
    return true;
}

// The stop flag a NO CARRIER left would swallow the first request after the
// new CONNECT (modem commands never consume it), and the scan would hang.
void RemoteScan::RemoteConnected()
{
    m_poller.Link().ToStop(false);
    m_poller.Link().SetWorkType(tcK57);
    RemoteScanStep();
}

// The link would take a NO CARRIER text for a reply and send the last request
// again: the stop flag keeps it from going out.
void RemoteScan::RemoteDisconnected()
{
    m_poller.Link().ToStop(true);
    m_poller.Link().SetWorkType(tcModemCommand);
}

void RemoteScan::RemoteCommand(const QString& text)
{
    if (!text.isEmpty())
        emit StatusChanged(text);
}

void RemoteScan::RemoteScanStep()
{
    TVgNetCommunication& link = m_poller.Link();
    link.SetTimeOut(2500);
    if (m_last < m_current || !link.GetOpened()) {
        SetScanning(false);
        emit StatusChanged(QStringLiteral("Сканирование завершено."));
    } else {
        link.SetNetSlaveAddress(m_current);
        link.Condition();
        emit StatusChanged(QStringLiteral("Сканирование порт ") + m_port + QStringLiteral(" Адрес ") +
                           QString::number(m_current));
    }
    ++m_current;
}

void RemoteScan::VgNetCommunicationError(int)
{
    QMetaObject::invokeMethod(this, &RemoteScan::Error, Qt::QueuedConnection);
}

void RemoteScan::Error()
{
    // Time-outs of modem commands are not the scan's.
    if (m_poller.Link().GetWorkType() == tcModemCommand)
        return;
    emit StatusChanged(QStringLiteral("Прибор не обнаружен"));
    RemoteScanStep();
}

bool RemoteScan::Cancel()
{
    m_dialer.HangUp();
    if (!m_scanning)
        return true;
    StopScan();
    return false;
}

void RemoteScan::StopScan()
{
    m_current = uint8_t(m_last + 1);  // the scan ends after the outstanding request
    SetScanning(false);
}

FoundMeter RemoteScan::Place() const
{
    FoundMeter meter;
    meter.NetAddress = m_current - 1;
    meter.PcPort = m_port;
    meter.ConnectType = 2;
    if (m_save)
        meter.TelephoneNumber = m_number;
    return meter;
}
