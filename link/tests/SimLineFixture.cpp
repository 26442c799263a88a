/*
 * Sets up each link test. SetUp creates one process-wide QCoreApplication and a fresh
 * TVgNetCommunication, routes every event except OnReceiver into a LinkEvents recorder, and
 * applies the short timeout. StartLine then starts a k57sim line, using the network line when a
 * test has set one, and opens the link on it. WaitFor and Settle spin the event loop, and
 * TimesSent counts frames in the simulator's log. TearDown destroys the link before it stops the
 * line.
 */
#include "SimLineFixture.h"

#include "WaitUntil.h"

#include <QCoreApplication>

namespace {
// The application object is built on the first call and kept for the whole process, because Qt
// allows only one. argc and argv are static because QCoreApplication keeps references to them.
QCoreApplication& Application()
{
    static int argc = 1;
    static char name[] = "link_tests";
    static char* argv[] = { name, nullptr };
    static QCoreApplication app(argc, argv);
    return app;
}
} // namespace

void LinkEvents::AttachTo(TVgNetCommunication& link)
{
    link.OnError = { this, &LinkEvents::Error };
    link.OnRepetition = { this, &LinkEvents::Repetition };
    link.OnSetPassword = { this, &LinkEvents::SetPassword };
    link.OnCondition = { this, &LinkEvents::Condition };
    link.OnDeviceType = { this, &LinkEvents::DeviceType };
    link.OnSerialNumber = { this, &LinkEvents::SerialNumber };
    link.OnExternalModemCommand = { this, &LinkEvents::ModemCommand };
    link.OnExternalModemConnect = { this, &LinkEvents::Connect };
    link.OnExternalModemDisconnect = { this, &LinkEvents::Disconnect };
}

void SimLineFixture::SetUp()
{
    Application();
    link = std::make_unique<TVgNetCommunication>();
    events.AttachTo(*link);
    link->SetTimeOut(kTimeOutMs);
}

void SimLineFixture::TearDown()
{
    // The link goes first, while the line's pseudo-terminal still exists, and only then is the
    // simulator stopped.
    link.reset();
    if (line)
        line->Stop();
}

void SimLineFixture::StartLine(k57sim::Scenario scenario)
{
    if (network)
        scenario.tcp = network;
    line = std::make_unique<k57sim::SimLine>(std::move(scenario));
    path = line->Start();
    link->SetWorkType(tcK57);
    link->SetNetSlaveAddress(kMeter);
    ASSERT_TRUE(link->Open(path)) << link->GetLastError().toStdString();
}

bool SimLineFixture::WaitFor(const std::function<bool()>& done, int limitMs)
{
    return WaitUntil(done, limitMs);
}

void SimLineFixture::Settle(int ms)
{
    // A condition that never holds makes WaitFor run the event loop for the full ms.
    WaitFor([] { return false; }, ms);
}

int SimLineFixture::TimesSent(const QByteArray& frame) const
{
    int times = 0;
    for (const k57sim::Exchange& exchange : line->Log())
        times += exchange.direction == k57sim::Exchange::FromComputer && exchange.bytes == frame;
    return times;
}

QByteArray SimLineFixture::Request() const
{
    // The length is 4 bytes before the body, plus the body length read from FrameBuffer[2], plus 2
    // bytes after it; for example, a length byte of 1 gives 7 bytes.
    return QByteArray(reinterpret_cast<const char*>(link->FrameBuffer), 4 + link->FrameBuffer[2] + 2);
}
