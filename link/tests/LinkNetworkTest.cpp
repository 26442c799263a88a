// The link on a network line (k57sim's TCP end on the loopback): a mapping in
// section Ports, a connection the line drops in the middle of an exchange, a
// closed port and a host that does not resolve, and the echo option.
#include "SimLineFixture.h"

#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>

using testing::ElementsAre;
using testing::HasSubstr;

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
    for (const k57sim::Exchange& exchange : line->Log())
        if (exchange.direction == k57sim::Exchange::ToComputer)
            EXPECT_NE(exchange.bytes, kState);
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

    line->SetSilent(kMeter, false);
    ASSERT_TRUE(link->Open(QString())) << link->GetLastError().toStdString();
    link->Condition();
    ASSERT_TRUE(WaitFor([&] { return events.conditions.size() == 2; }));
    EXPECT_TRUE(link->GetOpened());
}

TEST_F(LinkNetwork, ClosedPortAndUnknownHostEndInAnErrorNamingTheEndpoint)
{
    struct Case { const char* what; QString endpoint; };
    const Case cases[] = {
        { "closed port", QStringLiteral("tcp://127.0.0.1:%1").arg(ClosedPort()) },
        { "unknown host", QStringLiteral("tcp://no-such-converter.invalid:4001") },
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
    EXPECT_THAT(link->GetLastError().toStdString(), HasSubstr("no connection within 300 ms"));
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
