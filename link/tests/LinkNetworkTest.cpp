// The link on a network line (k57sim's TCP end on the loopback): a mapping in
// section Ports, a connection the line drops in the middle of an exchange, a
// closed port and a host that does not resolve, and the echo option.
#include "SimLineFixture.h"
#include "TcpChannel.h"

#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>

using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

namespace {

const QByteArray kState = QByteArray::fromHex("07F000014236");

class LinkNetwork : public SimLineFixture {
protected:
    // A settings file with section Ports holding these lines.
    QString Settings(const QByteArray& ports)
    {
        const QString settings = dir.filePath("VgNetk57.ini");
        QFile file(settings);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("[Ports]\r\n" + ports);
        return settings;
    }
    // A loopback port nobody listens on.
    static quint16 ClosedPort()
    {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost);
        return server.serverPort();  // free again once the server is gone
    }

    QTemporaryDir dir;
};

TEST_F(LinkNetwork, MappedPortNameReachesTheLineWithoutEcho)
{
    network = k57sim::NetworkLine{0, false};
    StartLine();
    link->Close();
    ASSERT_TRUE(WaitFor([&] { return !link->GetOpened(); }));
    ASSERT_THAT(path.toStdString(), HasSubstr("?echo=0"));

    link->SetSettingsFile(Settings("COM5=" + path.toUtf8() + "\r\n"));
    ASSERT_TRUE(link->Open("COM5")) << link->GetLastError().toStdString();
    link->Condition();
    ASSERT_TRUE(WaitFor([&] { return !events.conditions.empty(); }));
    EXPECT_THAT(events.conditions, ElementsAre("OK"));
    // Nothing but the reply came back: the line has no echo to strip.
    for (const k57sim::Exchange& exchange : line->Log()) {
        if (exchange.direction == k57sim::Exchange::ToComputer) {
            EXPECT_NE(exchange.bytes, kState);
        }
    }
}

TEST_F(LinkNetwork, EchoExpectedOnALineWithoutOneNeverDelivers)
{
    // The mapping must say echo=0: a link looking for its echo takes the
    // meter's reply for stray bytes and times out.
    network = k57sim::NetworkLine{0, false};
    StartLine();
    link->Close();
    ASSERT_TRUE(WaitFor([&] { return !link->GetOpened(); }));
    ASSERT_TRUE(link->Open(path.chopped(int(strlen("?echo=0")))));
    link->Condition();
    ASSERT_TRUE(WaitFor([&] { return !events.errors.empty(); }));
    EXPECT_TRUE(events.conditions.empty());
    EXPECT_EQ(TimesSent(kState), 1);
}

TEST_F(LinkNetwork, StrayBytesAheadOfTheReplyAreSkippedWithoutEcho)
{
    network = k57sim::NetworkLine{0, false};
    StartLine();
    line->SetStrayBytes({ k57sim::StrayBytes::Place::BeforeReply, 3, QByteArray::fromHex("F007FF"), 0, 2 });
    link->OnReceiver = { &events, &LinkEvents::Receiver };
    link->Condition();
    ASSERT_TRUE(WaitFor([&] { return !events.replies.empty(); }));
    EXPECT_EQ(events.replies[0].mid(2, 3), QByteArray("\x01OK", 3));
    EXPECT_TRUE(events.errors.empty());
}

TEST_F(LinkNetwork, DroppedConnectionIsAnErrorAndTheNextOpenConnectsAgain)
{
    network = k57sim::NetworkLine{0, true};
    StartLine();
    link->Condition();
    ASSERT_TRUE(WaitFor([&] { return !events.conditions.empty(); }));

    line->SetSilent(kMeter, true);
    link->SetRepetition(true);
    link->Condition();
    ASSERT_TRUE(WaitFor([&] { return TimesSent(kState) == 2; }));
    line->DropConnection();
    ASSERT_TRUE(WaitFor([&] { return !events.errors.empty(); }));
    Settle(2 * kTimeOutMs);
    EXPECT_THAT(events.errors, ElementsAre(0));
    EXPECT_TRUE(events.repetitions.empty());
    EXPECT_FALSE(link->GetOpened());
    EXPECT_TRUE(link->GetAccess());
    EXPECT_THAT(link->GetLastError().toStdString(), HasSubstr(path.toStdString()));
    EXPECT_THAT(link->GetLastError().toStdString(), HasSubstr("соединение закрыто другой стороной"));

    line->SetSilent(kMeter, false);
    ASSERT_TRUE(link->Open(QString())) << link->GetLastError().toStdString();
    link->Condition();
    ASSERT_TRUE(WaitFor([&] { return events.conditions.size() == 2; }));
    EXPECT_TRUE(link->GetOpened());
}

