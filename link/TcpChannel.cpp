#include "TcpChannel.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace {

// A converter that vanished without closing (power lost, cable pulled) leaves a
// half-open connection that shows only as reply time-outs; keep-alive probes
// find it within about 20 s and the loss ends the exchange like a closed one.
constexpr int kKeepAliveIdleS = 10;
constexpr int kKeepAliveIntervalS = 3;
constexpr int kKeepAliveProbes = 3;

void KeepAlive(QTcpSocket& socket)
{
    socket.setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    const int fd = int(socket.socketDescriptor());
    if (fd < 0)
        return;
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &kKeepAliveIdleS, sizeof kKeepAliveIdleS);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &kKeepAliveIntervalS, sizeof kKeepAliveIntervalS);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &kKeepAliveProbes, sizeof kKeepAliveProbes);
}

}  // namespace

TcpChannel::TcpChannel(const TcpEndpoint& endpoint, int connectTimeOutMs, QObject* parent)
    : LinkChannel(parent), m_endpoint(endpoint)
{
    m_connectTimer.setSingleShot(true);
    m_connectTimer.setInterval(connectTimeOutMs);
    connect(&m_connectTimer, &QTimer::timeout, this,
            [this] { Fail(QStringLiteral("no connection within %1 ms").arg(m_connectTimer.interval())); });
    connect(&m_socket, &QTcpSocket::connected, this, [this] {
        m_connectTimer.stop();
        // Paced requests leave a byte at a time; each must go at once.
        m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        KeepAlive(m_socket);
    });
    connect(&m_socket, &QTcpSocket::readyRead, this, &LinkChannel::Arrived);
    // Queued: a failure found inside connectToHost or a write must not reach
    // the link while it is still in the call that caused it.
    connect(&m_socket, &QTcpSocket::errorOccurred, this,
            [this](QAbstractSocket::SocketError) { Fail(m_socket.errorString()); }, Qt::QueuedConnection);
    connect(&m_socket, &QTcpSocket::disconnected, this,
            [this] { Fail(QStringLiteral("the connection was closed by the other side")); }, Qt::QueuedConnection);
}

bool TcpChannel::Open(QString&)
{
    m_open = true;
    m_socket.connectToHost(m_endpoint.host, m_endpoint.port);
    m_connectTimer.start();
    return true;
}

void TcpChannel::Close()
{
    m_open = false;
    m_connectTimer.stop();
    m_socket.abort();
}

bool TcpChannel::Write(const char* data, int length, QString& error)
{
    if (m_socket.write(data, length) != length) {
        error = QStringLiteral("%1 bytes could not be sent: %2").arg(length).arg(m_socket.errorString());
        return false;
    }
    return true;
}

void TcpChannel::Fail(const QString& why)
{
    if (!m_open)
        return;  // closed by the link already, or reported once
    m_open = false;
    m_connectTimer.stop();
    m_socket.abort();
    emit Failed(why);
}
