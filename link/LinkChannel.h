// The narrow seam between the link's port and what carries its bytes: a serial
// device or a TCP connection to a serial-to-Ethernet converter. Open, close,
// write, bytes arrived, failure, and modem lines where the carrier has them.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class LinkChannel : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // false with `error` saying why; a channel that connects in the background
    // is open at once and reports a failed connection through Failed().
    virtual bool Open(QString& error) = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    virtual bool Write(const char* data, int length, QString& error) = 0;
    virtual QByteArray ReadAll() = 0;

    // Modem lines (DTR, RTS, break, carrier detect) exist only on real serial
    // ports; elsewhere the controls are ignored quietly.
    virtual bool HasModemLines() const { return false; }
    virtual bool Carrier() const { return false; }
    virtual void SetDtr(bool) {}
    virtual void SetRts(bool) {}
    virtual void SetBreak(bool) {}
    virtual bool ApplyLineSettings() { return IsOpen(); }
    // Whether the line gives the computer's own bytes back ahead of a reply.
    virtual bool Echoes() const { return true; }

signals:
    void Arrived();
    void Failed(const QString& why);  // the device or the connection went away
};
