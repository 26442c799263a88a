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

// What went wrong, in the words of the journal; Qt's own text for the rare rest.
QString Reason(const QTcpSocket& socket)
{
    switch (socket.error()) {
    case QAbstractSocket::ConnectionRefusedError: return QStringLiteral("в соединении отказано");
    case QAbstractSocket::RemoteHostClosedError: return QStringLiteral("соединение закрыто другой стороной");
    case QAbstractSocket::HostNotFoundError: return QStringLiteral("узел не найден");
    case QAbstractSocket::SocketTimeoutError: return QStringLiteral("нет ответа");
    case QAbstractSocket::NetworkError: return QStringLiteral("сеть недоступна");
    case QAbstractSocket::SocketAccessError: return QStringLiteral("нет доступа");
    default: return socket.errorString();
    }
}

}  // namespace

TcpChannel::TcpChannel(const TcpEndpoint& endpoint, int connectTimeOutMs, QObject* parent)
    : LinkChannel(parent), m_endpoint(endpoint)
{
    m_connectTimer.setSingleShot(true);
    m_connectTimer.setInterval(connectTimeOutMs);
    connect(&m_connectTimer, &QTimer::timeout, this,
            [this] { Fail(QStringLiteral("соединение не установлено за %1 мс").arg(m_connectTimer.interval())); });
    connect(&m_socket, &QTcpSocket::connected, this, [this] {
        m_connected = true;
        m_connectTimer.stop();
        // Paced requests leave a byte at a time; each must go at once.
        m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        KeepAlive(m_socket);
    });
    connect(&m_socket, &QTcpSocket::readyRead, this, &LinkChannel::Arrived);
    // Queued: a failure found inside connectToHost or a write must not reach
    // the link while it is still in the call that caused it.
    connect(&m_socket, &QTcpSocket::errorOccurred, this,
            [this](QAbstractSocket::SocketError) {
                // A connection never made is not "lost".
                Fail((m_connected ? QStringLiteral("соединение потеряно: %1") : QStringLiteral("соединение не установлено: %1"))
                         .arg(Reason(m_socket)));
            },
            Qt::QueuedConnection);
    connect(&m_socket, &QTcpSocket::disconnected, this,
            [this] { Fail(QStringLiteral("соединение закрыто другой стороной")); }, Qt::QueuedConnection);
}

bool TcpChannel::Open(QString&)
{
    m_open = true;
    m_connected = false;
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
        error = QStringLiteral("не удалось передать %1 байт: %2").arg(length).arg(Reason(m_socket));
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
