/*
 * Stands between the link and a LinkChannel. Open turns the name into a serial device or a tcp
 * endpoint, builds the channel and connects its Arrived and Failed signals. Arrived bytes go into
 * a capped queue that the link peeks, reads and discards by count, and each arrival emits
 * DataWaiting. Modem connect and disconnect come from the result lines in the data, or, on
 * carriers with modem lines, from a 50 ms poll of carrier detect. Failures are stored for
 * LastError instead of being thrown.
 */
#include "LinkPort.h"

#include "PortName.h"
#include "SerialChannel.h"
#include "TcpChannel.h"
#include "TcpEndpoint.h"

#include <algorithm>
#include <vector>

namespace {
constexpr int kCarrierPollMs = 50;
} // namespace

LinkPort::LinkPort(QObject* parent) : QObject(parent)
{
    m_carrierPoll.setInterval(kCarrierPollMs);
    connect(&m_carrierPoll, &QTimer::timeout, this, &LinkPort::PollCarrier);
}

QString LinkPort::Describe() const
{
    // The resolved target is shown only when it differs from the name the caller gave.
    if (m_target.isEmpty() || m_target == m_name)
        return QStringLiteral("порт %1").arg(m_name);
    return QStringLiteral("порт %1 (%2)").arg(m_name, m_target);
}

// The channel of an earlier Open may be the one whose signal is being handled
// right now: it is cut off at once and deleted later.
void LinkPort::DropChannel()
{
    if (!m_channel)
        return;
    // Signals are cut before Close, so a failure the channel reports while closing never reaches
    // ChannelFailed.
    m_channel->disconnect(this);
    m_channel->Close();
    m_channel->deleteLater();
    m_channel = nullptr;
}

bool LinkPort::Open()
{
    // The name is resolved again at each Open; an empty result means it matched no known form and
    // no entry in the settings.
    m_target = ResolvePortName(m_name, m_settingsFile);
    if (m_target.isEmpty()) {
        m_lastError = QStringLiteral("порт \"%1\": ожидается COMn, путь к устройству, tcp://узел:порт или имя из раздела "
                                     "Ports файла %2")
                          .arg(m_name, m_settingsFile.isEmpty() ? QStringLiteral("настроек") : m_settingsFile);
        return false;
    }
    // A name that does not resolve leaves the earlier channel in place; one that resolves drops
    // it, even if the tcp endpoint then fails to parse.
    DropChannel();
    if (TcpEndpoint::IsTcp(m_target)) {
        QString error;
        const auto endpoint = TcpEndpoint::Parse(m_target, error);
        if (!endpoint) {
            m_lastError = QStringLiteral("порт %1: %2").arg(m_name, error);
            return false;
        }
        // The connect time-out comes from the settings file, 5000 ms when none is set there.
        return Open(new TcpChannel(*endpoint, ConnectTimeOutMs(m_settingsFile, kDefaultConnectTimeOutMs), this));
    }
    return Open(new SerialChannel(m_target, this));
}

bool LinkPort::Open(LinkChannel* channel)
{
    DropChannel();
    // As the port's child, the channel is deleted with the port if DropChannel never runs.
    channel->setParent(this);
    m_channel = channel;
    connect(m_channel, &LinkChannel::Arrived, this, &LinkPort::ReadArrived);
    connect(m_channel, &LinkChannel::Failed, this, &LinkPort::ChannelFailed);
    QString error;
    if (!m_channel->Open(error)) {
        m_lastError = QStringLiteral("%1: %2").arg(Describe(), error);
        // A channel that fails to open is dropped, so IsOpen stays false.
        DropChannel();
        return false;
    }
    // The carrier state at opening is the baseline, so PollCarrier reports only later changes.
    m_carrier = m_channel->Carrier();
    // Bytes and partial result lines from an earlier channel are cleared so they never mix with
    // the new one's.
    m_queue.clear();
    m_results.Reset();
    if (m_channel->HasModemLines())
        m_carrierPoll.start();
    return true;
}

void LinkPort::Close()
{
    m_carrierPoll.stop();
    if (m_channel)
        m_channel->Close();
    m_queue.clear();
}

bool LinkPort::ApplyLineSettings()
{
    return m_channel && m_channel->ApplyLineSettings();
}

int LinkPort::Read(uint8_t* into, int count)
{
    // With 10 bytes queued and count 4, 4 are copied and 6 stay for the next Read.
    const int taken = std::min(count, int(m_queue.size()));
    if (taken <= 0)
        return 0;
    std::copy_n(m_queue.constData(), taken, reinterpret_cast<char*>(into));
    m_queue.remove(0, taken);
    return taken;
}

void LinkPort::Discard(int count)
{
    if (count > 0)
        m_queue.remove(0, std::min(count, int(m_queue.size())));
}

bool LinkPort::Write(const uint8_t* data, int length)
{
    if (!IsOpen()) {
        m_lastError = QStringLiteral("%1 is not open: nothing can be sent").arg(Describe());
        return false;
    }
    QString error;
    if (!m_channel->Write(reinterpret_cast<const char*>(data), length, error)) {
        m_lastError = QStringLiteral("%1: %2").arg(Describe(), error);
        return false;
    }
    return true;
}

void LinkPort::SetDtr(bool on)
{
    // On a closed port the DTR and RTS controls are ignored, while SetBreak records an error.
    if (IsOpen())
        m_channel->SetDtr(on);
}

void LinkPort::SetRts(bool on)
{
    if (IsOpen())
        m_channel->SetRts(on);
}

void LinkPort::SetBreak(bool on)
{
    if (!IsOpen()) {
        m_lastError = QStringLiteral("%1 is not open: break cannot be %2").arg(Describe(), on ? "set" : "cleared");
        return;
    }
    m_channel->SetBreak(on);
}

void LinkPort::ReadArrived()
{
    const QByteArray arrived = m_channel->ReadAll();
    if (arrived.isEmpty())
        return;
    // The queue never grows past the limit, so room is never negative: with 4000 bytes queued and
    // 200 arriving, 96 are kept and the rest dropped.
    const int room = kQueueLimit - int(m_queue.size());
    m_queue.append(arrived.constData(), std::min(room, int(arrived.size())));

    // Result lines are looked for only where no carrier-detect line exists.
    std::vector<ModemResultWatcher::Result> results;
    if (!m_channel->HasModemLines()) {
        // The watcher is given every arrived byte, including those the cap dropped from the queue.
        for (char byte : arrived) {
            const ModemResultWatcher::Result result = m_results.Feed(static_cast<uint8_t>(byte));
            if (result != ModemResultWatcher::Result::None)
                results.push_back(result);
        }
    }
    // The data handler sees a result line before its event, so that a connect
    // handler that changes the work type finds no modem text left waiting.
    emit DataWaiting(Waiting());
    // The events follow the order in which their result lines arrived.
    for (ModemResultWatcher::Result result : results) {
        if (result == ModemResultWatcher::Result::Connect)
            emit ModemConnected();
        else
            emit ModemDisconnected();
    }
}

void LinkPort::PollCarrier()
{
    if (!IsOpen())
        return;
    const bool carrier = m_channel->Carrier();
    // Only a change of carrier raises an event.
    if (carrier == m_carrier)
        return;
    m_carrier = carrier;
    if (carrier)
        emit ModemConnected();
    else
        emit ModemDisconnected();
}

void LinkPort::ChannelFailed(const QString& why)
{
    m_lastError = QStringLiteral("%1: %2").arg(Describe(), why);
    // The reason is stored before Lost, so handlers can read it from LastError.
    emit Lost();
}
