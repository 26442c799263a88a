// The link on a noisy line: stray bytes ahead of the echo, ahead of, inside and
// after replies, and a long run with random stray, lost and flipped bytes. The
// link must come back in step, and every reply it delivers must be the meter's
// answer to the request it was delivered for.
#include "SimLineFixture.h"

#include "LinkFrame.h"

#include <gmock/gmock.h>

#include <iostream>
#include <random>

using testing::ElementsAre;

namespace {

using Place = k57sim::StrayBytes::Place;

// Memory reads: each address has its own reply, so a neighbour's reply shows.
class NoiseLine : public SimLineFixture {
protected:
    void StartQuietMeter()
    {
        k57sim::MeterConfig meter;
        meter.clock = 602535138u;  // a clock that stays put: the memory does not change
        meter.passwordRequired = false;
        meter.hourly.count = 300;
        meter.hourly.t1.values = { 68.5, 70.0, 71.25 };
        meter.daily.count = 20;
        meter.current.t1 = 70.0;
        meter.current.t2 = 45.0;
        StartLine(k57sim::Scenario().AddMeter(meter));
        memory = line->MemoryImage(kMeter);
        link->SetRepetition(true);
        link->SetDelay(30);
        link->OnReceiver = { &events, &LinkEvents::Receiver };
    }
    QByteArray ReadRequest(int address, int count) const
    {
        uint8_t frame[16];
        const int length = LinkFrame::BuildRequest(frame, kMeter, 240, 0x03,
                                                   { uint8_t(address), uint8_t(address >> 8), uint8_t(count - 1) });
        return QByteArray(reinterpret_cast<const char*>(frame), length);
    }
    void Send(const QByteArray& request)
    {
        std::copy(request.begin(), request.end(), link->FrameBuffer);
        link->ExternalTransfer(int(request.size()));
    }
    void Soak(uint32_t seed, double share, int exchanges);
    // The meter's reply body for a read, as it must arrive.
    QByteArray Expected(int address, int count) const { return memory.mid(address, count); }
    static QByteArray Body(const QByteArray& reply) { return reply.mid(3, reply.size() - 5); }

