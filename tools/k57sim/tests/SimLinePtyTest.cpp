// The line over its pseudo-terminal, driven as a serial client drives it.
#include "Crc16.h"
#include "Frame.h"
#include "PtyClient.h"
#include "SimLine.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <thread>

using namespace k57sim;
using namespace std::chrono_literals;

namespace {

// The same moment as Clock2010 in the meter tests, 18:52:18 on 02.12.2010; a fixed clock makes
// archive contents repeatable.
const uint32_t Clock2010 = 602535138;

MeterConfig Meter(int address)
{
    MeterConfig m;
    m.address = address;
    m.clock = Clock2010;
    return m;
}

QByteArray Ask(int address, uint8_t command, const QByteArray& data = {})
{
    return BuildRequest({uint8_t(address), 240, command, data});
}

QByteArray PasswordFrame(int address, uint32_t password)
{
    // The password's four bytes go in the machine's own byte order.
    return Ask(address, 0x80, QByteArray(reinterpret_cast<const char*>(&password), 4));
}

QByteArray MemoryFrame(int address, int memory, int count)
{
    // Address low byte, high byte, then count minus one: 3104 and 10 give 20 0c 09.
    return Ask(address, 0x03, QByteArray::fromStdString({char(memory & 0xFF), char(memory >> 8), char(count - 1)}));
}

// Sends a request and returns what followed its echo; fails the test when the echo is not first.
QByteArray Transact(PtyClient& pty, const QByteArray& request)
{
    pty.Send(request);
    const QByteArray got = pty.Receive();
    EXPECT_EQ(got.left(request.size()).toHex(' '), request.toHex(' ')) << "the echo comes first";
    return got.mid(request.size());
}

bool ChecksumRight(const QByteArray& reply)
{
    // A well-formed reply is its length byte plus 6 bytes long: three header bytes, length byte +
    // 1 body bytes, and two checksum bytes.
    if (reply.size() < 6 || reply.size() != uint8_t(reply[2]) + 6)
        return false;
    const uint16_t crc = Crc16X25(reply.left(reply.size() - 2));
    return uint8_t(reply[reply.size() - 2]) == (crc & 0xFF) && uint8_t(reply[reply.size() - 1]) == (crc >> 8);
}

// Strips the three header bytes and the checksum. A broken reply compares as <bad>, which no body
// here equals.
QByteArray Body(const QByteArray& reply) { return ChecksumRight(reply) ? reply.mid(3, reply.size() - 5) : "<bad>"; }

}  // namespace

TEST(SimLinePty, EchoPrecedesTheReplyAndTheLogShowsBoth)
{
    SimLine line(Scenario().AddMeter(Meter(7)));
    PtyClient pty(line.Start());
    const QByteArray request = Ask(7, 0x01);
    const QByteArray reply = Transact(pty, request);
    EXPECT_EQ(reply.toHex(' '), BuildReply(240, 7, "OK").toHex(' '));

    const auto log = line.Log();
    // Three entries: the request as heard, its echo back to the computer, then the reply, with the
    // echo logged no later than the reply.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].direction, Exchange::FromComputer);
    EXPECT_EQ(log[0].bytes, request);
    EXPECT_EQ(log[1].direction, Exchange::ToComputer);
    EXPECT_EQ(log[1].bytes, request);
    EXPECT_EQ(log[2].bytes, reply);
    EXPECT_LE(log[1].microseconds, log[2].microseconds);
    line.ClearLog();
    EXPECT_TRUE(line.Log().empty());
}

TEST(SimLinePty, BrokenFramesGetNoAnswerAndTheLineRecovers)
{
    SimLine line(Scenario().AddMeter(Meter(7)));
    PtyClient pty(line.Start());
    QByteArray bad = Ask(7, 0x01);
    // Index 5 of a request with no body is the high checksum byte, so the low byte still matches.
    bad[5] = char(bad[5] ^ 0x01);  // high checksum byte
    EXPECT_EQ(Transact(pty, bad), QByteArray());
    EXPECT_EQ(Body(Transact(pty, Ask(7, 0x01))), "OK");

    pty.Send(Ask(7, 0x01).left(3));  // a request cut short; the pause drops it
    std::this_thread::sleep_for(400ms);
    pty.Receive(50);
    EXPECT_EQ(Body(Transact(pty, Ask(7, 0x01))), "OK");
}

