// The link's port against k57sim on a pseudo-terminal: Open/Close, port
// names, bad input on the line, a port that disappears, DTR/RTS/break, and
// the modem command mode with a simulated Hayes modem.
#include "SimLineFixture.h"

#include <QFile>
#include <cstring>
#include <QTemporaryDir>

#include <gmock/gmock.h>

using testing::ElementsAre;
using testing::HasSubstr;

namespace {

// This is the request frame that a Condition call on meter kMeter puts on the line. Tests count
// its appearances to tell first sends from re-sends.
const QByteArray kState = QByteArray::fromHex("07F000014236");

class LinkPort : public SimLineFixture {
protected:
    // Returns true once the simulator has logged this frame from the computer at least once,
    // waiting through the event loop up to WaitFor's default limit.
    bool SeenOnLine(const QByteArray& frame)
    {
        return WaitFor([&] { return TimesSent(frame) > 0; });
    }
};

// While the port is open, Open with the same path or with an empty name succeeds, and a different
// name fails. The port still answers a Condition request afterwards.
TEST_F(LinkPort, OpenWhileOpenComparesTheName)
{
    StartLine();
    EXPECT_TRUE(link->Open(path));
    EXPECT_TRUE(link->Open(QString()));
    EXPECT_FALSE(link->Open("COM2"));
    EXPECT_TRUE(link->GetOpened());
    link->Condition();
    ASSERT_TRUE(WaitFor([&] { return !events.conditions.empty(); }));
}

// Close only marks the port. GetOpened stays true and GetAccess stays false until the link's close
// tick runs; then the port is shut and access returns.
TEST_F(LinkPort, CloseTakesEffectAtTheCloseTick)
{
    StartLine();
    link->Close();
    EXPECT_TRUE(link->GetOpened());
    EXPECT_FALSE(link->GetAccess());
    ASSERT_TRUE(WaitFor([&] { return !link->GetOpened(); }));
    EXPECT_TRUE(link->GetAccess());

    // An empty name reopens the port under its current name.
    ASSERT_TRUE(link->Open(QString()));
    link->Condition();
    ASSERT_TRUE(WaitFor([&] { return !events.conditions.empty(); }));

    // Open during a pending close: the close is carried out first, the caller
    // gets an open port that stays open.
    link->Close();
    ASSERT_TRUE(link->Open(QString()));
    // The 20 ms settle shows that no late close tick shuts the reopened port.
    Settle(20);
    EXPECT_TRUE(link->GetOpened());
    EXPECT_TRUE(link->GetAccess());
}

TEST_F(LinkPort, PortNamesResolveThroughTheSettingsFile)
{
    StartLine();
    link->Close();
    ASSERT_TRUE(WaitFor([&] { return !link->GetOpened(); }));

    // A path that does not exist fails to open, and the error text names that path.
    EXPECT_FALSE(link->Open("/dev/no-such-k57-port"));
    EXPECT_THAT(link->GetLastError().toStdString(), HasSubstr("/dev/no-such-k57-port"));
    EXPECT_FALSE(link->GetOpened());

    QTemporaryDir dir;
    const QString settings = dir.filePath("VgNetk57.ini");
    QFile file(settings);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(("[Ports]\r\nCOM3=" + path + "\r\n").toUtf8());
    file.close();
    // Without this file, COM3 would resolve to /dev/ttyS2; the mapping sends it to the simulator's
    // pseudo-terminal instead.
    link->SetSettingsFile(settings);
    ASSERT_TRUE(link->Open("COM3")) << link->GetLastError().toStdString();
    // A second Open with the name already in use succeeds without a change.
    EXPECT_TRUE(link->Open("COM3"));
    link->Condition();
    ASSERT_TRUE(WaitFor([&] { return !events.conditions.empty(); }));
}

// Lengths 0 and 256 each raise OnError with 0 and send nothing, and the last error text includes
// the 256.
TEST_F(LinkPort, RequestsOutsideTheRequestAreaOrWithoutWorkTypeSendNothing)
{
    StartLine();
    link->ExternalTransfer(0);
    link->ExternalTransfer(256);
    EXPECT_THAT(events.errors, ElementsAre(0, 0));
    EXPECT_THAT(link->GetLastError().toStdString(), HasSubstr("256"));

    TVgNetCommunication fresh;  // WorkType never written: no transmit routine
    LinkEvents freshEvents;
    freshEvents.AttachTo(fresh);
    // The fixture's link already holds the path from StartLine; closing it frees the
    // pseudo-terminal for the fresh link.
    ASSERT_TRUE(link->Open(path));
    link->Close();
    ASSERT_TRUE(WaitFor([&] { return !link->GetOpened(); }));
    ASSERT_TRUE(fresh.Open(path));
    // The request bytes are copied straight into FrameBuffer. With no work type set,
    // ExternalTransfer must still send nothing and raise no error.
    std::copy(kState.begin(), kState.end(), fresh.FrameBuffer);
    fresh.ExternalTransfer(kState.size());
    Settle(100);
    EXPECT_EQ(TimesSent(kState), 0);
    EXPECT_TRUE(freshEvents.errors.empty());
}

TEST_F(LinkPort, GarbageBeforeARequestNeverHangsTheLink)
{
    StartLine();
    // Stray bytes reach the link before any request, so the first reply it reads may be out of
    // step with the frames.
    line->SendGarbage(QByteArray("\x55\xAA\x03\x10\x42", 5));
    Settle(30);
    // Every attempt ends with exactly one event; the link finds the frame
    // boundaries again within a few attempts.
    for (int attempt = 0; attempt < 5 && events.conditions.empty(); ++attempt) {
        const size_t before = events.conditions.size() + events.errors.size();
        link->Condition();
        ASSERT_TRUE(WaitFor([&] { return events.conditions.size() + events.errors.size() > before; }));
        Settle(20);
        // Each attempt must add exactly one event; a second event would mean the stray bytes
        // produced an extra reply.
        ASSERT_EQ(events.conditions.size() + events.errors.size(), before + 1);
    }
    EXPECT_THAT(events.conditions, ElementsAre("OK"));
}

TEST_F(LinkPort, LengthBytePromisingMoreThanArrivesTimesOut)
{
    StartLine();
    // The meter stays silent, so the only bytes the link reads are the forged reply.
    line->SetSilent(kMeter, true);
    link->Condition();
    ASSERT_TRUE(SeenOnLine(kState));
    line->SendGarbage(QByteArray::fromHex("F007C8 4F4B0000"));  // L = 200, four body bytes
    // The length promises more than arrives, so the link waits out its timeout and reports a
    // single error, never a condition.
    ASSERT_TRUE(WaitFor([&] { return !events.errors.empty(); }));
    EXPECT_THAT(events.errors, ElementsAre(0));
    EXPECT_TRUE(events.conditions.empty());

    // Once the meter answers again, a fresh request ends in OK, which shows that the partial frame
    // was discarded.
    line->SetSilent(kMeter, false);
    link->Condition();
    ASSERT_TRUE(WaitFor([&] { return !events.conditions.empty() || events.errors.size() > 1; }));
    EXPECT_THAT(events.conditions, ElementsAre("OK"));
}

TEST_F(LinkPort, MoreBytesThanTheReplyAreaAreDropped)
{
    StartLine();
    line->SetSilent(kMeter, true);
    link->Condition();
    ASSERT_TRUE(SeenOnLine(kState));
    // Seven hundred bytes are more than the reply area holds; the surplus is dropped.
    line->SendGarbage(QByteArray(700, '\x10'));
    ASSERT_TRUE(WaitFor([&] { return !events.errors.empty(); }));
    Settle(50);
    EXPECT_THAT(events.errors, ElementsAre(0));
    EXPECT_GE(TimesSent(kState), 2);  // the bad "reply" was re-sent for silently
    // FrameBuffer still begins with the request, not with the flood bytes.
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(link->FrameBuffer), 6), kState);

    line->SetSilent(kMeter, false);
    link->Condition();
    ASSERT_TRUE(WaitFor([&] { return !events.conditions.empty() || events.errors.size() > 1; }));
    EXPECT_THAT(events.conditions, ElementsAre("OK"));
}