    QByteArray memory;
};

struct StrayCase {
    int count;
    uint8_t value;
    Place place;
    int offset;
};

std::string CaseName(const StrayCase& c)
{
    static const char* places[] = { "BeforeEcho", "BeforeReply", "InsideReply", "AfterReply" };
    std::string name = std::string(places[int(c.place)]) + (c.offset ? std::to_string(c.offset) : "");
    char value[8];
    std::snprintf(value, sizeof value, "%02X", c.value);
    return name + "_" + std::to_string(c.count) + "x" + value;
}

void PrintTo(const StrayCase& c, std::ostream* os)
{
    *os << CaseName(c);
}

std::vector<StrayCase> StrayCases()
{
    std::vector<StrayCase> cases;
    for (int count : { 1, 2, 3 })
        for (uint8_t value : { 0x00, 0xFF, 0xF0 })  // 0xF0: the master's own address
            for (auto [place, offset] : { std::pair{ Place::BeforeEcho, 0 }, { Place::BeforeReply, 0 },
                                          { Place::InsideReply, 2 }, { Place::InsideReply, 6 },
                                          { Place::AfterReply, 0 } })
                cases.push_back({ count, value, place, offset });
    return cases;
}

class StrayBytesOnce : public NoiseLine, public ::testing::WithParamInterface<StrayCase> {
protected:
    // Text requests of 7 bytes with 10-byte replies (temperatures "70.00" and
    // "45.00"): one stray byte ahead of such a reply turns the meter's address
    // into a length longer than the reply, and more bytes remain at the
    // time-out than were sent.
    QByteArray TextRequest(uint8_t parameter) const
    {
        uint8_t frame[16];
        return QByteArray(reinterpret_cast<const char*>(frame),
                          LinkFrame::BuildRequest(frame, kMeter, 240, 0x0E, { parameter }));
    }
};

TEST_P(StrayBytesOnce, DisturbedRequestAndTheNextOneGetTheirOwnReplies)
{
    StartQuietMeter();
    const StrayCase c = GetParam();
    line->SetStrayBytes({ c.place, c.count, QByteArray(1, char(c.value)), c.offset, 1 });

    Send(TextRequest(42));  // temperature 1
    ASSERT_TRUE(WaitFor([&] { return !events.replies.empty(); }, 6 * kTimeOutMs)) << "the disturbed request hangs";
    EXPECT_EQ(line->Disturbances(), 1);

    const QByteArray next = TextRequest(43);  // temperature 2
    Send(next);
    ASSERT_TRUE(WaitFor([&] { return events.replies.size() >= 2; }, 6 * kTimeOutMs)) << "the next request hangs";
    Settle(30);
    ASSERT_EQ(events.replies.size(), 2u);
    EXPECT_EQ(Body(events.replies[0]), "70.00");
    EXPECT_EQ(Body(events.replies[1]), "45.00");
    EXPECT_EQ(TimesSent(next), 1) << "the clean reply after the noise is taken at once";
    EXPECT_TRUE(events.errors.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, StrayBytesOnce, ::testing::ValuesIn(StrayCases()),
                         [](const auto& info) { return CaseName(info.param); });

uint32_t NoiseSeed()
{
    if (const QByteArray given = qgetenv("VG_NOISE_SEED"); !given.isEmpty())
        return given.toUInt();
    return std::random_device{}();
}

// Random memory reads, each sent from the reply handler of the one before, as
// the plug-in's step machines do, on a line where `share` of the replies are
// disturbed: every reply delivered must be the meter's bytes for its own read.
void NoiseLine::Soak(uint32_t seed, double share, int exchanges)
{
    std::cout << "noise seed " << seed << " (VG_NOISE_SEED repeats it)" << std::endl;
    RecordProperty("noise_seed", std::to_string(seed));

    StartQuietMeter();
    link->SetTimeOut(100);
    line->SetNoise({ share, seed });
    std::mt19937 random(seed);

    int address = 0, count = 0, delivered = 0, wrong = 0;
    std::function<void()> next = [&] {
        count = std::uniform_int_distribution<int>(1, 32)(random);
        address = std::uniform_int_distribution<int>(0, 16384 - count)(random);
        Send(ReadRequest(address, count));
    };
    events.replies.clear();
    struct Checker {
        std::function<void(uint8_t*, int)> check;
        void Receiver(uint8_t* buf, int size) { check(buf, size); }
    } checker{ [&](uint8_t* buf, int size) {
        const QByteArray reply(reinterpret_cast<const char*>(buf), size);
        if (Body(reply) != Expected(address, count)) {
            ++wrong;
            ADD_FAILURE() << "exchange " << delivered << ": read of " << count << " at " << address << " got "
                          << reply.toHex(' ').toStdString();
        }
        if (++delivered < exchanges)
            next();
    } };
    link->OnReceiver = { &checker, &Checker::Receiver };

    next();
    int seen = 0;
    while (delivered < exchanges && wrong == 0) {
        ASSERT_TRUE(WaitFor([&] { return delivered > seen; }, 20 * 100))
            << "hung at exchange " << delivered << ": read of " << count << " at " << address;
        seen = delivered;
    }
    Settle(50);
    EXPECT_EQ(delivered, exchanges) << "no reply without a request";
    EXPECT_EQ(wrong, 0);
    EXPECT_TRUE(events.errors.empty());
    EXPECT_GT(line->Disturbances(), exchanges * share / 2);
    std::cout << delivered << " exchanges, " << line->Disturbances() << " disturbed replies, "
              << events.repetitions.size() << " repetitions" << std::endl;
}

TEST_F(NoiseLine, LongRandomRunOnANoisyLineDeliversOnlyTheMetersOwnReplies)
{
    Soak(NoiseSeed(), 0.2, 2000);
}

// Fixed seeds, so that a run repeats: with 2427413601 the run above once got
// a 17-byte frame of noise with a right checksum for a read of 19 bytes. The
// others put noise on half the replies.
struct SoakCase {
    uint32_t seed;
    double share;
    int exchanges;
};

class NoiseSoak : public NoiseLine, public ::testing::WithParamInterface<SoakCase> {};

TEST_P(NoiseSoak, DeliversNoWrongByte)
{
    Soak(GetParam().seed, GetParam().share, GetParam().exchanges);
}

INSTANTIATE_TEST_SUITE_P(Seeds, NoiseSoak,
                         ::testing::Values(SoakCase{ 2427413601u, 0.2, 2000 }, SoakCase{ 1u, 0.5, 1000 },
                                           SoakCase{ 3735928559u, 0.5, 1000 }),
                         [](const auto& info) {
                             return std::to_string(info.param.seed) + "_" + std::to_string(int(info.param.share * 100));
                         });

} // namespace