TEST_F(LinkNetwork, ClosedPortAndUnknownHostEndInAnErrorNamingTheEndpoint)
{
    // A connection never made says so, in Russian: it was not "lost".
    struct Case { const char* what; QString endpoint; const char* said; };
    const Case cases[] = {
        { "closed port", QStringLiteral("tcp://127.0.0.1:%1").arg(ClosedPort()), "соединение не установлено: в соединении отказано" },
        { "unknown host", QStringLiteral("tcp://no-such-converter.invalid:4001"), "соединение не установлено" },
    };
    // However slow the name service, the connect time-out bounds the wait.
    link->SetSettingsFile(Settings("ConnectTimeOut=1000\r\n"));
    link->SetWorkType(tcK57);
    link->SetNetSlaveAddress(kMeter);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        events = {};
        events.AttachTo(*link);
        ASSERT_TRUE(link->Open(c.endpoint));  // connecting goes on in the background
        link->Condition();
        ASSERT_TRUE(WaitFor([&] { return !events.errors.empty(); }, 3000));
        Settle(50);
        EXPECT_THAT(events.errors, ElementsAre(0));
        EXPECT_FALSE(link->GetOpened());
        EXPECT_THAT(link->GetLastError().toStdString(), HasSubstr(c.endpoint.toStdString()));
        EXPECT_THAT(link->GetLastError().toStdString(), HasSubstr(c.said));
        EXPECT_THAT(link->GetLastError().toStdString(), Not(HasSubstr("lost")));
    }
    // The next Open tries again: the line is there now.
    network = k57sim::NetworkLine{0, true};
    StartLine();
    link->Condition();
    ASSERT_TRUE(WaitFor([&] { return !events.conditions.empty(); }));
}

TEST_F(LinkNetwork, NoConnectionWithinTheTimeOutIsAnError)
{
    // A listener whose accept queue is full drops further handshakes, so a
    // connection to it stays pending, as to a converter that is switched off.
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 0), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const int first = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ::connect(first, reinterpret_cast<sockaddr*>(&address), sizeof address);  // fills the queue

    link->SetSettingsFile(Settings("ConnectTimeOut=300\r\n"));
    const QString endpoint = QStringLiteral("tcp://127.0.0.1:%1").arg(ntohs(address.sin_port));
    ASSERT_TRUE(link->Open(endpoint));
    ASSERT_TRUE(WaitFor([&] { return !events.errors.empty(); }, 3000));
    EXPECT_THAT(events.errors, ElementsAre(0));
    EXPECT_THAT(link->GetLastError().toStdString(), HasSubstr(endpoint.toStdString()));
    EXPECT_THAT(link->GetLastError().toStdString(), HasSubstr("соединение не установлено за 300 мс"));
    EXPECT_FALSE(link->GetOpened());
    close(first);
    close(listener);
}

TEST_F(LinkNetwork, BadEndpointFailsTheOpen)
{
    link->SetSettingsFile(Settings("COM6=tcp://converter:4001?parity=none\r\n"));
    EXPECT_FALSE(link->Open("COM6"));
    EXPECT_THAT(link->GetLastError().toStdString(), HasSubstr("parity=none"));
    EXPECT_FALSE(link->GetOpened());
    EXPECT_TRUE(events.errors.empty());
}

} // namespace

// Without an echo a corrupted reply is asked again only after the line's
// turnaround, and counts as a repetition; with the echo (the pty tests) it
// still goes out again at once without counting.
TEST_F(LinkNetwork, CorruptedRepliesWithoutEchoArePacedAndCounted)
{
    network = k57sim::NetworkLine{0, false};
    StartLine();
    link->SetRepetition(true);
    line->CorruptNextReplies(kMeter, 1000000);
    link->Condition();
    Settle(1000);
    const int sent = TimesSent(kState);
    EXPECT_GE(sent, 3);
    EXPECT_LE(sent, 1000 / TVgNetCommunication::kMinTurnaroundMs + 2) << "asked again without a pause";
    ASSERT_FALSE(events.repetitions.empty());
    EXPECT_EQ(events.repetitions.front(), 1);
    // Each request after the first is a repetition (the last may still be on its way).
    EXPECT_GE(int(events.repetitions.size()), sent - 1);
    EXPECT_LE(int(events.repetitions.size()), sent);
    EXPECT_TRUE(events.conditions.empty());

    line->CorruptNextReplies(kMeter, 0);
    ASSERT_TRUE(WaitFor([&] { return !events.conditions.empty(); }));
    EXPECT_THAT(events.conditions, ElementsAre("OK"));
}

// A converter that vanished without closing shows up within seconds.
TEST_F(LinkNetwork, NetworkLinesProbeTheConnectionWithKeepAlive)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    QString error;
    const auto endpoint = TcpEndpoint::Parse(QStringLiteral("tcp://127.0.0.1:%1").arg(server.serverPort()), error);
    ASSERT_TRUE(endpoint) << error.toStdString();
    TcpChannel channel(*endpoint, 3000, nullptr);
    ASSERT_TRUE(channel.Open(error));
    ASSERT_TRUE(WaitFor([&] { return channel.Socket().state() == QAbstractSocket::ConnectedState; }));
    const int fd = int(channel.Socket().socketDescriptor());
    const auto option = [fd](int level, int name) {
        int value = -1;
        socklen_t size = sizeof value;
        return ::getsockopt(fd, level, name, &value, &size) == 0 ? value : -1;
    };
    EXPECT_EQ(option(SOL_SOCKET, SO_KEEPALIVE), 1);
    EXPECT_GT(option(IPPROTO_TCP, TCP_KEEPIDLE), 0);
    EXPECT_LE(option(IPPROTO_TCP, TCP_KEEPIDLE) + option(IPPROTO_TCP, TCP_KEEPINTVL) * option(IPPROTO_TCP, TCP_KEEPCNT),
              30);
}