TEST(SimLinePty, PasswordWindow)
{
    MeterConfig meter = Meter(7);
    meter.passwordWindowMs = 400;
    SimLine line(Scenario().AddMeter(meter));
    PtyClient pty(line.Start());
    const QByteArray memory = MemoryFrame(7, 3104, 10);
    EXPECT_EQ(Transact(pty, memory), QByteArray()) << "no memory before a password";
    // A wrong password gets a one-byte 0 body, and the right one gets 0xFF.
    EXPECT_EQ(Body(Transact(pty, PasswordFrame(7, 12345))), QByteArray(1, 0));
    EXPECT_EQ(Transact(pty, memory), QByteArray()) << "a wrong password opens nothing";
    EXPECT_EQ(Body(Transact(pty, PasswordFrame(7, meter.password))), QByteArray(1, char(0xFF)));
    EXPECT_EQ(Body(Transact(pty, memory)).size(), 10);
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(Transact(pty, memory), QByteArray()) << "the window has closed";
}

TEST(SimLinePty, RingWrapsWithTheEmptySlotAfterTheNewest)
{
    MeterConfig meter = Meter(7);
    meter.passwordRequired = false;
    meter.hourly.count = 5;
    // Hourly slots are 10 bytes from 3104, 965 of them. Starting at 962, five records fill 962,
    // 963, 964, 0 and 1, leaving slot 2 empty.
    meter.hourly.startSlot = 962;  // of 965: three at the top, two from the base
    // Six flows for five records: the sixth goes to the record added after one hour.
    meter.hourly.flow = {{0.25, 0.5, 0.75, 1.0, 1.25, 1.5}};
    meter.daily.count = 330;
    // 330 daily slots of 11 bytes start at 3104 + 965 * 10 = 12754; with keepEmptySlot false every
    // slot is used.
    meter.daily.keepEmptySlot = false;
    SimLine line(Scenario().AddMeter(meter));
    PtyClient pty(line.Start());

    const auto readSlot = [&](int slot) { return Body(Transact(pty, MemoryFrame(7, 3104 + slot * 10, 10))); };
    const auto flowOf = [](const QByteArray& r) {
        // The new hourly layout: the 32-bit little-endian word without its bit 0, 21 bits in steps
        // of 0.00032768.
        const uint32_t u = uint8_t(r[0]) | uint8_t(r[1]) << 8 | uint8_t(r[2]) << 16 | uint32_t(uint8_t(r[3])) << 24;
        return ((u / 2) & 0x1FFFFF) * 0.00032768;
    };
    const std::vector<int> order{962, 963, 964, 0, 1};
    const auto records = line.Records(7, ArchiveKind::Hourly);
    ASSERT_EQ(records.size(), order.size());
    for (size_t i = 0; i < order.size(); ++i) {
        const QByteArray r = readSlot(order[i]);
        ASSERT_EQ(r.size(), 10);
        EXPECT_NE(r[0], 0) << "slot " << order[i];
        EXPECT_EQ(records[i].address, 3104 + order[i] * 10);
        EXPECT_NEAR(flowOf(r), 0.25 * (i + 1), 0.00032768 / 2);
    }
    EXPECT_EQ(readSlot(2).at(0), 0) << "the slot after the newest record is empty";

    // One hour appends a record into the empty slot 2, and slot 3 becomes the empty one.
    line.AdvanceClock(7, 3600);
    EXPECT_NEAR(flowOf(readSlot(2)), 1.5, 0.00032768 / 2);
    EXPECT_EQ(readSlot(3).at(0), 0);

    const QByteArray image = line.MemoryImage(7);
    for (int slot = 0; slot < 330; ++slot)
        ASSERT_NE(image.at(12754 + slot * 11), 0) << "a full daily ring has no empty slot: " << slot;
}

