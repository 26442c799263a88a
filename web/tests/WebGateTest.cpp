// What one client cannot do to the web view: fill its memory with bodies,
// request lines, headers or unread exports, keep connections open for ever
// or take them all, keep its thread hashing passwords, or reach it under
// another host name. Raw requests on loopback, bounded in number and size;
// the time-outs set short in the settings.
#include "ArchiveTime.h"
#include "ProcessMemory.h"
#include "TIniFile.h"
#include "WebFolder.h"
#include "WebProgram.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QThread>
#include <gtest/gtest.h>
#include <memory>

namespace {

struct RawAnswer {
    int status = 0;  // 0: none
    QByteArray head, body;
    bool closed = false;  // the server closed the connection after it
    QByteArray Header(const QByteArray& name) const
    {
        for (const QByteArray& line : head.split('\n'))
            if (line.toLower().startsWith(name.toLower() + ':'))
                return line.mid(name.size() + 1).trimmed();
        return {};
    }
};

// Reads one answer (Content-Length bodies) from a socket.
RawAnswer ReadAnswer(QTcpSocket& socket, int waitMs = 10000)
{
    RawAnswer a;
    QByteArray data;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < waitMs) {
        data += socket.readAll();
        const qsizetype end = data.indexOf("\r\n\r\n");
        if (end >= 0) {
            a.head = data.left(end);
            const qsizetype length = a.Header("Content-Length").toLongLong();
            if (data.size() - end - 4 >= length) {
                a.body = data.mid(end + 4, length);
                break;
            }
        }
        if (socket.state() != QAbstractSocket::ConnectedState && socket.bytesAvailable() == 0)
            break;
        socket.waitForReadyRead(100);
    }
    const QList<QByteArray> statusLine = a.head.left(a.head.indexOf('\r')).split(' ');
    a.status = statusLine.size() > 1 ? statusLine[1].toInt() : 0;
    return a;
}

// Sends `head` and then up to `bodyBytes` more (1 MiB at a time, as long as
// the server takes them), and reads the answer.
RawAnswer Exchange(int port, const QByteArray& head, qint64 bodyBytes = 0, const QHostAddress& from = {})
{
    QTcpSocket socket;
    if (!from.isNull())
        socket.bind(from);
    socket.connectToHost(QHostAddress::LocalHost, quint16(port));
    if (!socket.waitForConnected(5000))
        return {};
    socket.write(head);
    const QByteArray block(1 << 20, 'x');
    // As a client does, it stops sending once the server has answered.
    for (qint64 sent = 0; sent < bodyBytes && socket.state() == QAbstractSocket::ConnectedState && socket.bytesAvailable() == 0;
         sent += block.size()) {
        socket.write(block);
        socket.waitForBytesWritten(2000);
    }
    RawAnswer a = ReadAnswer(socket);
    a.closed = socket.state() != QAbstractSocket::ConnectedState || socket.waitForDisconnected(3000);
    return a;
}

QByteArray Request(const QByteArray& target, const QByteArray& more = {}, const QByteArray& method = "GET")
{
    return method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + more + "\r\n";
}

// A program folder with limits of its own in section [Web].
void SetWeb(WebFolder& folder, const QMap<QString, QString>& values)
{
    TIniFile ini(folder.home.File(QStringLiteral("VgNetk57.ini")));
    for (auto it = values.begin(); it != values.end(); ++it)
        ini.WriteString(QStringLiteral("Web"), it.key(), it.value());
}

QString MakeHash(const QString& password)
{
    QProcess hasher;
    hasher.start(VG_BIN_DIR "/VgWeb_K57", {"--hash-password"});
    hasher.write(password.toUtf8() + '\n');
    hasher.closeWriteChannel();
    hasher.waitForFinished(60000);
    return QString::fromUtf8(hasher.readAllStandardOutput()).trimmed().section('=', 1);
}

}  // namespace

