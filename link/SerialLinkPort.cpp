/*
 * Wraps a QSerialPort fixed at 4800 8E2 behind a capped byte queue that the link reads by count,
 * and turns carrier changes or modem result lines into connect and disconnect signals. Open
 * resolves the name, probes for modem lines and applies the line settings; the probe then chooses
 * between polling carrier detect every kCarrierPollMs and scanning received bytes with the result
 * watcher. Failures leave their text in m_lastError.
 */
#include "SerialLinkPort.h"

#include "PortName.h"

#include <sys/ioctl.h>

#include <algorithm>
#include <vector>

namespace {
constexpr int kCarrierPollMs = 50;

// Marks the port's own control calls, whose refusals are not a lost device.
class ControlScope {
public:
    // Sets the flag for one control call's lifetime so PortError ignores what the port reports
    // from inside that setter; the destructor clears it on every return path.
    explicit ControlScope(bool& flag) : m_flag(flag) { m_flag = true; }
    ~ControlScope() { m_flag = false; }

private:
    bool& m_flag;
};
} // namespace

SerialLinkPort::SerialLinkPort(QObject* parent) : QObject(parent)
{
    connect(&m_port, &QSerialPort::readyRead, this, &SerialLinkPort::ReadArrived);
    connect(&m_port, &QSerialPort::errorOccurred, this, &SerialLinkPort::PortError);
    m_carrierPoll.setInterval(kCarrierPollMs);
    connect(&m_carrierPoll, &QTimer::timeout, this, &SerialLinkPort::PollCarrier);
}

QString SerialLinkPort::Describe() const
{
    // A path given as the name resolves to itself, so "/dev/pts/3" reads "port /dev/pts/3" while
    // COM1 reads "port COM1 (/dev/ttyS0)".
    if (m_device.isEmpty() || m_device == m_name)
        return QStringLiteral("port %1").arg(m_name);
    return QStringLiteral("port %1 (%2)").arg(m_name, m_device);
}

bool SerialLinkPort::Open()
{
    m_device = ResolvePortName(m_name, m_settingsFile);
    if (m_device.isEmpty()) {
        m_lastError = QStringLiteral("port \"%1\": expected COMn, a device path or a name mapped in section Ports of %2")
                          .arg(m_name, m_settingsFile.isEmpty() ? QStringLiteral("the settings file") : m_settingsFile);
        return false;
    }
    m_port.setPortName(m_device);
    if (!m_port.open(QIODevice::ReadWrite)) {
        m_lastError = QStringLiteral("%1 cannot be opened: %2").arg(Describe(), m_port.errorString());
        return false;
    }
    int lines = 0;
    // A failing TIOCMGET marks a port without modem lines; this must be set before
    // ApplyLineSettings, which forgives refusals only on such ports.
    m_modemLines = ::ioctl(int(m_port.handle()), TIOCMGET, &lines) == 0;
    // Seeded from the same read, so a carrier already up at open raises no ModemConnected; polling
    // reports only later changes.
    m_carrier = m_modemLines && (lines & TIOCM_CAR) != 0;
    if (!ApplyLineSettings()) {
        m_lastError = QStringLiteral("%1 refused 4800 baud, 8 data bits, even parity, 2 stop bits, no flow control: %2")
                          .arg(Describe(), m_port.errorString());
        m_port.close();
        return false;
    }
    // Bytes and half-seen result lines from an earlier session must not reach the new one.
    m_queue.clear();
    m_results.Reset();
    if (m_modemLines)
        m_carrierPoll.start();
    return true;
}

void SerialLinkPort::Close()
{
    m_carrierPoll.stop();
    if (m_port.isOpen())
        m_port.close();
    m_queue.clear();
}

bool SerialLinkPort::ApplyLineSettings()
{
    if (!m_port.isOpen())
        return false;
    const ControlScope scope(m_controlling);
    const bool applied = m_port.setBaudRate(4800) && m_port.setDataBits(QSerialPort::Data8)
        && m_port.setParity(QSerialPort::EvenParity) && m_port.setStopBits(QSerialPort::TwoStop)
        && m_port.setFlowControl(QSerialPort::NoFlowControl);
    // A pseudo-terminal has no line: its driver forces 8 bits without parity,
    // and there is nothing a refusal would protect.
    return applied || !m_modemLines;
}