TEST(SimLinePty, SeveralMetersAndTheirFaults)
{
    SimLine line(Scenario().AddMeter(Meter(7)).AddMeter(Meter(8)));
    PtyClient pty(line.Start());
    EXPECT_EQ(uint8_t(Transact(pty, Ask(8, 0x01)).at(1)), 8);
    EXPECT_EQ(Transact(pty, Ask(9, 0x01)), QByteArray()) << "nobody at address 9";

    // The reply address is changed, yet the checksum is worked over the changed bytes.
    line.SetReplyAddress(8, 3);
    const QByteArray shown = Transact(pty, Ask(8, 0x01));
    EXPECT_EQ(uint8_t(shown.at(1)), 3);
    EXPECT_TRUE(ChecksumRight(shown));

    line.CorruptNextReplies(7, 1);
    const QByteArray corrupt = Transact(pty, Ask(7, 0x01));
    // A corrupted reply keeps the 7 bytes of an OK reply. Only one reply was asked for, so the
    // following one is clean.
    EXPECT_EQ(corrupt.size(), 7);
    EXPECT_FALSE(ChecksumRight(corrupt));
    EXPECT_EQ(Body(Transact(pty, Ask(7, 0x01))), "OK");

    // Silent for 300 ms, then answering again after 350 ms of sleep. SetSilent lasts until undone
    // and leaves meter 8 alone.
    line.SetSilentFor(7, 300);
    EXPECT_EQ(Transact(pty, Ask(7, 0x01)), QByteArray());
    std::this_thread::sleep_for(350ms);
    EXPECT_EQ(Body(Transact(pty, Ask(7, 0x01))), "OK");
    line.SetSilent(7, true);
    EXPECT_EQ(Transact(pty, Ask(7, 0x01)), QByteArray());
    EXPECT_EQ(Body(Transact(pty, Ask(8, 0x01))), "OK");

    // With a 300 ms reply delay the echo arrives within 100 ms, and ReceiveCount then waits up to
    // 3 s for the reply.
    line.SetReplyDelay(300);
    line.SetTurnaround(50);
    line.SetPacing(true);
    pty.Send(Ask(8, 0x01));
    EXPECT_EQ(pty.Receive(100), Ask(8, 0x01)) << "the echo does not wait for the delayed reply";
    EXPECT_EQ(Body(pty.ReceiveCount(8)), "OK");

    line.SendGarbage(QByteArray::fromHex("55aa00"));
    EXPECT_EQ(pty.Receive().toHex(), "55aa00");
}

// The first request matching an entry is answered late (the others at once,
// ahead of it) and uses the entry up; a forged reply passes its checksum.
TEST(SimLinePty, LateAndForgedReplies)
{
    MeterConfig m = Meter(7);
    m.passwordRequired = false;
    SimLine line(Scenario().AddMeter(m));
    PtyClient pty(line.Start());
    const QByteArray memory = line.MemoryImage(7);
    // The entry is command 03 with address bytes 84 0c, which is 3204 low byte first. It matches
    // the read below though it leaves out the count byte.
    line.SetLateReplies(7, {700, {QByteArray::fromHex("03 84 0c")}});
    pty.Send(MemoryFrame(7, 3204, 10));
    EXPECT_EQ(pty.Receive(150), MemoryFrame(7, 3204, 10)) << "only the echo comes in time";
    EXPECT_EQ(Body(Transact(pty, Ask(7, 0x01))), "OK") << "a reply given meanwhile goes first";
    // The late reply arrives about 700 ms after its request, behind the OK reply that was asked
    // for later.
    EXPECT_EQ(Body(pty.ReceiveCount(16, 1000)), memory.mid(3204, 10));
    EXPECT_EQ(Body(Transact(pty, MemoryFrame(7, 3204, 10))), memory.mid(3204, 10)) << "the entry is used up";

    // The forged reply XORs body byte 2 with 0x81, as the expected bytes below copy, and serves
    // one matching request only.
    line.ForgeReply(7, {QByteArray::fromHex("03 84 0c"), 2, 0x81});
    QByteArray forged = memory.mid(3204, 10);
    forged[2] = char(uint8_t(forged[2]) ^ 0x81);
    EXPECT_EQ(Body(Transact(pty, MemoryFrame(7, 3204, 10))), forged);
    EXPECT_EQ(Body(Transact(pty, MemoryFrame(7, 3204, 10))), memory.mid(3204, 10));
}