TEST_F(LinkPort, BytesAfterADeliveredReplyResendTheLastRequest)
{
    StartLine();
    link->Condition();
    ASSERT_TRUE(WaitFor([&] { return !events.conditions.empty(); }));
    // The "OK" reply has L = 1: four late bytes complete a reply of that length.
    line->SendGarbage(QByteArray("\x01\x02\x03\x04", 4));
    // The late bytes make the link send the last request again. The meter's answer to that second
    // send gives the second OK, with no error raised.
    ASSERT_TRUE(WaitFor([&] { return events.conditions.size() == 2; }));
    EXPECT_EQ(TimesSent(kState), 2);
    EXPECT_TRUE(events.errors.empty());
}

TEST_F(LinkPort, PortThatDisappearsReportsAnErrorAndOpensAgain)
{
    StartLine();
    line->SetSilent(kMeter, true);
    // Repetition is on, yet the test expects no OnRepetition event: a vanished port ends the
    // request with one error instead of retries.
    link->SetRepetition(true);
    link->Condition();
    ASSERT_TRUE(SeenOnLine(kState));
    // Stopping the simulator removes the pseudo-terminal from under the open port.
    line->Stop();
    ASSERT_TRUE(WaitFor([&] { return !events.errors.empty(); }));
    // Waiting two timeouts shows that nothing follows the first error.
    Settle(2 * kTimeOutMs);
    EXPECT_THAT(events.errors, ElementsAre(0));
    EXPECT_TRUE(events.repetitions.empty());
    // The port ends closed with access back, so Open can be called again, and the last error names
    // the lost path.
    EXPECT_FALSE(link->GetOpened());
    EXPECT_TRUE(link->GetAccess());
    EXPECT_THAT(link->GetLastError().toStdString(), HasSubstr(path.toStdString()));

    // A new simulator gives a new pseudo-terminal path. Opening it works because the link has
    // already released the old port.
    line = std::make_unique<k57sim::SimLine>(k57sim::Scenario::Default());
    path = line->Start();
    ASSERT_TRUE(link->Open(path)) << link->GetLastError().toStdString();
    link->Condition();
    ASSERT_TRUE(WaitFor([&] { return !events.conditions.empty(); }));
    EXPECT_THAT(events.conditions, ElementsAre("OK"));
}

