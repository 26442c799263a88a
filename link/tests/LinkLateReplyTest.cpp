// Replies that come after the time-out, when the request has gone out again:
// the late reply answers the same question and is taken, and every later
// answer to that request is dropped instead of being taken for the next
// request's reply. On a pty and on a network line with and without echo.
#include "SimLineFixture.h"

#include "LinkFrame.h"

#include <functional>
#include <vector>

namespace {

enum class Line { Pty, Tcp, TcpWithoutEcho };

class LateReply : public SimLineFixture, public ::testing::WithParamInterface<Line> {
protected:
    static constexpr uint32_t kClock = 602535138u;
    static constexpr int kLateMs = kTimeOutMs * 13 / 10;

    void SetUp() override
    {
        SimLineFixture::SetUp();
        if (GetParam() != Line::Pty)
            network = k57sim::NetworkLine{ 0, GetParam() == Line::Tcp };
        k57sim::MeterConfig meter;
        meter.clock = kClock;  // a clock that stays put: the memory does not change
        meter.hourly.count = 300;
        meter.hourly.t1.values = { 68.5, 70.0, 71.25 };
        meter.hourly.flow.values = { 0.52, 0.48, 0.61, 0.55 };
        StartLine(k57sim::Scenario().AddMeter(meter));
        memory = line->MemoryImage(kMeter);
        link->SetRepetition(true);
        link->SetDelay(30);
        link->SetPassword(meter.password);
    }

    struct Ask {
        QByteArray request;
        QByteArray body;  // the meter's answer
    };
    static QByteArray Request(uint8_t command, std::initializer_list<uint8_t> data)
    {
        uint8_t frame[LinkFrame::kReplyOffset];
        return QByteArray(reinterpret_cast<const char*>(frame),
                          LinkFrame::BuildRequest(frame, kMeter, 240, command, data));
    }
    Ask Password() const
    {
        const uint32_t p = link->GetPassword();
        return { Request(0x80, { uint8_t(p), uint8_t(p >> 8), uint8_t(p >> 16), uint8_t(p >> 24) }),
                 QByteArray(1, char(0xFF)) };
    }
    Ask Memory(int address) const
    {
        return { Request(0x03, { uint8_t(address), uint8_t(address >> 8), 9 }), memory.mid(address, 10) };
    }

    // Sends the requests one after the other from the reply handler, as the
    // plug-in does; returns the bodies delivered.
    std::vector<QByteArray> Run(const std::vector<Ask>& asks)
    {
        std::vector<QByteArray> bodies;
        size_t next = 0;
        std::function<void()> send = [&] {
            const QByteArray& request = asks[next++].request;
            std::copy(request.begin(), request.end(), link->FrameBuffer);
            link->ExternalTransfer(int(request.size()));
        };
        struct Receiver {
            std::function<void(uint8_t*, int)> take;
            void Reply(uint8_t* buf, int size) { take(buf, size); }
        } receiver{ [&](uint8_t* buf, int size) {
            bodies.emplace_back(reinterpret_cast<const char*>(buf + 3), size - 5);
            if (next < asks.size())
                send();
        } };
        link->OnReceiver = { &receiver, &Receiver::Reply };
        send();
        WaitFor([&] { return bodies.size() >= asks.size(); }, int(asks.size()) * 8 * kTimeOutMs);
        Settle(3 * kLateMs);  // a late answer still to come would be delivered by now
        link->OnReceiver = {};
        return bodies;
    }

    static std::vector<QByteArray> Bodies(const std::vector<Ask>& asks)
    {
        std::vector<QByteArray> bodies;
        for (const Ask& ask : asks)
            bodies.push_back(ask.body);
        return bodies;
    }

    QByteArray memory;
};

TEST_P(LateReply, AtSeveralPointsLeavesEveryReplyWithItsRequest)
{
    const QByteArray clock = QByteArray::fromHex("e2f4e923");  // 602535138, least significant first
    std::vector<Ask> asks = { Password(), Memory(3104), Memory(3114), { Request(0x0C, { 5 }), clock }, Memory(3124) };
    for (int address = 3134; address < 3234; address += 10)
        asks.push_back(Memory(address));
    // Late: the password, two memory reads of the same length as their
    // neighbours, and the clock between two memory reads.
    line->SetLateReplies(kMeter, { kLateMs, { QByteArray::fromHex("80"), QByteArray::fromHex("03 2a 0c"),
                                              QByteArray::fromHex("0c 05"), QByteArray::fromHex("03 7a 0c") } });
    EXPECT_EQ(Run(asks), Bodies(asks));
    EXPECT_GE(events.repetitions.size(), 4u);
    EXPECT_TRUE(events.errors.empty());
}

TEST_P(LateReply, EveryReplyLateGivesEachRequestItsOwnReply)
{
    std::vector<Ask> asks = { Password() };
    for (int address = 3104; address < 3164; address += 10)
        asks.push_back(Memory(address));
    line->SetReplyDelay(kLateMs);
    EXPECT_EQ(Run(asks), Bodies(asks));
    EXPECT_GE(events.repetitions.size(), asks.size());
}

std::string LineName(const ::testing::TestParamInfo<Line>& info)
{
    static const char* const names[] = { "Pty", "Tcp", "TcpWithoutEcho" };
    return names[int(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Lines, LateReply, ::testing::Values(Line::Pty, Line::Tcp, Line::TcpWithoutEcho), LineName);

} // namespace