// Bodies, long request lines and large heads are refused as they arrive,
// before the login and before anything is kept: memory stays where it was.
TEST(WebGate, RefusesWhatItWouldHaveToBuffer)
{
    WebFolder folder;
    SetWeb(folder, {{"User", "clerk"}, {"PasswordHash", MakeHash("s3cret")}});
    WebProgram web({"--home", folder.Path(), "--listen", "127.0.0.1:0"});
    ASSERT_TRUE(web.Serving()) << web.Errors().toStdString();
    const long before = ResidentKiB(web.Pid());
    const QByteArray longLine(16 << 20, 'a'), longHeader = "X-Fill: " + QByteArray(16 << 20, 'b') + "\r\n";
    const struct {
        const char* what;
        QByteArray head;
        qint64 body;
        int status;
    } cases[] = {
        {"GET with a 256 MiB body", Request("/meter/1049/hourly", "Content-Length: 268435456\r\n"), 64 << 20, 413},
        {"chunked body", Request("/", "Transfer-Encoding: chunked\r\n"), 64 << 20, 413},
        {"POST to an unknown route", Request("/nothing", "Content-Length: 268435456\r\n", "POST"), 64 << 20, 405},
        {"16 MiB request line", "GET /" + longLine + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 0, 414},
        {"16 MiB header", Request("/", longHeader), 0, 431},
        {"a header line without a name", Request("/", "Connection: close\r\nno colon here\r\n"), 0, 400},
        {"no login", Request("/", "Connection: close\r\n"), 0, 401},
    };
    for (const auto& c : cases) {
        const RawAnswer a = Exchange(web.Port(), c.head, c.body);
        EXPECT_EQ(a.status, c.status) << c.what;
        EXPECT_EQ(a.Header("X-Content-Type-Options"), "nosniff") << c.what;
        EXPECT_TRUE(a.closed) << c.what;
    }
    EXPECT_LT(ResidentKiB(web.Pid()) - before, 48 * 1024) << "nothing of what was sent is kept";
    EXPECT_EQ(Exchange(web.Port(), Request("/", "Connection: close\r\nContent-Length: 0\r\nAuthorization: Basic " + QByteArray("clerk:s3cret").toBase64() + "\r\n")).status,
              200);
}

// Slow heads and idle connections are closed; Connection: close and HTTP/1.0
// close after the answer.
TEST(WebGate, ConnectionsTimeOutAndCloseWhenAsked)
{
    WebFolder folder;
    SetWeb(folder, {{"HeaderTimeout", "1"}, {"IdleTimeout", "2"}});
    WebProgram web({"--home", folder.Path(), "--listen", "127.0.0.1:0"});
    ASSERT_TRUE(web.Serving()) << web.Errors().toStdString();
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    for (int i = 0; i < 3; ++i) {
        sockets.push_back(std::make_unique<QTcpSocket>());
        sockets.back()->connectToHost(QHostAddress::LocalHost, quint16(web.Port()));
        ASSERT_TRUE(sockets.back()->waitForConnected(5000));
    }
    // A head that never ends, a connection that never speaks, one kept alive and left idle.
    QTcpSocket &half = *sockets[0], &silent = *sockets[1], &idle = *sockets[2];
    half.write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    idle.write(Request("/meter/1049/daily"));
    EXPECT_EQ(ReadAnswer(idle).status, 200);
    EXPECT_EQ(idle.state(), QAbstractSocket::ConnectedState) << "kept alive after the answer";
    EXPECT_TRUE(half.state() == QAbstractSocket::UnconnectedState || half.waitForDisconnected(8000)) << "a slow head is cut off";
    EXPECT_TRUE(silent.state() == QAbstractSocket::UnconnectedState || silent.waitForDisconnected(8000)) << "a silent connection is closed";
    EXPECT_TRUE(idle.state() == QAbstractSocket::UnconnectedState || idle.waitForDisconnected(8000)) << "an idle connection is closed";

    for (const QByteArray& head : {Request("/", "Connection: close\r\n"), QByteArray("GET / HTTP/1.0\r\n\r\n")}) {
        const RawAnswer a = Exchange(web.Port(), head);
        EXPECT_EQ(a.status, 200) << head.toStdString();
        EXPECT_TRUE(a.closed) << head.toStdString();
        EXPECT_EQ(a.Header("Connection"), "close") << head.toStdString();
    }
}

