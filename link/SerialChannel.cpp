#include "SerialChannel.h"

#include <sys/ioctl.h>

namespace {
// Marks the port's own control calls, whose refusals are not a lost device.
class ControlScope {
public:
    explicit ControlScope(bool& flag) : m_flag(flag) { m_flag = true; }
    ~ControlScope() { m_flag = false; }

private:
    bool& m_flag;
};
} // namespace

SerialChannel::SerialChannel(const QString& device, QObject* parent) : LinkChannel(parent)
{
    m_port.setPortName(device);
    connect(&m_port, &QSerialPort::readyRead, this, &LinkChannel::Arrived);
    connect(&m_port, &QSerialPort::errorOccurred, this, &SerialChannel::PortError);
}

bool SerialChannel::Open(QString& error)
{
    if (!m_port.open(QIODevice::ReadWrite)) {
        error = QStringLiteral("cannot be opened: %1").arg(m_port.errorString());
        return false;
    }
    int lines = 0;
    m_modemLines = ::ioctl(int(m_port.handle()), TIOCMGET, &lines) == 0;
    if (!ApplyLineSettings()) {
        error = QStringLiteral("refused 4800 baud, 8 data bits, even parity, 2 stop bits, no flow control: %1")
                    .arg(m_port.errorString());
        m_port.close();
        return false;
    }
    return true;
}

void SerialChannel::Close()
{
    if (m_port.isOpen())
        m_port.close();
}

bool SerialChannel::ApplyLineSettings()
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

bool SerialChannel::Write(const char* data, int length, QString& error)
{
    if (m_port.write(data, length) != length) {
        error = QStringLiteral("%1 bytes could not be sent: %2").arg(length).arg(m_port.errorString());
        return false;
    }
    // Handed to the driver now, not at the event loop's next turn: the meter
    // answers sooner, and on a slow line every request's wait adds up.
    m_port.flush();
    return true;
}

bool SerialChannel::Carrier() const
{
    int lines = 0;
    return m_port.isOpen() && ::ioctl(int(m_port.handle()), TIOCMGET, &lines) == 0 && (lines & TIOCM_CAR) != 0;
}

void SerialChannel::SetDtr(bool on)
{
    const ControlScope scope(m_controlling);
    if (m_modemLines)
        m_port.setDataTerminalReady(on);
}

void SerialChannel::SetRts(bool on)
{
    const ControlScope scope(m_controlling);
    if (m_modemLines)
        m_port.setRequestToSend(on);
}

void SerialChannel::SetBreak(bool on)
{
    const ControlScope scope(m_controlling);
    if (m_modemLines)
        m_port.setBreakEnabled(on);
}

void SerialChannel::PortError(QSerialPort::SerialPortError error)
{
    // A refused setting reports an error too; only the read path tells of a
    // device that went away (EIO from an unplugged adapter, a hung-up pty
    // whose reads keep failing).
    if (m_controlling || !m_port.isOpen())
        return;
    if (error != QSerialPort::ResourceError && error != QSerialPort::ReadError)
        return;
    emit Failed(QStringLiteral("reading from the device failed"));
}