int SerialLinkPort::Read(uint8_t* into, int count)
{
    // A non-positive count or an empty queue copies nothing; into must hold count bytes.
    const int taken = std::min(count, int(m_queue.size()));
    if (taken <= 0)
        return 0;
    std::copy_n(m_queue.constData(), taken, reinterpret_cast<char*>(into));
    m_queue.remove(0, taken);
    return taken;
}

void SerialLinkPort::Discard(int count)
{
    // Asking for more than is waiting empties the queue; a non-positive count does nothing.
    if (count > 0)
        m_queue.remove(0, std::min(count, int(m_queue.size())));
}

bool SerialLinkPort::Write(const uint8_t* data, int length)
{
    if (!m_port.isOpen()) {
        m_lastError = QStringLiteral("%1 is not open: nothing can be sent").arg(Describe());
        return false;
    }
    if (m_port.write(reinterpret_cast<const char*>(data), length) != length) {
        m_lastError = QStringLiteral("%1: %2 bytes could not be sent: %3").arg(Describe()).arg(length).arg(m_port.errorString());
        return false;
    }
    return true;
}

void SerialLinkPort::SetDtr(bool on)
{
    const ControlScope scope(m_controlling);
    if (m_modemLines)
        m_port.setDataTerminalReady(on);
}

void SerialLinkPort::SetRts(bool on)
{
    const ControlScope scope(m_controlling);
    if (m_modemLines)
        m_port.setRequestToSend(on);
}

void SerialLinkPort::SetBreak(bool on)
{
    // Unlike SetDtr and SetRts, a closed port leaves its reason in LastError.
    if (!m_port.isOpen()) {
        m_lastError = QStringLiteral("%1 is not open: break cannot be %2").arg(Describe(), on ? "set" : "cleared");
        return;
    }
    const ControlScope scope(m_controlling);
    if (m_modemLines)
        m_port.setBreakEnabled(on);
}

void SerialLinkPort::ReadArrived()
{
    const QByteArray arrived = m_port.readAll();
    if (arrived.isEmpty())
        return;
    // Appends are capped, so room never goes negative; once full, new bytes drop, e.g. 4000
    // waiting and 200 arriving keeps 96.
    const int room = kQueueLimit - int(m_queue.size());
    m_queue.append(arrived.constData(), std::min(room, int(arrived.size())));

    // Result lines are looked for only where no carrier-detect line exists.
    std::vector<ModemResultWatcher::Result> results;
    if (!m_modemLines) {
        // The watcher sees every arrived byte, even those the full queue dropped, so a result line
        // is still recognised.
        for (char byte : arrived) {
            const ModemResultWatcher::Result result = m_results.Feed(static_cast<uint8_t>(byte));
            if (result != ModemResultWatcher::Result::None)
                results.push_back(result);
        }
    }
    // The data handler sees a result line before its event, so that a connect
    // handler that changes the work type finds no modem text left waiting.
    emit DataWaiting(Waiting());
    for (ModemResultWatcher::Result result : results) {
        if (result == ModemResultWatcher::Result::Connect)
            emit ModemConnected();
        else
            emit ModemDisconnected();
    }
}

bool SerialLinkPort::CarrierDetected() const
{
    int lines = 0;
    // A failing ioctl reads as no carrier, so PollCarrier can report a disconnect for it.
    return ::ioctl(int(m_port.handle()), TIOCMGET, &lines) == 0 && (lines & TIOCM_CAR) != 0;
}

void SerialLinkPort::PollCarrier()
{
    if (!m_port.isOpen())
        return;
    const bool carrier = CarrierDetected();
    // Only an edge is signalled, so a steady carrier raises nothing.
    if (carrier == m_carrier)
        return;
    m_carrier = carrier;
    if (carrier)
        emit ModemConnected();
    else
        emit ModemDisconnected();
}

void SerialLinkPort::PortError(QSerialPort::SerialPortError error)
{
    // A refused setting reports an error too; only the read path tells of a
    // device that went away (EIO from an unplugged adapter, a hung-up pty
    // whose reads keep failing).
    if (m_controlling || !m_port.isOpen())
        return;
    // Only these two mean loss; other errors, such as a short write, are left to the call that
    // caused them.
    if (error != QSerialPort::ResourceError && error != QSerialPort::ReadError)
        return;
    m_lastError = QStringLiteral("%1 was lost: reading from the device failed").arg(Describe());
    emit Lost();
}
