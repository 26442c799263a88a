// The meter's answers to each command, without a line in between.
#include "SimMeter.h"

#include <gtest/gtest.h>

using namespace k57sim;
using namespace std::chrono_literals;

namespace {

const uint32_t Clock2010 = 602535138;  // 02.12.2010 18:52:18

// A meter of the given version and type with a fixed clock and a running count of 93784 seconds,
// so answers can be checked against worked values.
MeterConfig Meter(const char* version, int type = 26)
{
    MeterConfig m;
    m.versionText = version;
    m.typeCode = type;
    m.clock = Clock2010;
    m.runningSeconds = 93784;
    return m;
}

QByteArray Password(uint32_t p) { return QByteArray(reinterpret_cast<const char*>(&p), 4); }

// Opens the meter with its password once. Every Ask uses the same moment, so the window opened in
// the constructor stays open for all of them.
struct Session {
    SimMeter meter;
    SimMeter::Clock::time_point now = SimMeter::Clock::now();

    explicit Session(const MeterConfig& c) : meter(c)
    {
        EXPECT_EQ(Ask(0x80, Password(c.password)), QByteArray(1, char(0xFF)));
    }
    std::optional<QByteArray> Ask(uint8_t command, const QByteArray& data = {})
    {
        return meter.Answer({7, 240, command, data}, now);
    }
    QByteArray Text(uint8_t parameter) { return Ask(0x0E, QByteArray(1, char(parameter))).value_or("<none>"); }
    QByteArray Number(uint8_t parameter) { return Ask(0x0C, QByteArray(1, char(parameter))).value_or("<none>"); }
};

uint64_t Le(const QByteArray& b, int from, int count)
{
    uint64_t v = 0;
    for (int i = count - 1; i >= 0; --i)
        v = v << 8 | uint8_t(b[from + i]);
    return v;
}

}  // namespace

TEST(SimMeter, IdentityParameters)
{
    const struct {
        const char* version;
        int type;
        const char* typeText;
    } cases[] = {{"1.1", 58, "3A"}, {"1.19", 26, "1A"}, {"1.2", 26, "26"}, {"V1.75", 152, "152"}};
    // Versions 1.1 and 1.19 give the type in hex (58 as 3A, 26 as 1A), while 1.2 and V1.75 give it
    // in decimal. The version text comes back as written, V included.
    for (const auto& c : cases) {
        Session s(Meter(c.version, c.type));
        EXPECT_EQ(s.Text(6), c.typeText) << c.version;
        EXPECT_EQ(s.Number(1), c.version);
        EXPECT_EQ(s.Number(2), "1");
        EXPECT_EQ(s.Text(17), "1049");
        EXPECT_EQ(s.Ask(0x01), "OK");
    }
}

TEST(SimMeter, ClockAndRunningTimeOfBothGenerations)
{
    Session old(Meter("1.70"));
    EXPECT_EQ(Le(old.Number(5), 0, 4), Clock2010);
    EXPECT_EQ(Le(old.Number(6), 0, 4), 93784u);  // the count itself
    Session fresh(Meter("1.75"));
    EXPECT_EQ(Le(fresh.Number(6), 0, 4), Clock2010 - 93784u);  // the moment the count began
    // Advancing 60 s moves the clock but not the 1.75 start moment, while the 1.70 count grows by
    // 60.
    fresh.meter.AdvanceClock(60);
    EXPECT_EQ(Le(fresh.Number(5), 0, 4), Clock2010 + 60);
    EXPECT_EQ(Le(fresh.Number(6), 0, 4), Clock2010 - 93784u);
    old.meter.AdvanceClock(60);
    EXPECT_EQ(Le(old.Number(6), 0, 4), 93844u);
}

TEST(SimMeter, TotalsInBothNumericForms)
{
    MeterConfig c = Meter("1.75", 0);
    c.current.totalVolume = 62.5;
    c.current.totalEnergy = 0.0017825792;
    Session fresh(c);
    const QByteArray energy = fresh.Number(9);
    ASSERT_EQ(energy.size(), 7);
    // Seven bytes little-endian: 0x01100000 = 17825792 counts of 1e-10, which gives 0.0017825792.
    EXPECT_EQ(energy.toHex(' '), "00 00 10 01 00 00 00");  // the worked body
    const QByteArray volume = fresh.Number(7);
    // Volume splits into three low bytes of 1e-8 and a signed four-byte count of 0.16777216, which
    // is 2^24 * 1e-8.
    const double read = Le(volume, 0, 3) * 1e-8 + int32_t(Le(volume, 3, 4)) * 0.16777216;
    EXPECT_NEAR(read, 62.5, 1e-8);

    c.versionText = "1.70";
    c.typeCode = 2;  // energy factor: the meter holds energy before it
    c.current.totalEnergy = 10.0;
    Session old(c);
    EXPECT_EQ(old.Text(46), "0.5000");
    EXPECT_EQ(int32_t(Le(old.Number(7), 0, 4)), 2);  // 0.5 + 2 x 31 = 62.5, the worked total
    // Old energy: text 63 plus the parameter 9 count times 0.4, then the type 2 factor.
    const double energyRead = (old.Text(63).toDouble() + int32_t(Le(old.Number(9), 0, 4)) * 0.4) * 0.2388458;
    EXPECT_NEAR(energyRead, 10.0, 1e-4);
    EXPECT_EQ(old.Text(40), "21.50");
    EXPECT_EQ(fresh.Text(40), "<none>");  // gone from 1.75 on
    EXPECT_EQ(fresh.Text(42), "70.00");
}

