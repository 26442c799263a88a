// A TCP connection to a serial-to-Ethernet converter (raw mode) or a modem in
// TCP mode. Open starts connecting and returns at once; bytes written before
// the connection is up wait in the socket and leave when it is. A connection
// that is refused, not made within the connect time-out, or closed by the
// peer is reported through Failed().
#pragma once

#include "LinkChannel.h"
#include "TcpEndpoint.h"

#include <QTcpSocket>
#include <QTimer>

class TcpChannel : public LinkChannel {
    Q_OBJECT
public:
    TcpChannel(const TcpEndpoint& endpoint, int connectTimeOutMs, QObject* parent);

    bool Open(QString& error) override;
    void Close() override;
    bool IsOpen() const override { return m_open; }
    bool Write(const char* data, int length, QString& error) override;
    QByteArray ReadAll() override { return m_socket.readAll(); }
    bool Echoes() const override { return m_endpoint.echo; }
    // The socket, for a look at its options.
    const QTcpSocket& Socket() const { return m_socket; }

private:
    void Fail(const QString& why);

    TcpEndpoint m_endpoint;
    QTcpSocket m_socket;
    QTimer m_connectTimer;
    bool m_open = false;
    bool m_connected = false;  // the connection was made: a failure now loses it
};
