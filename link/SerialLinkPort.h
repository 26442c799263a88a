// SerialLinkPort: the one seam between the link and its line. A QSerialPort
// at 4800 baud, 8 data bits, even parity, 2 stop bits, no flow control, with
// a receive queue the link reads from by count ("bytes waiting"), modem
// connect/disconnect from carrier detect or from the modem's result lines,
// and DTR/RTS/break that a port without modem lines (a pty) ignores quietly.
#pragma once

#include "ModemResultWatcher.h"

#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <QString>
#include <QTimer>

#include <cstdint>

class SerialLinkPort : public QObject {
    Q_OBJECT
public:
    explicit SerialLinkPort(QObject* parent = nullptr);

    // Settings file whose section "Ports" maps port names to devices.
    void SetSettingsFile(const QString& fileName) { m_settingsFile = fileName; }
    const QString& SettingsFile() const { return m_settingsFile; }

    // The name as the caller gave it ("COM1", "/dev/pts/3").
    void SetName(const QString& name) { m_name = name; }
    const QString& Name() const { return m_name; }

    bool Open();  // false with LastError() set
    void Close();
    bool IsOpen() const { return m_port.isOpen(); }
    bool ApplyLineSettings();  // true when the open port took every setting

    int Waiting() const { return int(m_queue.size()); }
    const uint8_t* Peek() const { return reinterpret_cast<const uint8_t*>(m_queue.constData()); }  // Waiting() bytes
    int Read(uint8_t* into, int count);  // at most count, returns bytes read
    void Discard(int count);
    bool Write(const uint8_t* data, int length);  // false with LastError() set

    void SetDtr(bool on);
    void SetRts(bool on);
    void SetBreak(bool on);

    const QString& LastError() const { return m_lastError; }

signals:
    void DataWaiting(int count);
    void ModemConnected();
    void ModemDisconnected();
    void Lost();  // the device went away (adapter unplugged, pty peer gone)

private:
    void ReadArrived();
    void PortError(QSerialPort::SerialPortError error);
    void PollCarrier();
    bool CarrierDetected() const;
    QString Describe() const;

    // The driver's input queue: bytes beyond it are dropped, as a UART's
    // overflow drops them, so a line that never stops talking cannot grow
    // memory while no handler reads.
    static constexpr int kQueueLimit = 4096;

    QSerialPort m_port;
    QString m_name;
    QString m_settingsFile;
    QString m_device;
    QString m_lastError;
    QByteArray m_queue;
    bool m_modemLines = false;
    bool m_controlling = false;
    bool m_carrier = false;
    QTimer m_carrierPoll;
    ModemResultWatcher m_results;
};
