// Request/reply exchanges of the link against k57sim on a pseudo-terminal:
// the link's own requests, echo stripping, silent re-send on a bad checksum,
// time-out with repetition or OnError, and the stop flag.
#include "SimLineFixture.h"

#include "LinkFrame.h"

#include <gmock/gmock.h>

using testing::ElementsAre;

namespace {

QByteArray Frame(uint8_t destination, uint8_t source, uint8_t command, std::initializer_list<uint8_t> data)
{
    uint8_t bytes[LinkFrame::kReplyOffset];
    const int length = LinkFrame::BuildRequest(bytes, destination, source, command, data);
    return QByteArray(reinterpret_cast<const char*>(bytes), length);
}

enum class Line { Pty, Tcp, TcpWithoutEcho };

std::string CaseName(const std::tuple<int, Line>& param)
{
    static const char* const names[] = { "Pty", "Tcp", "TcpWithoutEcho" };
    return names[int(std::get<1>(param))] + std::string("Delay") + std::to_string(std::get<0>(param));
}

// Paced sending (Delay 0, one byte per tick) and burst sending (the poller's
// 30), on a pty and on a network line with and without the echo.
class LinkExchange : public SimLineFixture, public ::testing::WithParamInterface<std::tuple<int, Line>> {
protected:
    void SetUp() override
    {
        SimLineFixture::SetUp();
        link->SetDelay(std::get<0>(GetParam()));
        if (std::get<1>(GetParam()) != Line::Pty)
            network = k57sim::NetworkLine{0, std::get<1>(GetParam()) == Line::Tcp};
    }
};

TEST_P(LinkExchange, OwnRequestsRaiseTheirTypedEvents)
{
    StartLine();
    link->Condition();
    ASSERT_TRUE(WaitFor([&] { return !events.conditions.empty(); }));
    EXPECT_EQ(TimesSent(QByteArray::fromHex("07F0000142 36")), 1);

    link->SetPassword(12345);  // the setter sends nothing
    link->SetPassword();
    ASSERT_TRUE(WaitFor([&] { return events.passwords.size() == 1; }));
    link->SetPassword(40617395);
    link->SetPassword();
    ASSERT_TRUE(WaitFor([&] { return events.passwords.size() == 2; }));

    // k57sim answers parameters only after a password (see the link README).
    link->DeviceType();
    ASSERT_TRUE(WaitFor([&] { return !events.deviceTypes.empty(); }));

    link->SerialNumber();
    ASSERT_TRUE(WaitFor([&] { return !events.serials.empty(); }));

    EXPECT_THAT(events.conditions, ElementsAre("OK"));
    EXPECT_THAT(events.deviceTypes, ElementsAre('1'));
    EXPECT_THAT(events.passwords, ElementsAre(false, true));
    EXPECT_THAT(events.serials, ElementsAre("1049"));
    EXPECT_EQ(TimesSent(Frame(7, 240, 0x80, { 0x39, 0x30, 0x00, 0x00 })), 1);
    EXPECT_EQ(TimesSent(Frame(7, 240, 0x0E, { 0x11 })), 1);
    EXPECT_TRUE(events.errors.empty());
    EXPECT_TRUE(events.repetitions.empty());
}

TEST_P(LinkExchange, OnReceiverGetsTheRawReplyAndSuppressesTypedEvents)
{
    StartLine();
    link->OnReceiver = { &events, &LinkEvents::Receiver };
    link->Condition();
    ASSERT_TRUE(WaitFor([&] { return !events.replies.empty(); }));
    Settle(50);
    ASSERT_EQ(events.replies.size(), 1u);
    const QByteArray reply = events.replies[0];
    ASSERT_EQ(reply.size(), 7);  // L = 1: "OK" and the checksum
    EXPECT_EQ(reply.mid(2, 3), QByteArray("\x01OK", 3));
    EXPECT_TRUE(LinkFrame::ReplyIntact(reinterpret_cast<const uint8_t*>(reply.constData())));
    EXPECT_EQ(events.TypedCount(), 0u);
}

TEST_P(LinkExchange, ExternalTransferSendsTheCallersFrameUnchanged)
{
    StartLine();
    link->OnReceiver = { &events, &LinkEvents::Receiver };
    link->SetPassword(40617395);
    link->SetPassword();  // the meter wants a password before a memory read
    ASSERT_TRUE(WaitFor([&] { return !events.replies.empty(); }));
    const QByteArray read = Frame(7, 240, 0x03, { 0x00, 0x01, 9 });
    std::copy(read.begin(), read.end(), link->FrameBuffer);
    link->ExternalTransfer(read.size());
    ASSERT_TRUE(WaitFor([&] { return events.replies.size() == 2; }));
    EXPECT_EQ(TimesSent(read), 1);
    const QByteArray reply = events.replies[1];
    ASSERT_EQ(reply.size(), 10 + 5);
    EXPECT_EQ(reply.mid(3, 10), line->MemoryImage(kMeter).mid(0x100, 10));
}

INSTANTIATE_TEST_SUITE_P(Line, LinkExchange,
                         ::testing::Combine(::testing::Values(0, 30),
                                            ::testing::Values(Line::Pty, Line::Tcp, Line::TcpWithoutEcho)),
                         [](const auto& info) { return CaseName(info.param); });

class LinkOnSimLine : public SimLineFixture {};

TEST_F(LinkOnSimLine, EchoIsNeverTakenForAReply)
{
    // A silent meter: only the echo comes back, and a request's echo is itself
    // a well-formed frame with a valid checksum.
    StartLine();
    line->SetSilent(kMeter, true);
    link->OnReceiver = { &events, &LinkEvents::Receiver };
    link->SetPassword();
    ASSERT_TRUE(WaitFor([&] { return !events.errors.empty(); }));
    EXPECT_TRUE(events.replies.empty());
    EXPECT_THAT(events.errors, ElementsAre(0));
}

TEST_F(LinkOnSimLine, ALateEchoOfAnEarlierSendingIsNoReplyEither)
{
    // A line slower than the time-out gives the first sending back after the
    // repetition's echo: the request's bytes once more, then the reply.
    StartLine();
    line->SetSilent(kMeter, true);
    link->SetTimeOut(20000);  // the test's own bytes go out in time on a busy machine
    link->Condition();
    const QByteArray request = QByteArray::fromHex("07F000014236");
    ASSERT_TRUE(WaitFor([&] { return TimesSent(request) == 1; }));
    line->SendGarbage(request + Frame(240, 7, 'O', { 'K' }));
    ASSERT_TRUE(WaitFor([&] { return !events.conditions.empty(); }));
    Settle(50);
    EXPECT_THAT(events.conditions, ElementsAre("OK"));
    EXPECT_EQ(TimesSent(request), 1);
}

TEST_F(LinkOnSimLine, ReplyFromAnotherAddressIsAccepted)
{
    StartLine();
    line->SetReplyAddress(kMeter, 99);
    link->OnReceiver = { &events, &LinkEvents::Receiver };
    link->Condition();
    ASSERT_TRUE(WaitFor([&] { return !events.replies.empty(); }));
    EXPECT_EQ(uint8_t(events.replies[0][1]), 99);
}

TEST_F(LinkOnSimLine, SerialNumberInR38IsTheBodyNumberInDecimal)
{
    // The simulated meter is a K57 and does not answer parameter 0; the R38's
    // reply is put on the line after the request's echo.
    StartLine();
    line->SetSilent(kMeter, true);
    link->SetWorkType(tcR38);
    link->SerialNumber();
    const QByteArray request = Frame(7, 240, 0x0C, { 0x00 });
    ASSERT_TRUE(WaitFor([&] { return TimesSent(request) == 1; }));
    line->SendGarbage(Frame(240, 7, 0x39, { 0x30, 0x00, 0x00 }).replace(2, 1, "\x03"));
    ASSERT_TRUE(WaitFor([&] { return !events.serials.empty() || !events.errors.empty(); }));
    EXPECT_THAT(events.serials, ElementsAre("12345"));
}

TEST_F(LinkOnSimLine, BadChecksumSendsTheSameRequestAgainAtOnceWithoutRepetition)
{
    StartLine();
    link->SetRepetition(true);
    line->CorruptNextReplies(kMeter, 2);
    link->Condition();
    ASSERT_TRUE(WaitFor([&] { return !events.conditions.empty(); }));
    EXPECT_THAT(events.conditions, ElementsAre("OK"));
    EXPECT_EQ(TimesSent(QByteArray::fromHex("07F00001 4236")), 3);
    EXPECT_TRUE(events.repetitions.empty());

    // The repetition counter was not touched: the first repetition is 1.
    line->SetSilent(kMeter, true);
    events.onRepetition = [&](int) { link->ToStop(true); };
    link->Condition();
    ASSERT_TRUE(WaitFor([&] { return !events.repetitions.empty(); }));
    EXPECT_THAT(events.repetitions, ElementsAre(1));
}

TEST_F(LinkOnSimLine, SilentMeterWithRepetitionCountsUpUntilStopped)
{
    StartLine();
    line->SetSilent(kMeter, true);
    link->SetRepetition(true);
    events.onRepetition = [&](int namber) {
        if (namber == 3)
            link->ToStop(true);  // the re-sent request ends at its start tick
    };
    link->Condition();
    ASSERT_TRUE(WaitFor([&] { return events.repetitions.size() == 3; }, 5 * kTimeOutMs));
    Settle(2 * kTimeOutMs);
    EXPECT_THAT(events.repetitions, ElementsAre(1, 2, 3));
    EXPECT_TRUE(events.errors.empty());
    EXPECT_EQ(TimesSent(QByteArray::fromHex("07F000014236")), 3);

    // Open starts the count again.
    ASSERT_TRUE(link->Open(QString()));
    events.repetitions.clear();
    events.onRepetition = [&](int) { link->SetRepetition(false); };
    link->Condition();
    ASSERT_TRUE(WaitFor([&] { return !events.errors.empty(); }, 5 * kTimeOutMs));
    EXPECT_THAT(events.repetitions, ElementsAre(1));  // cleared in the handler: the next time-out is an error
    EXPECT_THAT(events.errors, ElementsAre(0));
}

// A host that gives up on a silent meter counts the time-outs in a row: a
// reply delivered starts that count again, while the repetition count goes on.
TEST_F(LinkOnSimLine, SilentRepetitionsCountTheTimeOutsSinceTheLastReply)
{
    StartLine();
    link->SetRepetition(true);
    std::vector<int> silent;
    QObject::connect(link.get(), &TVgNetCommunication::silentRepetition, [&](int inRow) { silent.push_back(inRow); });
    line->SetSilentFor(kMeter, 3 * kTimeOutMs / 2);
    link->Condition();
    ASSERT_TRUE(WaitFor([&] { return !events.conditions.empty(); }, 8 * kTimeOutMs));
    const size_t first = silent.size();
    ASSERT_GE(first, 1u);
    Settle(2 * kTimeOutMs);  // the quiet time after an answered repetition: the next request waits it out
    line->SetSilentFor(kMeter, 3 * kTimeOutMs / 2);
    link->Condition();
    ASSERT_TRUE(WaitFor([&] { return events.conditions.size() == 2; }, 8 * kTimeOutMs));
    ASSERT_GT(silent.size(), first);
    EXPECT_EQ(silent[0], 1);
    EXPECT_EQ(silent[first], 1) << "the reply started the count again";
    for (size_t i = 1; i < silent.size(); ++i)
        if (i != first)
            EXPECT_EQ(silent[i], silent[i - 1] + 1) << i;
    EXPECT_EQ(events.repetitions.size(), silent.size());
    EXPECT_EQ(events.repetitions.back(), int(silent.size()));
}

TEST_F(LinkOnSimLine, AbandonEndsTheExchangeWithoutAnEventAndLeavesTheNextOneAlone)
{
    const QByteArray state = QByteArray::fromHex("07F000014236");
    StartLine();
    link->SetRepetition(true);
    line->SetReplyDelay(kTimeOutMs / 2);  // the reply comes after the abandon
    link->Condition();
    ASSERT_TRUE(WaitFor([&] { return TimesSent(state) == 1; }));
    link->Abandon();
    Settle(2 * kTimeOutMs);
    EXPECT_TRUE(events.conditions.empty()) << "the late reply is no one's";
    EXPECT_TRUE(events.repetitions.empty());
    EXPECT_TRUE(events.errors.empty());
    EXPECT_EQ(TimesSent(state), 1);

    // Abandoned before its start tick: nothing goes out, and nothing is left
    // behind to stop the next request.
    line->SetReplyDelay(0);
    link->Condition();
    link->Abandon();
    Settle(kTimeOutMs);
    EXPECT_EQ(TimesSent(state), 1);
    link->Condition();
    ASSERT_TRUE(WaitFor([&] { return !events.conditions.empty(); }));
    EXPECT_EQ(TimesSent(state), 2);
    EXPECT_THAT(events.conditions, ElementsAre("OK"));
}

TEST_F(LinkOnSimLine, SilentMeterWithoutRepetitionRaisesOnErrorOnce)
{
    StartLine();
    line->SetSilent(kMeter, true);
    link->Condition();
    ASSERT_TRUE(WaitFor([&] { return !events.errors.empty(); }));
    Settle(2 * kTimeOutMs);
    EXPECT_THAT(events.errors, ElementsAre(0));
    EXPECT_TRUE(events.repetitions.empty());
    EXPECT_EQ(TimesSent(QByteArray::fromHex("07F000014236")), 1);
}

TEST_F(LinkOnSimLine, StopBeforeTheStartTickCancelsAndIsConsumed)
{
    StartLine();
    for (int delay : { 0, 30 }) {
        SCOPED_TRACE(delay);
        line->ClearLog();
        events = {};
        events.AttachTo(*link);
        link->SetDelay(delay);
        link->ToStop(true);
        link->Condition();
        Settle(2 * kTimeOutMs);
        EXPECT_TRUE(events.errors.empty());
        EXPECT_TRUE(events.conditions.empty());
        EXPECT_TRUE(line->Log().empty());

        link->Condition();
        ASSERT_TRUE(WaitFor([&] { return !events.conditions.empty(); }));
        EXPECT_EQ(TimesSent(QByteArray::fromHex("07F000014236")), 1);
    }
}

} // namespace
