#include "RequestGate.h"

#include "WebAnswer.h"

#include <QPointer>
#include <algorithm>
#include <sys/socket.h>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

namespace {

// An answer being made or sent may take this long between two writes (a
// report waiting for its turn), then the connection is given up.
constexpr int kAnswerMs = 10 * 60 * 1000;

bool IsTls(const QTcpSocket* socket)
{
    return qobject_cast<const QSslSocket*>(socket) != nullptr;
}

// The refusal of one request head, or none for a sound one.
struct Verdict {
    int status = 0;  // 0: sound
    QString text;
    bool closeAfter = false;  // Connection: close, HTTP/1.0
};

}  // namespace

// One connection's watch: sees every byte a client sends before the HTTP
// server reads it (connected first to readyRead), and the answers written.
class ConnectionGuard : public QObject {
public:
    static constexpr const char* kName = "RequestGate";
    static ConnectionGuard* Of(QTcpSocket* socket)
    {
        return socket ? static_cast<ConnectionGuard*>(socket->findChild<QObject*>(QLatin1String(kName), Qt::FindDirectChildrenOnly))
                      : nullptr;
    }

    ConnectionGuard(RequestGate* gate, QTcpSocket* socket)
        : QObject(socket), m_gate(gate), m_socket(socket), m_address(socket->peerAddress())
    {
        setObjectName(kName);
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, [this] { m_socket->abort(); });
        connect(socket, &QIODevice::readyRead, this, &ConnectionGuard::Look);
        connect(socket, &QAbstractSocket::disconnected, this, &ConnectionGuard::Leave);
        connect(socket, &QIODevice::bytesWritten, this, [this] {
            if (!m_closeAfter.isEmpty())
                m_timer.start(kAnswerMs);
        });
        m_timer.start(gate->Limits().headerMs);
    }
    ~ConnectionGuard() override { Leave(); }

    bool ClosesAfterAnswer() const { return !m_closeAfter.isEmpty() && m_closeAfter.front(); }
    void AnswerWritten()
    {
        if (m_closeAfter.isEmpty())
            return;
        const bool close = m_closeAfter.takeFirst();
        if (close) {
            m_socket->disconnectFromHost();
        } else if (m_closeAfter.isEmpty() && m_head.isEmpty() && m_gate) {
            m_timer.start(m_gate->Limits().idleMs);
        }
    }