// Connections are capped per address and in all; a closed one is counted out.
TEST(WebGate, ConnectionsAreCapped)
{
    WebFolder folder;
    SetWeb(folder, {{"MaxConnections", "6"}, {"MaxConnectionsPerAddress", "4"}});
    WebProgram web({"--home", folder.Path(), "--listen", "127.0.0.1:0"});
    ASSERT_TRUE(web.Serving()) << web.Errors().toStdString();
    std::vector<std::unique_ptr<QTcpSocket>> kept;
    const auto keep = [&](const char* from) {
        kept.push_back(std::make_unique<QTcpSocket>());
        kept.back()->bind(QHostAddress(QString::fromLatin1(from)));
        kept.back()->connectToHost(QHostAddress::LocalHost, quint16(web.Port()));
        kept.back()->waitForConnected(5000);
        QThread::msleep(50);
    };
    for (int i = 0; i < 4; ++i)
        keep("127.0.0.1");
    const RawAnswer fifth = Exchange(web.Port(), Request("/", "Connection: close\r\n"));
    EXPECT_EQ(fifth.status, 503);
    EXPECT_FALSE(fifth.Header("Retry-After").isEmpty());
    EXPECT_EQ(Exchange(web.Port(), Request("/", "Connection: close\r\n"), 0, QHostAddress("127.0.0.2")).status, 200)
        << "another address still gets in";
    keep("127.0.0.2");
    keep("127.0.0.2");
    EXPECT_EQ(Exchange(web.Port(), Request("/", "Connection: close\r\n"), 0, QHostAddress("127.0.0.3")).status, 503) << "six in all";
    kept.clear();
    QThread::msleep(500);
    EXPECT_EQ(Exchange(web.Port(), Request("/", "Connection: close\r\n")).status, 200) << "closed connections are counted out";
}

// Only the names the server listens on are answered (no DNS rebinding).
TEST(WebGate, AnswersOnlyItsOwnHostNames)
{
    WebFolder folder;
    SetWeb(folder, {{"HostNames", "archive.example, meters.local"}});
    WebProgram web({"--home", folder.Path(), "--listen", "127.0.0.1:0"});
    ASSERT_TRUE(web.Serving()) << web.Errors().toStdString();
    const QByteArray port = QByteArray::number(web.Port());
    const struct {
        QByteArray host;  // empty: no Host header
        int status;
    } cases[] = {
        {"127.0.0.1:" + port, 200}, {"localhost:" + port, 200}, {"LOCALHOST", 200}, {"[::1]:" + port, 200},
        {"archive.example", 200}, {"meters.local:" + port, 200}, {"evil.example", 421}, {"evil.example:" + port, 421},
        {"127.0.0.1.evil.example", 421}, {"", 400},
    };
    for (const auto& c : cases) {
        const QByteArray head = "GET /meter/1049/hourly/export.json HTTP/1.1\r\n" + (c.host.isEmpty() ? QByteArray() : "Host: " + c.host + "\r\n") +
                                "Connection: close\r\n\r\n";
        const RawAnswer a = Exchange(web.Port(), head);
        EXPECT_EQ(a.status, c.status) << c.host.toStdString();
        if (c.status != 200) {
            EXPECT_FALSE(a.body.contains("\"serial\"")) << c.host.toStdString();
        }
    }
}

