// The front of the web view's HTTP server: every accepted connection passes
// here before Qt HTTP Server reads a byte of it, because that library buffers
// whatever a client sends (bodies, request lines and headers of any size) and
// keeps idle connections for ever. The gate looks at each request head where
// the bytes arrive (peeking, so the library still parses them) and hands on
// only sound ones: GET or HEAD, no body, a bounded request line and head, a
// Host the server answers to. It refuses the rest at once and closes, closes
// connections whose head is slow or that stay idle, caps connections per
// address and in total, and closes after the answer for `Connection: close`
// and HTTP/1.0. It checks limits only: parsing stays the library's.
#pragma once

#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QSslServer>
#include <QStringList>
#include <QTcpServer>

class QTcpSocket;

struct GateLimits {
    int headerMs = 10000;  // a request head within this from its first byte (or from the connection)
    int idleMs = 30000;  // an idle kept-alive connection, or an answer the client does not read
    int maxConnections = 256;
    int maxPerAddress = 64;
    QStringList hosts;  // the Host names answered, lower case, without port
};

class RequestGate : public QObject {
public:
    static constexpr qsizetype kMaxRequestLine = 8 * 1024;
    static constexpr qsizetype kMaxHead = 32 * 1024;

    explicit RequestGate(const GateLimits& limits, QObject* parent = nullptr);

    const GateLimits& Limits() const { return m_limits; }
    // Takes a connection in, or refuses it (answered 503 and closed): false.
    bool Admit(QTcpSocket* socket);
    // The answer to the socket's oldest request is written; true when the
    // connection closes after it (the answer then says `Connection: close`).
    static bool ClosesAfterAnswer(QTcpSocket* socket);
    static void AnswerWritten(QTcpSocket* socket);

    // Whether `hostHeader` ("name", "name:port", "[v6]:port") is answered.
    bool HostAnswered(const QByteArray& hostHeader) const;

private:
    friend class ConnectionGuard;
    void Left(const QHostAddress& address);

    GateLimits m_limits;
    int m_open = 0;
    QHash<QHostAddress, int> m_perAddress;
};

// A listening server whose accepted connections pass the gate before the
// HTTP server takes them (it asks nextPendingConnection()).
template <class Server>
class GatedServer : public Server {
public:
    GatedServer(RequestGate* gate, QObject* parent) : Server(parent), m_gate(gate) {}
    QTcpSocket* nextPendingConnection() override
    {
        while (QTcpSocket* socket = Server::nextPendingConnection())
            if (m_gate->Admit(socket))
                return socket;
        return nullptr;
    }

private:
    RequestGate* m_gate;
};
using GatedTcpServer = GatedServer<QTcpServer>;
using GatedSslServer = GatedServer<QSslServer>;