TEST(SimLinePty, StrayBytesGoWhereTheyAreAskedForAsManyTimesAsAsked)
{
    SimLine line(Scenario().AddMeter(Meter(7)));
    PtyClient pty(line.Start());
    const QByteArray state = Ask(7, 0x01);
    const QByteArray reply = Transact(pty, state);
    ASSERT_EQ(Body(reply), "OK");
    using Place = StrayBytes::Place;

    // Fields: place, count, values, offset, times. Three bytes cycle through 00 ff, and the cycle
    // carries on into the next reply.
    line.SetStrayBytes({Place::BeforeReply, 3, QByteArray::fromHex("00ff"), 0, 2});
    EXPECT_EQ(Transact(pty, state).toHex(), "00ff00" + reply.toHex());
    EXPECT_EQ(Transact(pty, state).toHex(), "ff00ff" + reply.toHex()) << "given values go on in turn";
    EXPECT_EQ(Transact(pty, state), reply) << "two replies only";

    line.SetStrayBytes({Place::InsideReply, 1, QByteArray::fromHex("f0"), 2, 1});
    EXPECT_EQ(Transact(pty, state).toHex(), reply.left(2).toHex() + "f0" + reply.mid(2).toHex());
    line.SetStrayBytes({Place::AfterReply, 2, QByteArray::fromHex("aa"), 0, 1});
    EXPECT_EQ(Transact(pty, state).toHex(), reply.toHex() + "aaaa");

    line.SetStrayBytes({Place::BeforeEcho, 1, QByteArray::fromHex("55"), 0, 1});
    pty.Send(state);
    EXPECT_EQ(pty.Receive().toHex(), "55" + state.toHex() + reply.toHex());

    line.SetStrayBytes({Place::InsideReply, 3, {}, 0, 1});  // random bytes at a random place
    const QByteArray random = Transact(pty, state);
    EXPECT_EQ(random.size(), reply.size() + 3);
    EXPECT_EQ(random.left(1), reply.left(1)) << "inside: never before the first byte";
    // Six disturbances: two before replies, one inside, one after, one before the echo and the
    // random one.
    EXPECT_EQ(line.Disturbances(), 6);

    // Random noise on every reply: each one differs from the clean reply.
    line.SetNoise({1.0, 5});
    for (int i = 0; i < 10; ++i)
        EXPECT_NE(Transact(pty, state), reply) << i;
    line.SetNoise({0.0, 5});
    EXPECT_EQ(Transact(pty, state), reply);
}

TEST(SimLinePty, ModemCommandAndDataModes)
{
    Scenario scenario;
    scenario.AddMeter(Meter(7));
    // Numbers 555-1234, 200 ms to connect, CONNECT at 4800.
    scenario.modem = ModemConfig{{"555-1234"}, 200, 4800};
    SimLine line(scenario);
    PtyClient pty(line.Start());

    pty.Send("AT\r");
    EXPECT_EQ(pty.Receive(), "AT\r\r\nOK\r\n");
    pty.Send(Ask(7, 0x01));
    EXPECT_EQ(pty.Receive(), Ask(7, 0x01)) << "in command mode the modem echoes, no meter hears";
    pty.Send("\r");
    pty.Receive();

    pty.Send("ATDP5550000\r");
    // A number not in the list gets NO CARRIER; 400 ms allows for the 200 ms connect delay.
    EXPECT_EQ(pty.Receive(400), "ATDP5550000\r\r\nNO CARRIER\r\n");
    pty.Send("ATDT5551234\r");
    // The dialled 5551234 matches the configured 555-1234, and CONNECT carries the configured
    // speed.
    EXPECT_EQ(pty.Receive(400), "ATDT5551234\r\r\nCONNECT 4800\r\n");
    EXPECT_TRUE(line.ModemConnected());

    EXPECT_EQ(Body(Transact(pty, Ask(7, 0x01))), "OK");
    // Dropping the carrier sends NO CARRIER unasked and returns the modem to command mode, where
    // ATZ gets OK.
    line.DropCarrier();
    EXPECT_EQ(pty.Receive(), "\r\nNO CARRIER\r\n");
    EXPECT_FALSE(line.ModemConnected());
    pty.Send("ATZ\r");
    EXPECT_EQ(pty.Receive(), "ATZ\r\r\nOK\r\n");
}