// Wrong passwords from many addresses are checked a few at a time (the rest
// turned away at once), while a logged-in user is answered from memory.
TEST(WebGate, PasswordGuessesAreBoundedAndLoginsRemembered)
{
    WebFolder folder;
    SetWeb(folder, {{"User", "clerk"}, {"PasswordHash", MakeHash("s3cret")}});
    WebProgram web({"--home", folder.Path(), "--listen", "127.0.0.1:0"});
    ASSERT_TRUE(web.Serving()) << web.Errors().toStdString();
    const QByteArray good = "Authorization: Basic " + QByteArray("clerk:s3cret").toBase64() + "\r\nConnection: close\r\n";
    ASSERT_EQ(Exchange(web.Port(), Request("/meter/1049/daily", good)).status, 200);

    // Twelve addresses guess at the same moment, twice each.
    std::vector<std::unique_ptr<QTcpSocket>> guessers;
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < 12; ++i) {
            auto s = std::make_unique<QTcpSocket>();
            s->bind(QHostAddress(QStringLiteral("127.0.1.%1").arg(i + 1)));
            s->connectToHost(QHostAddress::LocalHost, quint16(web.Port()));
            s->waitForConnected(5000);
            s->write(Request("/", "Authorization: Basic " + QByteArray("clerk:guess").toBase64() + "\r\nConnection: close\r\n"));
            s->flush();
            guessers.push_back(std::move(s));
        }
    int logins = 0;
    for (int i = 0; i < 10; ++i)
        logins += Exchange(web.Port(), Request("/meter/1049/daily", good)).status == 200;
    EXPECT_EQ(logins, 10) << "the logged-in user is let in during the guessing";
    QMap<int, int> statuses;
    for (auto& s : guessers) {
        const RawAnswer a = ReadAnswer(*s, 60000);
        ++statuses[a.status];
        if (a.status == 503 || a.status == 429) {
            EXPECT_FALSE(a.Header("Retry-After").isEmpty());
        }
    }
    EXPECT_EQ(statuses.value(200), 0);
    EXPECT_GE(statuses.value(401), 1);
    EXPECT_LT(statuses.value(401), 12) << "a few checks at a time, an address once at a time";
    EXPECT_GE(statuses.value(503) + statuses.value(429), 12) << "the rest are turned away without hashing";
}

// Clients that ask for exports and never read hold a piece each, not the
// export; beyond the bound an export is turned away; a reading client gets it whole.
TEST(WebGate, ExportsAreStreamedAsTheClientReads)
{
    WebFolder folder;
    folder.home.AppendSeries(QStringLiteral("1049"), "H.dbf", 40000, Moment(1, 1, 2011, 0), 3600);
    WebProgram web({"--home", folder.Path(), "--listen", "127.0.0.1:0"});
    ASSERT_TRUE(web.Serving()) << web.Errors().toStdString();
    const HttpAnswer whole = Get(web.Base() + "meter/1049/hourly/export.json");
    ASSERT_EQ(whole.status, 200);
    EXPECT_EQ(QJsonDocument::fromJson(whole.body).array().size(), 40300);
    const long before = ResidentKiB(web.Pid());

    std::vector<std::unique_ptr<QTcpSocket>> idle;
    for (int i = 0; i < 20; ++i) {
        auto s = std::make_unique<QTcpSocket>();
        s->setReadBufferSize(4096);  // and never read: the server's writes back up
        s->bind(QHostAddress(QStringLiteral("127.0.2.%1").arg(i + 1)));
        s->connectToHost(QHostAddress::LocalHost, quint16(web.Port()));
        s->waitForConnected(5000);
        s->write(Request("/meter/1049/hourly/export.json"));
        s->flush();
        idle.push_back(std::move(s));
    }
    QThread::msleep(3000);
    const long during = ResidentKiB(web.Pid());
    EXPECT_LT(during - before, 60 * 1024) << "20 unread exports of " << whole.body.size() / 1024 << " KiB each";
    const RawAnswer turnedAway = Exchange(web.Port(), Request("/meter/1049/hourly/export.csv", "Connection: close\r\n"));
    EXPECT_EQ(turnedAway.status, 503);
    EXPECT_FALSE(turnedAway.Header("Retry-After").isEmpty());
    idle.clear();
    QThread::msleep(500);
    EXPECT_EQ(Get(web.Base() + "meter/1049/hourly/export.csv?from=2011-01-01&to=2011-01-01T23:00").Text().count('\n'), 25)
        << "exports are taken again once the clients are gone";
}
