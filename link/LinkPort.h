// LinkPort: the link's port. Resolves the port name (a serial device or a
// network endpoint), keeps the receive queue the link reads from by count
// ("bytes waiting"), and raises modem connect/disconnect from carrier detect
// or from the modem's result lines. What carries the bytes sits behind the
// LinkChannel seam.
#pragma once

#include "LinkChannel.h"
#include "ModemResultWatcher.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>

class LinkPort : public QObject {
    Q_OBJECT
public:
    explicit LinkPort(QObject* parent = nullptr);

    // Settings file whose section "Ports" maps port names to devices or to
    // network endpoints, and holds the connect time-out.
    void SetSettingsFile(const QString& fileName) { m_settingsFile = fileName; }
    const QString& SettingsFile() const { return m_settingsFile; }

    // The name as the caller gave it ("COM1", "/dev/pts/3", "tcp://host:port").
    void SetName(const QString& name) { m_name = name; }
    const QString& Name() const { return m_name; }

    bool Open();  // false with LastError() set
    // Opens over a channel the caller made (a line in a test), which becomes
    // the port's child; false with LastError() set.
    bool Open(LinkChannel* channel);
    void Close();
    bool IsOpen() const { return m_channel && m_channel->IsOpen(); }
    bool ApplyLineSettings();  // true when the open port took every setting
    // Whether the line gives the computer's own bytes back before a reply.
    bool Echoes() const { return !m_channel || m_channel->Echoes(); }

    int Waiting() const { return int(m_queue.size()); }
    const uint8_t* Peek() const { return reinterpret_cast<const uint8_t*>(m_queue.constData()); }  // Waiting() bytes
    int Read(uint8_t* into, int count);  // at most count, returns bytes read
    void Discard(int count);
    bool Write(const uint8_t* data, int length);  // false with LastError() set

    void SetDtr(bool on);
    void SetRts(bool on);
    void SetBreak(bool on);

    const QString& LastError() const { return m_lastError; }

    static constexpr int kDefaultConnectTimeOutMs = 5000;

signals:
    void DataWaiting(int count);
    void ModemConnected();
    void ModemDisconnected();
    void Lost();  // the device or the connection went away

private:
    void ReadArrived();
    void ChannelFailed(const QString& why);
    void PollCarrier();
    void DropChannel();
    QString Describe() const;

    // The driver's input queue: bytes beyond it are dropped, as a UART's
    // overflow drops them, so a line that never stops talking cannot grow
    // memory while no handler reads.
    static constexpr int kQueueLimit = 4096;

    LinkChannel* m_channel = nullptr;  // a child; replaced at every Open
    QString m_name;
    QString m_settingsFile;
    QString m_target;
    QString m_lastError;
    QByteArray m_queue;
    bool m_carrier = false;
    QTimer m_carrierPoll;
    ModemResultWatcher m_results;
};