TEST(SimMeter, PasswordWindow)
{
    MeterConfig c = Meter("1.75");
    c.passwordWindowMs = 1000;
    SimMeter meter(c);
    const auto t0 = SimMeter::Clock::now();
    const Request clock{7, 240, 0x0C, QByteArray(1, 5)};
    EXPECT_FALSE(meter.Answer(clock, t0)) << "no parameter before a password";
    EXPECT_EQ(meter.Answer({7, 240, 0x80, Password(c.password)}, t0), QByteArray(1, char(0xFF)));
    // Opened at t0, the window holds at 999 ms and is shut at exactly 1000 ms.
    EXPECT_TRUE(meter.Answer(clock, t0 + 999ms));
    EXPECT_TRUE(meter.Answer({7, 240, 0x03, QByteArray::fromHex("200c09")}, t0 + 999ms));
    EXPECT_FALSE(meter.Answer(clock, t0 + 1000ms)) << "the window has closed";
    EXPECT_TRUE(meter.Answer({7, 240, 0x01, {}}, t0 + 1000ms)) << "the state needs no password";
    EXPECT_EQ(meter.Answer({7, 240, 0x0C, QByteArray(1, 2)}, t0 + 1000ms), QByteArray("1"))
        << "nor does the device type, which a scan asks first";

    // A new password at 2 s reopens the window, then the refused one shuts it.
    EXPECT_EQ(meter.Answer({7, 240, 0x80, Password(c.password)}, t0 + 2s), QByteArray(1, char(0xFF)));
    const auto refused = meter.Answer({7, 240, 0x80, Password(c.password + 1)}, t0 + 2100ms);
    ASSERT_TRUE(refused);
    EXPECT_NE(uint8_t(refused->at(0)), 0xFF);
    EXPECT_FALSE(meter.Answer(clock, t0 + 2200ms)) << "a refused password closes the window";

    // Without a password requirement, the very first request is answered.
    c.passwordRequired = false;
    EXPECT_TRUE(SimMeter(c).Answer(clock, t0));
}

TEST(SimMeter, MemoryReadsStayInsideTheMemory)
{
    Session s(Meter("1.75"));
    // 003fff is address 0x3F00 = 16128 with count 0xFF + 1 = 256, ending at 16383. Starting one
    // byte later at 0x3F01 runs past the end and gets no answer.
    EXPECT_EQ(s.Ask(0x03, QByteArray::fromHex("003fff"))->size(), 256);  // 16128 .. 16383
    EXPECT_FALSE(s.Ask(0x03, QByteArray::fromHex("013fff")));
    EXPECT_FALSE(s.Ask(0x03, QByteArray::fromHex("0040")));  // short data
    EXPECT_FALSE(s.Ask(0x0C, QByteArray(1, char(99))));       // unknown parameter
}

TEST(SimMeter, PassingTimeAppendsHourlyAndDailyRecords)
{
    MeterConfig c = Meter("1.75");
    c.hourly.count = 3;
    c.daily.count = 2;
    SimMeter meter(c);
    auto hourly = meter.Memory().Records(ArchiveKind::Hourly);
    ASSERT_EQ(hourly.size(), 3u);
    // 18:52 on 02.12.2010: the newest hourly record covers 17:00, the newest daily record 01.12.
    EXPECT_EQ(hourly.back().periodStart, Clock2010 - 52 * 60 - 18 - 3600);
    EXPECT_EQ(hourly.front().address, 3104);
    auto daily = meter.Memory().Records(ArchiveKind::Daily);
    ASSERT_EQ(daily.size(), 2u);
    // 02.12.2010 00:00 is Clock2010 - 18*3600 - 52*60 - 18 = 602467200, so the newest day is the
    // one before.
    EXPECT_EQ(daily.back().periodStart, 602467200u - 86400);  // 01.12.2010 00:00

    // Six hours move 18:52 to 00:52. Hourly records for 18:00 to 23:00 make 9, and the finished
    // 02.12 adds a third day.
    meter.AdvanceClock(6 * 3600);  // past midnight
    hourly = meter.Memory().Records(ArchiveKind::Hourly);
    daily = meter.Memory().Records(ArchiveKind::Daily);
    EXPECT_EQ(hourly.size(), 9u);
    // Nine records from 3104 in 10-byte slots put the newest at slot 8 and leave slot 9 empty.
    EXPECT_EQ(hourly.back().address, 3104 + 8 * 10);
    ASSERT_EQ(daily.size(), 3u);
    EXPECT_EQ(daily.back().periodStart, 602467200u);
    EXPECT_EQ(meter.Memory().Image().at(3104 + 9 * 10), 0) << "the slot after the newest record is empty";
}

TEST(SimMeter, RefusesAMeterItCannotBe)
{
    MeterConfig c = Meter("1.70");
    c.hourly.count = 1;
    // The old layout's temperatures start at 0, so -5 degrees is refused.
    c.hourly.t1 = {{-5.0}};
    EXPECT_THROW(SimMeter{c}, std::invalid_argument);
    // A version text without a number is refused, as is address 201.
    EXPECT_THROW(SimMeter{Meter("V")}, std::invalid_argument);
    MeterConfig far = Meter("1.75");
    far.address = 201;
    EXPECT_THROW(SimMeter{far}, std::invalid_argument);
}