private:
    // Counted out once, when the connection ends or its socket goes.
    void Leave()
    {
        m_timer.stop();
        if (m_gate && !m_left)
            m_gate->Left(m_address);
        m_left = true;
    }

    void Look()
    {
        if (m_refused) {
            m_socket->readAll();  // never reaches the HTTP server
            return;
        }
        const QByteArray arrived = m_socket->peek(m_socket->bytesAvailable());
        qsizetype at = 0;
        while (at < arrived.size()) {
            // Empty lines before a request line are allowed, and skipped.
            if (m_head.isEmpty() && (arrived[at] == '\r' || arrived[at] == '\n')) {
                ++at;
                continue;
            }
            if (m_head.isEmpty() && m_closeAfter.isEmpty() && m_gate)
                m_timer.start(m_gate->Limits().headerMs);  // a new head: its own time from its first byte
            const qsizetype newline = arrived.indexOf('\n', at);
            const qsizetype end = newline < 0 ? arrived.size() : newline + 1;
            m_head.append(arrived.constData() + at, std::min(end - at, RequestGate::kMaxHead + 1 - m_head.size()));
            at = end;
            if (!m_head.contains('\n') && m_head.size() > RequestGate::kMaxRequestLine)
                return Refuse({414, QStringLiteral("Адрес запроса слишком длинный"), true});
            if (m_head.size() > RequestGate::kMaxHead)
                return Refuse({431, QStringLiteral("Заголовки запроса слишком велики"), true});
            if (newline < 0)
                break;
            if (!m_head.endsWith("\n\n") && !m_head.endsWith("\n\r\n"))
                continue;
            const Verdict v = Check(m_head);
            m_head.clear();
            if (v.status != 0)
                return Refuse(v);
            m_closeAfter.append(v.closeAfter);
            m_timer.start(kAnswerMs);  // the answer is being made
        }
    }

    Verdict Check(const QByteArray& head) const
    {
        const QList<QByteArray> lines = head.split('\n');
        const QList<QByteArray> request = lines.front().trimmed().split(' ');
        if (request.size() != 3 || !request[2].startsWith("HTTP/1."))
            return {400, QStringLiteral("Запрос не разобран"), true};
        if (request[0] != "GET" && request[0] != "HEAD")
            return {405, QStringLiteral("Сайт только показывает архивы: запросы GET и HEAD"), true};
        if (request[1].size() > RequestGate::kMaxRequestLine)
            return {414, QStringLiteral("Адрес запроса слишком длинный"), true};
        Verdict v;
        v.closeAfter = request[2] == "HTTP/1.0";
        int hosts = 0;
        QByteArray host;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            if (lines[i].trimmed().isEmpty())
                continue;
            // A line that is no "Name: value" would stop the HTTP server's parser
            // without an answer: refused here.
            const qsizetype colon = lines[i].indexOf(':');
            if (colon <= 0 || lines[i].front() == ' ' || lines[i].front() == '\t')
                return {400, QStringLiteral("Запрос не разобран"), true};
            const QByteArray name = lines[i].left(colon).trimmed().toLower();
            const QByteArray value = lines[i].mid(colon + 1).trimmed();
            if (name == "content-length" && value != "0")
                return {413, QStringLiteral("Запрос с телом не принимается"), true};
            if (name == "transfer-encoding" || name == "expect")
                return {413, QStringLiteral("Запрос с телом не принимается"), true};
            if (name == "host") {
                ++hosts;
                host = value;
            }
            if (name == "connection" && value.toLower().contains("close"))
                v.closeAfter = true;
        }
        if (hosts > 1 || (hosts == 0 && request[2] != "HTTP/1.0"))
            return {400, QStringLiteral("Запрос без одного заголовка Host"), true};
        if (hosts == 1 && (!m_gate || !m_gate->HostAnswered(host)))
            return {421, QStringLiteral("Этот сервер не отвечает на имя %1").arg(QString::fromLatin1(host.left(100))), true};
        return v;
    }

    void Refuse(const Verdict& v)
    {
        m_refused = true;
        m_timer.stop();
        m_socket->readAll();
        HeaderPairs extra;
        if (v.status == 405)
            extra.append(qMakePair(QByteArray("Allow"), QByteArray("GET, HEAD")));
        m_socket->write(RawRefusal(v.status, v.text, extra, IsTls(m_socket)));
        // A client still sending its body would get a reset for a plain
        // close and lose the refusal: the refusal is followed by the end of
        // the server's side only, and what still comes is read and dropped
        // (Look) until the client closes or the head time-out ends it.
        if (IsTls(m_socket)) {
            m_socket->disconnectFromHost();
        } else {
            connect(m_socket, &QIODevice::bytesWritten, this, [this] {
                if (m_socket->bytesToWrite() == 0)
                    ::shutdown(int(m_socket->socketDescriptor()), SHUT_WR);
            });
        }
        QTimer::singleShot(m_gate ? m_gate->Limits().headerMs : 10000, m_socket, [s = QPointer<QTcpSocket>(m_socket)] {
            if (s)
                s->abort();
        });
    }

    QPointer<RequestGate> m_gate;
    QTcpSocket* m_socket;
    QHostAddress m_address;
    QTimer m_timer;
    QByteArray m_head;  // the request head arriving
    QList<bool> m_closeAfter;  // per request passed on and not yet answered: close after its answer
    bool m_refused = false;
    bool m_left = false;
};

RequestGate::RequestGate(const GateLimits& limits, QObject* parent) : QObject(parent), m_limits(limits) {}

bool RequestGate::Admit(QTcpSocket* socket)
{
    const QHostAddress address = socket->peerAddress();
    if (m_open >= m_limits.maxConnections || m_perAddress.value(address) >= m_limits.maxPerAddress) {
        socket->write(RawRefusal(503, QStringLiteral("Слишком много соединений: повторите позже"), {{"Retry-After", "5"}},
                                 IsTls(socket)));
        socket->disconnectFromHost();
        QTimer::singleShot(1000, socket, &QTcpSocket::abort);
        connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
        return false;
    }
    ++m_open;
    ++m_perAddress[address];
    // What arrives is taken in by the head's measure at most, between the HTTP server's reads.
    socket->setReadBufferSize(2 * kMaxHead);
    // An answer goes out in several writes (head, body, pieces): without this
    // the body would wait for the client's delayed acknowledgement of the head.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    new ConnectionGuard(this, socket);
    return true;
}

void RequestGate::Left(const QHostAddress& address)
{
    --m_open;
    if (--m_perAddress[address] <= 0)
        m_perAddress.remove(address);
}

bool RequestGate::ClosesAfterAnswer(QTcpSocket* socket)
{
    const ConnectionGuard* guard = ConnectionGuard::Of(socket);
    return guard && guard->ClosesAfterAnswer();
}

void RequestGate::AnswerWritten(QTcpSocket* socket)
{
    if (ConnectionGuard* guard = ConnectionGuard::Of(socket))
        guard->AnswerWritten();
}

bool RequestGate::HostAnswered(const QByteArray& hostHeader) const
{
    QByteArray name = hostHeader.trimmed().toLower();
    if (name.startsWith('[')) {
        name = name.mid(1, name.indexOf(']') - 1);
    } else if (name.count(':') == 1) {
        name = name.left(name.indexOf(':'));
    }
    if (name.endsWith('.'))
        name.chop(1);
    return !name.isEmpty() && m_limits.hosts.contains(QString::fromLatin1(name));
}