// A pty has no DTR: the computer closing its port is the modem's hang-up, for
// a connection and for a dial under way; the next opening finds command mode.
TEST(SimLinePty, TheModemHangsUpWhenTheComputerClosesItsPort)
{
    Scenario scenario;
    scenario.AddMeter(Meter(7));
    // The 300 ms connect delay lets the second dial below be cut off before it connects.
    scenario.modem = ModemConfig{{"555-1234"}, 300, 4800};
    SimLine line(scenario);
    const QString path = line.Start();
    {
        PtyClient pty(path);
        pty.Send("ATD5551234\r");
        EXPECT_EQ(pty.Receive(500), "ATD5551234\r\r\nCONNECT 4800\r\n");
        ASSERT_TRUE(line.ModemConnected());
    }
    // Polls up to 2 s for the hang-up to be seen.
    for (int i = 0; i < 200 && line.ModemConnected(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(line.ModemConnected());
    {
        PtyClient pty(path);
        pty.Send("ATD5551234\r");
        // 50 ms is short of the 300 ms delay, so only the echo has come when the port closes.
        EXPECT_EQ(pty.Receive(50), "ATD5551234\r");
    }  // closed while dialling
    // 500 ms outlasts the connect delay, so a dial still running would have connected by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_FALSE(line.ModemConnected()) << "the dial was given up";
    PtyClient pty(path);
    pty.Send("AT\r");
    EXPECT_EQ(pty.Receive(), "AT\r\r\nOK\r\n");
}

TEST(SimLinePty, ProgramServesAScenarioAndLogsTheExchanges)
{
    QTemporaryDir dir;
    QFile scenario(dir.filePath("line.json"));
    ASSERT_TRUE(scenario.open(QIODevice::WriteOnly));
    scenario.write(R"({"meters": [{"address": 12, "serial": "777", "clock": 602535138,
                        "hourly": {"count": 24}}]})");
    scenario.close();

    QProcess program;
    // The program prints the pty path as its first line on standard output.
    program.start(VG_BIN_DIR "/k57sim", {"--scenario", scenario.fileName(), "--log", dir.filePath("line.log")});
    ASSERT_TRUE(program.waitForStarted());
    ASSERT_TRUE(program.waitForReadyRead(5000));
    const QString path = QString::fromLocal8Bit(program.readLine()).trimmed();
    {
        PtyClient pty(path);
        // The scenario sets no password, so the default 40617395 opens the meter.
        EXPECT_EQ(Body(Transact(pty, PasswordFrame(12, 40617395))), QByteArray(1, char(0xFF)));
        // Command 0E with parameter 17 reads the serial as text.
        EXPECT_EQ(Body(Transact(pty, Ask(12, 0x0E, QByteArray(1, 17)))), "777");
    }
    program.terminate();
    ASSERT_TRUE(program.waitForFinished(5000));
    EXPECT_EQ(program.exitCode(), 0);
    QFile log(dir.filePath("line.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = log.readAll().trimmed().split('\n');
    // Six lines: request, echo and reply for each of the two exchanges. > marks bytes from the
    // computer, < bytes to it.
    ASSERT_EQ(lines.size(), 6);
    EXPECT_TRUE(lines[0].endsWith(" > " + PasswordFrame(12, 40617395).toHex(' '))) << lines[0].toStdString();
    EXPECT_TRUE(lines[5].contains(" < ")) << lines[5].toStdString();
}