// On a pseudo-terminal, the control-line and break calls are accepted without errors and without
// closing the port, and End_Update after Begin_Update reports success.
TEST_F(LinkPort, ModemLinesAndBreakAreQuietOnAPty)
{
    StartLine();
    link->Begin_Update();
    EXPECT_TRUE(link->End_Update());
    link->ToggleDTR(brSet);
    link->ToggleRTS(brSet);
    link->ToggleBreak(brSet);
    link->ToggleBreak(brClear);
    link->ToggleRTS(brClear);
    link->ToggleDTR(brClear);
    EXPECT_TRUE(link->GetOpened());
    link->Condition();
    ASSERT_TRUE(WaitFor([&] { return !events.conditions.empty(); }));
    EXPECT_TRUE(events.errors.empty());

    link->Close();
    ASSERT_TRUE(WaitFor([&] { return !link->GetOpened(); }));
    link->ToggleDTR(brSet);  // closed: nothing happens
    link->ToggleBreak(brSet);
    // On a closed port these calls only set the last error to a not-open message, and End_Update
    // returns false.
    EXPECT_THAT(link->GetLastError().toStdString(), HasSubstr("not open"));
    EXPECT_FALSE(link->End_Update());
}

class LinkModem : public SimLineFixture {
protected:
    // Each modem test starts a simulator whose Hayes modem answers one number after 50 ms, then
    // switches the link to modem command mode before anything is typed.
    void SetUp() override
    {
        SimLineFixture::SetUp();
        k57sim::Scenario scenario = k57sim::Scenario::Default();
        k57sim::ModemConfig modem;
        modem.numbers = { "5551234" };
        modem.connectDelayMs = 50;
        scenario.modem = modem;
        StartLine(scenario);
        link->SetWorkType(tcModemCommand);
    }
    // Hands the command text, without its terminating zero, straight to the link's modem receiver.
    void Type(const char* command) { link->ModemReceiver(command, int(std::strlen(command))); }
};

TEST_F(LinkModem, AnswerLinesArriveWithoutTheEmptyOnes)
{
    Type("AT\r");
    ASSERT_TRUE(WaitFor([&] { return events.modemLines.size() == 2; }));
    Settle(50);
    // The modem echoes the command, then answers "\r\nOK\r\n".
    EXPECT_THAT(events.modemLines, ElementsAre("AT", "OK"));
    // Each reported size is the line's length without its CR or LF.
    EXPECT_THAT(events.modemLineSizes, ElementsAre(2, 2));
    EXPECT_EQ(events.connects, 0);
}

TEST_F(LinkModem, ConnectAndDisconnectFromTheModemsResultLines)
{
    Type("ATD5551234\r");
    // The CONNECT result line raises one connect event, and it arrives after the echoed dial
    // command.
    ASSERT_TRUE(WaitFor([&] { return events.connects == 1; }));
    EXPECT_THAT(events.modemLines, ElementsAre("ATD5551234", "CONNECT 4800"));

    // Connected: the meter exchange goes through the modem.
    link->SetWorkType(tcK57);
    link->Condition();
    ASSERT_TRUE(WaitFor([&] { return !events.conditions.empty(); }));
    EXPECT_THAT(events.conditions, ElementsAre("OK"));

    // As the poller's disconnect hook does: the "NO CARRIER" text reached the
    // second stage as late bytes and started a re-send, which the stop flag
    // cancels at its start tick; the link returns to command mode.
    events.onDisconnect = [&] {
        link->ToStop(true);
        link->SetWorkType(tcModemCommand);
    };
    // Dropping the carrier makes the modem send NO CARRIER, which raises the disconnect event and
    // runs the hook above.
    line->DropCarrier();
    ASSERT_TRUE(WaitFor([&] { return events.disconnects == 1; }));
    EXPECT_EQ(events.connects, 1);
    Settle(20);

    events.modemLines.clear();
    Type("AT\r");
    ASSERT_TRUE(WaitFor([&] { return events.modemLines.size() == 2; }));
    EXPECT_THAT(events.modemLines, ElementsAre("AT", "OK"));
    // A count of one shows that the re-send started by the NO CARRIER bytes never reached the
    // line.
    EXPECT_EQ(TimesSent(kState), 1);
}

TEST_F(LinkModem, ClosedPortSendsNothing)
{
    link->Close();
    ASSERT_TRUE(WaitFor([&] { return !link->GetOpened(); }));
    Type("AT\r");
    Settle(100);
    EXPECT_TRUE(events.modemLines.empty());
    // The simulator's log stays empty, so the command never reached the line.
    EXPECT_TRUE(line->Log().empty());
}

} // namespace
