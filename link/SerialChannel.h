// A serial device at 4800 baud, 8 data bits, even parity, 2 stop bits, no flow
// control. Modem lines where the device has them; a pseudo-terminal has none.
#pragma once

#include "LinkChannel.h"

#include <QSerialPort>

class SerialChannel : public LinkChannel {
    Q_OBJECT
public:
    SerialChannel(const QString& device, QObject* parent);

    bool Open(QString& error) override;
    void Close() override;
    bool IsOpen() const override { return m_port.isOpen(); }
    bool Write(const char* data, int length, QString& error) override;
    QByteArray ReadAll() override { return m_port.readAll(); }

    bool HasModemLines() const override { return m_modemLines; }
    bool Carrier() const override;
    void SetDtr(bool on) override;
    void SetRts(bool on) override;
    void SetBreak(bool on) override;
    bool ApplyLineSettings() override;

private:
    void PortError(QSerialPort::SerialPortError error);

    QSerialPort m_port;
    bool m_modemLines = false;
    bool m_controlling = false;
};
