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

// Why the port refused, in the words of the journal; Qt's own text for the rare rest.
QString Reason(const QSerialPort& port)
{
    switch (port.error()) {
    case QSerialPort::DeviceNotFoundError: return QStringLiteral("устройства нет");
    case QSerialPort::PermissionError: return QStringLiteral("нет прав на устройство, или его занимает другая программа");
    case QSerialPort::OpenError: return QStringLiteral("порт уже открыт");
    case QSerialPort::ResourceError: return QStringLiteral("устройство отключено");
    case QSerialPort::UnsupportedOperationError: return QStringLiteral("устройство не поддерживает эти настройки");
    case QSerialPort::WriteError: return QStringLiteral("ошибка записи");
    case QSerialPort::ReadError: return QStringLiteral("ошибка чтения");
    case QSerialPort::TimeoutError: return QStringLiteral("нет ответа устройства");
    default: return port.errorString();
    }
}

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
        error = QStringLiteral("не открывается: %1").arg(Reason(m_port));
        return false;
    }
    int lines = 0;
    m_modemLines = ::ioctl(int(m_port.handle()), TIOCMGET, &lines) == 0;
    if (!ApplyLineSettings()) {
        error = QStringLiteral("не принимает настройки линии (4800 бод, 8 бит данных, контроль четности, 2 стоповых бита, "
                               "без управления потоком): %1")
                    .arg(Reason(m_port));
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
        error = QStringLiteral("не удалось передать %1 байт: %2").arg(length).arg(Reason(m_port));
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
    emit Failed(QStringLiteral("устройство не читается (отключено?)"));
}
