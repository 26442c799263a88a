#include "ArchiveTime.h"
#include "RunFixture.h"
#include "WaitUntil.h"

#include "ArchiveFiles.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <iostream>
#include <random>

namespace {

// The simulator's own kinds: it shares no code with the plug-in.
using SimKind = k57sim::ArchiveKind;

// The table rows match the meter's records, oldest first, from record `from` on.
void ExpectArchive(const std::vector<TableRow>& rows, const std::vector<k57sim::StoredRecord>& records,
                   bool daily, size_t from = 0)
{
    ASSERT_EQ(rows.size(), records.size() - from);
    for (size_t i = 0; i < rows.size(); ++i) {
        const k57sim::StoredRecord& r = records[from + i];
        EXPECT_EQ(rows[i].pflash, r.address) << i;
        if (daily) {
            // A day's row is stamped 20:00 of that day.
            const auto day = Oldk57::DecodeTime(r.periodStart).value();
            const auto stamp = Oldk57::DecodeTime(uint32_t(rows[i].time)).value();
            EXPECT_EQ(Oldk57::DateText(stamp), Oldk57::DateText(day)) << i;
            EXPECT_EQ(Oldk57::TimeText(stamp), "20:00:00") << i;
        } else {
            EXPECT_EQ(uint32_t(rows[i].time), r.periodStart) << i;
        }
        EXPECT_NEAR(rows[i].t1, r.values.t1, 1e-6) << i;
        EXPECT_NEAR(rows[i].t2, r.values.t2, 1e-6) << i;
        EXPECT_NEAR(rows[i].muv, r.values.flow, 1e-6) << i;
        EXPECT_NEAR(rows[i].ev, r.values.energy, 1e-6) << i;
    }
}

void ExpectEvents(const std::vector<TableRow>& rows, const std::vector<k57sim::StoredRecord>& records)
{
    ASSERT_EQ(rows.size(), records.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].pflash, records[i].address);
        EXPECT_EQ(uint32_t(rows[i].time), records[i].event.time);
        EXPECT_EQ(rows[i].type, records[i].event.code);
        EXPECT_EQ(rows[i].p1, records[i].event.p1);
        EXPECT_EQ(rows[i].p3, records[i].event.p3);
    }
}

}  // namespace

class RunTest : public RunFixture {
protected:
    // Every row of H, D and M, and every column of table C that the meter
    // gave (the computer's date and time differ from run to run).
    std::vector<QString> TablesAsText(const k57sim::MeterConfig& m) const
    {
        const char* currentFields[] = {"BOARDDATE", "BOARDTIME", "CONDITION", "WORKTIME", "V", "T", "T1", "T2",
                                       "UM", "ALLUM", "E", "ALLE"};
        std::vector<QString> texts;
        for (const char* suffix : {"H.dbf", "D.dbf", "M.dbf"})
            for (const TableRow& r : Rows(suffix))
                texts.push_back(QString("%1 %2 %3 %4 %5 %6 %7 %8 %9 %10 %11")
                                    .arg(suffix).arg(r.time).arg(r.t1).arg(r.t2).arg(r.muv).arg(r.ev)
                                    .arg(r.pflash).arg(r.type).arg(r.p1).arg(r.p2).arg(r.p3));
        DbfTable current(ArchiveFiles::TablePath(dir.path(), m.serial, "C.dbf"));
        for (current.First(); !current.Eof(); current.Next())
            for (const char* field : currentFields)
                texts.push_back(QString("C %1 %2").arg(field, current.AsString(field)));
        return texts;
    }
    void EmptyTables()
    {
        dir.remove();
        ASSERT_TRUE(QDir().mkpath(dir.path()));
    }
};

TEST_F(RunTest, FreshMetersOfBothGenerationsFillAllFourTables)
{
    struct Case {
        const char* version;
        int type;
    };
    for (const Case c : {Case{"V1.75", 26}, Case{"1.70", 30}}) {
        SCOPED_TRACE(c.version);
        k57sim::MeterConfig m = Meter(c.version, 30, 6, 4);
        m.typeCode = c.type;
        StartLine(m);
        ASSERT_TRUE(Poll(true));
        EXPECT_EQ(run.Stage(), 5);

        ExpectArchive(Rows("H.dbf"), line->Records(7, SimKind::Hourly), false);
        ExpectArchive(Rows("D.dbf"), line->Records(7, SimKind::Daily), true);
        ExpectEvents(Rows("M.dbf"), line->Records(7, SimKind::Events));

        DbfTable current(QStringLiteral("%1/%2C.dbf").arg(dir.path(), m.serial));
        ASSERT_EQ(current.RecordCount(), 1u);
        current.First();
        const bool mass = (c.type & 4) == 0;
        EXPECT_EQ(current.AsString("BOARDDATE"), "02.12.2010");
        EXPECT_EQ(current.AsString("BOARDTIME"), "18:52:18");
        EXPECT_EQ(current.AsString("CONDITION"), "OK");
        EXPECT_EQ(current.AsString("WORKTIME"), "100:0:0:0");
        EXPECT_NEAR(current.AsDouble("V"), m.current.voltage, 1e-9);
        EXPECT_NEAR(current.AsDouble("T"), QByteArray(c.version) == "1.70" ? m.current.temperature : 0.0, 1e-9);
        EXPECT_NEAR(current.AsDouble("T1"), m.current.t1, 1e-9);
        EXPECT_NEAR(current.AsDouble("UM"), mass ? m.current.massFlow : m.current.volumeFlow, 1e-9);
        EXPECT_NEAR(current.AsDouble("ALLUM"), mass ? m.current.totalMass : m.current.totalVolume, 1e-3);
        EXPECT_NEAR(current.AsDouble("ALLE"), m.current.totalEnergy, 1e-3);

        link.Close();
        WaitUntil([&] { return !link.GetOpened(); }, 1000);
        line.reset();
        dir.remove();
        ASSERT_TRUE(QDir().mkpath(dir.path()));
    }
}

// The current readings' requests and state lines for both generations and
// both kinds of meter, then the clock that starts the archive; table C holds
// the readings the meter's kind gives.
TEST_F(RunTest, CurrentReadingsAskTheMetersParametersInOrder)
{
    const QString volume = QStringLiteral("(объемный).");
    const QString mass = QStringLiteral("(массовый).");
    struct Case {
        const char* version;
        int type;  // 26: bit 2 clear, a mass meter; 30: a volume meter
        std::vector<QString> requests;
    };
    const Case cases[] = {
        {"1.70", 30,
         {"01", "0E 41", "0E 40", "0E 42", "0E 43", "0E 45", "0E 46", "0C 7", "0E 50", "0E 63", "0C 9", "0C 5", "0C 6"}},
        {"1.70", 26,
         {"01", "0E 41", "0E 40", "0E 42", "0E 43", "0E 48", "0E 62", "0C 8", "0E 50", "0E 63", "0C 9", "0C 5", "0C 6"}},
        {"1.75", 30, {"01", "0E 41", "0E 42", "0E 43", "0E 45", "0C 7", "0E 50", "0C 9", "0C 5", "0C 6"}},
        {"1.75", 26, {"01", "0E 41", "0E 42", "0E 43", "0E 48", "0C 8", "0E 50", "0C 9", "0C 5", "0C 6"}},
    };
    // "%1": the kind of meter.
    const std::vector<QString> oldStates = {"Текущее состояние", "Напряжение питания", "Температура",
                                            "Температура датчика 1", "Температура датчика 2", "Расход %1",
                                            "Полный расход %1", "Полный расход %1", "Энергия", "Полная энергия",
                                            "Полная энергия", "Приборное время", "Время наработки"};
    const std::vector<QString> newStates = {"Текущее состояние", "Напряжение питания", "Температура датчика 1",
                                            "Температура датчика 2", "Расход %1", "Полный расход %1", "Энергия",
                                            "Полная энергия", "Приборное время", "Время наработки"};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.version << " type " << c.type);
        k57sim::MeterConfig m = Meter(c.version, 0, 1, 1);
        m.typeCode = c.type;
        if (line) {
            EmptyTables();
            RestartLine(m);
        } else {
            StartLine(m);
        }
        std::vector<QString> states;
        const auto watch = QObject::connect(&run, &TVgDevice_1WorkBaza::stateText, [&](const QString& s) {
            if (states.empty() || !states.back().startsWith(QStringLiteral("Чтение")))
                states.push_back(s);
        });
        ASSERT_TRUE(Poll(false));
        QObject::disconnect(watch);

        const bool isMass = c.type == 26;
        std::vector<QString> requests = Requests();
        const auto firstRecord = std::find_if(requests.begin(), requests.end(),
                                              [](const QString& r) { return r.startsWith("03 "); });
        requests.erase(firstRecord, requests.end());
        std::vector<QString> expected = c.requests;
        expected.push_back("0C 5");  // the daily area's clock
        EXPECT_EQ(requests, expected);
        expected.clear();
        for (const QString& s : QByteArray(c.version) == "1.70" ? oldStates : newStates)
            expected.push_back(s.contains("%1") ? s.arg(isMass ? mass : volume) : s);
        expected.push_back(QStringLiteral("Чтение суточного архива"));
        EXPECT_EQ(states, expected);

        DbfTable current(ArchiveFiles::TablePath(dir.path(), m.serial, "C.dbf"));
        ASSERT_EQ(current.RecordCount(), 1u);
        current.First();
        EXPECT_NEAR(current.AsDouble("T"), QByteArray(c.version) == "1.70" ? m.current.temperature : 0.0, 1e-9);
        EXPECT_NEAR(current.AsDouble("UM"), isMass ? m.current.massFlow : m.current.volumeFlow, 1e-9);
        EXPECT_NEAR(current.AsDouble("ALLUM"), isMass ? m.current.totalMass : m.current.totalVolume, 1e-3);
        EXPECT_NEAR(current.AsDouble("ALLE"), m.current.totalEnergy, 1e-3);
        EXPECT_EQ(current.AsString("WORKTIME"), "100:0:0:0");
    }
}

// A fresh table on a ring that went round: the walk meets the empty slot the
// meter keeps after its newest record, finds a record in the slot after it,
// and reads the ring again from there, oldest first, after a second clock.
TEST_F(RunTest, FreshTableOnAWrappedRingIsReadFromTheSlotAfterTheGap)
{
    // 40 events in the 32 event slots of a 1.75 meter: slots 9..31 and 0..7
    // hold events 9..39, slot 8 is empty.
    StartLine(Meter("1.75", 0, 0, 40));
    ASSERT_TRUE(Poll(false));
    ExpectEvents(Rows("M.dbf"), line->Records(7, SimKind::Events));
    ASSERT_EQ(Rows("M.dbf").size(), 31u);

    auto slot = [](int i) { return QStringLiteral("03 %1").arg(2848 + 8 * i); };
    // An empty daily ring: its base slot, the probe, the survey of the other
    // 328 slots 23 at a time; then the events.
    std::vector<QString> expected = {"0C 5", "03 12754", "03 12765"};
    for (int address = 12776; address <= 16373; address += 23 * 11)
        expected.push_back(QStringLiteral("03 %1").arg(address));
    expected.push_back("0C 5");
    for (int i = 0; i <= 9; ++i)
        expected.push_back(slot(i));
    expected.push_back("0C 5");
    for (int i = 9; i < 32 + 9; ++i)
        expected.push_back(slot(i % 32));
    const std::vector<QString> requests = Requests();
    ASSERT_GE(requests.size(), expected.size());
    EXPECT_EQ(std::vector<QString>(requests.end() - long(expected.size()), requests.end()), expected);
}

TEST_F(RunTest, WithoutHourLogNoHourlyRequestIsSent)
{
    StartLine(Meter("1.75", 30, 6, 2));
    ASSERT_TRUE(Poll(false));
    for (int address : MemoryRequests())
        EXPECT_FALSE(address >= 3104 && address <= 12744) << address;
    EXPECT_TRUE(Rows("H.dbf").empty());
    EXPECT_EQ(Rows("D.dbf").size(), 6u);
}

TEST_F(RunTest, SecondRunAppendsOnlyTheNewRecords)
{
    StartLine(Meter("1.75", 10, 3, 2));
    ASSERT_TRUE(Poll(true));
    ASSERT_EQ(Rows("H.dbf").size(), 10u);

    line->AdvanceClock(7, 7 * 3600 + 86400);
    ASSERT_TRUE(Poll(true));
    const auto rows = Rows("H.dbf");
    ExpectArchive(rows, line->Records(7, SimKind::Hourly), false);
    ASSERT_EQ(rows.size(), 10u + 31u);
    for (size_t i = 1; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].time, rows[i - 1].time + 3600) << i;
        EXPECT_EQ(rows[i].pflash, rows[i - 1].pflash + 10) << i;
    }
    ExpectArchive(Rows("D.dbf"), line->Records(7, SimKind::Daily), true);
    EXPECT_EQ(Rows("D.dbf").size(), 5u);  // 18:52 + 31 h passes two midnights
}

TEST_F(RunTest, ResumeFromTheTopSlotWrapsToTheBase)
{
    k57sim::MeterConfig m = Meter("1.70", 0, 0, 30);
    StartLine(m);
    ASSERT_TRUE(Poll(false));
    ASSERT_EQ(Rows("M.dbf").size(), 30u);
    // 64 event slots below 1.75: the next events fill slots 30..63 and wrap to 0..5.
    for (int i = 30; i < 70; ++i)
        m.events.push_back({2, kClock - 100u + i, uint8_t(i), 0, 0});
    RestartLine(m);  // the same tables, a meter whose ring went on
    ASSERT_TRUE(Poll(false));
    const auto rows = Rows("M.dbf");
    ASSERT_EQ(rows.size(), 70u);
    EXPECT_EQ(rows[30].pflash, 2848 + 30 * 8);
    EXPECT_EQ(rows[63].pflash, 2848 + 63 * 8);
    EXPECT_EQ(rows[64].pflash, 2848);
    EXPECT_EQ(rows[69].pflash, 2848 + 5 * 8);
    EXPECT_EQ(rows[69].p1, 69);
}

TEST_F(RunTest, EmptyBaseSlotFollowedByRecords)
{
    k57sim::MeterConfig m = Meter("1.75", 8, 2, 1);
    m.hourly.startSlot = 1;
    StartLine(m);
    ASSERT_TRUE(Poll(true));
    ExpectArchive(Rows("H.dbf"), line->Records(7, SimKind::Hourly), false);
    // The base slot, the slot after it, then a second clock request and the area read from that slot.
    const auto requests = MemoryRequests();
    ASSERT_GE(requests.size(), 3u);
    EXPECT_EQ(requests[0], 3104);
    EXPECT_EQ(requests[1], 3114);
    EXPECT_EQ(requests[2], 3114);
}

// A fresh table on rings with a gap of empty slots: an hourly ring that
// begins at slot 3 (a memory cleared while the meter's pointer stood there)
// and a daily ring that went round, its 30 records in the last 15 slots and
// the first 15. Every record the meter holds is read, oldest first.
TEST_F(RunTest, FreshTableOnARingWithAWideGapReadsEveryRecord)
{
    struct Case {
        const char* version;
        int dailyBase, dailySize, dailySlots;
    };
    for (const Case c : {Case{"1.75", 12754, 11, 330}, Case{"1.70", 11984, 8, 550}}) {
        SCOPED_TRACE(c.version);
        k57sim::MeterConfig m = Meter(c.version, 200, 30, 3);
        m.hourly.startSlot = 3;
        m.daily.startSlot = c.dailySlots - 15;
        StartLine(m);
        ASSERT_TRUE(Poll(true));
        ASSERT_EQ(Rows("H.dbf").size(), 200u);
        ExpectArchive(Rows("H.dbf"), line->Records(7, SimKind::Hourly), false);
        ASSERT_EQ(Rows("D.dbf").size(), 30u);
        ExpectArchive(Rows("D.dbf"), line->Records(7, SimKind::Daily), true);
        EXPECT_EQ(Rows("D.dbf").front().pflash, c.dailyBase + (c.dailySlots - 15) * c.dailySize);
        link.Close();
        WaitUntil([&] { return !link.GetOpened(); }, 1000);
        line.reset();
        EmptyTables();
    }
}

TEST_F(RunTest, FullRingEndsAfterOneLap)
{
    // 330 daily records in the 330 slots of a 1.75 meter, and no empty slot.
    k57sim::MeterConfig m = Meter("1.75", 0, 330, 0);
    m.daily.startSlot = 3;
    m.daily.keepEmptySlot = false;
    StartLine(m);
    ASSERT_TRUE(Poll(false, 30000));
    const auto rows = Rows("D.dbf");
    ASSERT_EQ(rows.size(), 330u);
    EXPECT_EQ(rows.front().pflash, 12754);
    EXPECT_EQ(rows.back().pflash, 16373);
}

TEST_F(RunTest, CorruptedRepliesAndASilentSpellAreSurvived)
{
    StartLine(Meter("1.75", 20, 4, 3));
    line->CorruptNextReplies(7, 3);
    Begin(true);
    ASSERT_TRUE(WaitUntil([&] { return MemoryRequests().size() >= 5; }, 10000));
    line->SetSilentFor(7, 1000);  // two or three time-outs, each repeated
    line->CorruptNextReplies(7, 2);
    ASSERT_TRUE(WaitUntil([&] { return netAccess == 1; }, 30000));
    ExpectArchive(Rows("H.dbf"), line->Records(7, SimKind::Hourly), false);
    ExpectArchive(Rows("D.dbf"), line->Records(7, SimKind::Daily), true);
}

TEST_F(RunTest, NoisyLineGivesTheTablesOfACleanLine)
{
    const k57sim::MeterConfig m = Meter("1.75", 40, 8, 5);
    auto tables = [&] { return TablesAsText(m); };
    StartLine(m);
    ASSERT_TRUE(Poll(true));
    const std::vector<QString> clean = tables();

    // The same meter again, into new tables, with a third of the replies disturbed.
    EmptyTables();
    const QByteArray given = qgetenv("VG_NOISE_SEED");
    const uint32_t seed = given.isEmpty() ? std::random_device{}() : given.toUInt();
    std::cout << "noise seed " << seed << " (VG_NOISE_SEED repeats it)" << std::endl;
    RestartLine(m);
    line->SetNoise({0.35, seed});
    ASSERT_TRUE(Poll(true));
    EXPECT_GT(line->Disturbances(), 5);
    EXPECT_EQ(tables(), clean);
}

TEST_F(RunTest, NetworkLineWithAndWithoutEchoGivesTheTablesOfAPtyLine)
{
    const k57sim::MeterConfig m = Meter("1.75", 40, 8, 5);
    StartLine(m);
    ASSERT_TRUE(Poll(true));
    const std::vector<QString> pty = TablesAsText(m);
    for (const bool echo : {true, false}) {
        SCOPED_TRACE(echo ? "echo" : "no echo");
        EmptyTables();
        meterLine.network = k57sim::NetworkLine{0, echo};
        RestartLine(m);
        ASSERT_EQ(line->SlavePath().endsWith("?echo=0"), !echo);
        ASSERT_TRUE(Poll(true));
        EXPECT_EQ(TablesAsText(m), pty);
    }
}

// A full meter (every ring without an empty slot) on a noisy line, the seed
// fixed so that a run repeats: the same tables as on a clean line.
TEST_F(RunTest, FullMeterOnANoisyLineGivesTheTablesOfACleanLine)
{
    k57sim::MeterConfig m = Meter("1.75", 965, 330, 32);
    m.hourly.keepEmptySlot = false;
    m.daily.keepEmptySlot = false;
    StartLine(m);
    ASSERT_TRUE(Poll(true, 120000));
    const std::vector<QString> clean = TablesAsText(m);
    ASSERT_EQ(Rows("H.dbf").size(), 965u);

    EmptyTables();
    const QByteArray given = qgetenv("VG_NOISE_SEED");
    const uint32_t seed = given.isEmpty() ? 2427413601u : given.toUInt();
    std::cout << "noise seed " << seed << " (VG_NOISE_SEED changes it)" << std::endl;
    RestartLine(m);
    link.SetTimeOut(100);  // a byte lost costs a time-out
    line->SetNoise({0.2, seed});
    ASSERT_TRUE(Poll(true, 300000));
    EXPECT_GT(line->Disturbances(), 100);
    EXPECT_EQ(TablesAsText(m), clean);
}

// Replies that come after the time-out, when the request went out again: the
// password's, the first text reading's, the total mass's, the clock's and the
// reading of a record of every area. The late reply answers the same
// question; the answer to the repetition is not taken for the next request.
// On a pty (with echo) and on a network line without echo.
TEST_F(RunTest, LateRepliesLeaveTheTablesOfACleanPoll)
{
    const k57sim::MeterConfig m = Meter("1.75", 30, 8, 5);
    StartLine(m);
    ASSERT_TRUE(Poll(true));
    const std::vector<QString> clean = TablesAsText(m);
    const k57sim::LateReplies late{
        520,  // the time-out is 400 ms
        {QByteArray::fromHex("80"), QByteArray::fromHex("0e 29"), QByteArray::fromHex("0c 08"),
         QByteArray::fromHex("0c 05"), QByteArray::fromHex("03 52 0c"), QByteArray::fromHex("03 5c 0c"),
         QByteArray::fromHex("03 e8 31"), QByteArray::fromHex("03 28 0b")}};  // hourly 3154, 3164, daily 12776, events 2856
    for (const bool echo : {true, false}) {
        SCOPED_TRACE(echo ? "pty, echo" : "network line without echo");
        EmptyTables();
        meterLine.network = echo ? std::nullopt : std::optional(k57sim::NetworkLine{0, false});
        RestartLine(m);
        line->SetLateReplies(7, late);
        ASSERT_TRUE(Poll(true));
        EXPECT_EQ(TablesAsText(m), clean);
        int repeated = 0;  // every late request went out again
        const std::vector<QString> requests = Requests();
        for (const QString& r : {"0E 41", "0C 8", "03 3154", "03 3164", "03 12776", "03 2856"})
            repeated += std::count(requests.begin(), requests.end(), r) >= 2;
        EXPECT_EQ(repeated, 6);
    }
}

// A record the meter cannot hold is read again: one that a forged reply
// made (the line's checks passed it) gives way to the meter's own bytes; one
// the meter truly holds (an event older than the one before it, after a clock
// set back) is stored when the second read agrees.
TEST_F(RunTest, DoubtfulRecordsAreReadAgainAndStoredWhenTwoReadsAgree)
{
    k57sim::MeterConfig m = Meter("1.75", 12, 3, 4);
    std::swap(m.events[1].time, m.events[2].time);  // slot 2 holds an event older than slot 1's
    StartLine(m);
    line->ForgeReply(7, {QByteArray::fromHex("03 5c 0c"), 9, 0x80});  // hourly 3164: a bit that carries nothing
    line->ForgeReply(7, {QByteArray::fromHex("03 38 0b"), 4, 0xC0});  // event at 2872: a moment past 2099
    ASSERT_TRUE(Poll(true));
    ExpectArchive(Rows("H.dbf"), line->Records(7, SimKind::Hourly), false);
    ExpectEvents(Rows("M.dbf"), line->Records(7, SimKind::Events));
    const std::vector<int> reads = MemoryRequests();
    for (int address : {3164, 2864, 2872})
        EXPECT_EQ(std::count(reads.begin(), reads.end(), address), 2) << address;
    EXPECT_EQ(std::count(reads.begin(), reads.end(), 3174), 1);
}

// A line lost in the middle of the daily area (a converter's connection
// dropped, a serial adapter unplugged: the pty's other end gone) ends the run
// at once with a status naming the line, frees the line with the hourly batch
// whole, and the next run on the line back reads on exactly.
TEST_F(RunTest, LineLostMidRunEndsTheRunAndTheNextRunResumes)
{
    for (const bool network : {true, false}) {
        SCOPED_TRACE(network ? "network connection dropped" : "serial line gone");
        QDir(dir.path()).removeRecursively();  // fresh tables for each case
        QDir().mkpath(dir.path());
        meterLine.network.reset();
        if (network)
            meterLine.network = k57sim::NetworkLine{0, false};
        if (line)
            RestartLine(Meter("1.75", 30, 12, 3));
        else
            StartLine(Meter("1.75", 30, 12, 3));
        QString status;
        const QMetaObject::Connection watch = QObject::connect(
            &run, &TVgDevice_1WorkBaza::statusText, [&](const QString& s) { status = s; });
        Begin(true);
        ASSERT_TRUE(WaitUntil([&] {
            const auto r = MemoryRequests();
            return !r.empty() && r.back() >= 12754;  // the hourly records are in, the daily ones being read
        }, 20000));
        const QString slave = line->SlavePath();
        if (network)
            line->DropConnection();
        else
            line->Stop();
        ASSERT_TRUE(WaitUntil([&] { return netAccess == 1; }, 5000)) << "the run waits on a dead line";
        QObject::disconnect(watch);
        EXPECT_FALSE(run.Running());
        EXPECT_FALSE(link.GetOpened());
        EXPECT_TRUE(status.startsWith(QStringLiteral("Ошибка линии: "))) << status.toStdString();
        EXPECT_NE(status.indexOf(slave), -1) << status.toStdString();
        EXPECT_EQ(Rows("H.dbf").size(), 30u);
        EXPECT_TRUE(Rows("D.dbf").empty());

        if (network)
            ASSERT_TRUE(link.Open(QString())) << link.GetLastError().toStdString();
        else
            RestartLine(meter);
        ASSERT_TRUE(Poll(true));
        ExpectArchive(Rows("H.dbf"), line->Records(7, SimKind::Hourly), false);
        ExpectArchive(Rows("D.dbf"), line->Records(7, SimKind::Daily), true);
        ExpectEvents(Rows("M.dbf"), line->Records(7, SimKind::Events));
    }
}

TEST_F(RunTest, AbortedRunLeavesItsRecordsInTheImageForTheNextRun)
{
    StartLine(Meter("1.75", 5, 12, 2));
    Begin(true);
    // Abort in the daily area after a few records came from the meter.
    ASSERT_TRUE(WaitUntil([&] {
        const auto r = MemoryRequests();
        return !r.empty() && r.back() >= 12754 + 5 * 11;
    }, 20000));
    run.Abort();
    EXPECT_EQ(netAccess, 1);
    EXPECT_EQ(Rows("H.dbf").size(), 5u);
    EXPECT_TRUE(Rows("D.dbf").empty());
    // Nothing more reaches the tables or the line after the abort.
    WaitUntil([] { return false; }, 600);
    const size_t requestsAfterAbort = MemoryRequests().size();
    WaitUntil([] { return false; }, 600);
    EXPECT_EQ(MemoryRequests().size(), requestsAfterAbort);

    line->ClearLog();
    ASSERT_TRUE(Poll(true));
    ExpectArchive(Rows("D.dbf"), line->Records(7, SimKind::Daily), true);
    const auto requests = MemoryRequests();
    ASSERT_FALSE(requests.empty());
    // The hourly area resumes at the empty slot; the daily records already read come from the image.
    EXPECT_EQ(requests[0], 3104 + 5 * 10);
    ASSERT_GE(requests.size(), 2u);
    EXPECT_GE(requests[1], 12754 + 5 * 11);
}

// Every record read from the meter stays in the memory image with an end mark
// after it: new tables filled again from that image get the same rows, and
// the meter is asked only for the slot after each area's records and the
// slot after that.
TEST_F(RunTest, ImageGivesBackEveryRecordReadWithoutAskingTheMeter)
{
    StartLine(Meter("1.75", 12, 4, 3));
    ASSERT_TRUE(Poll(true));
    std::vector<std::vector<TableRow>> first;
    for (const char* suffix : {"H.dbf", "D.dbf", "M.dbf"})
        first.push_back(Rows(suffix));
    QFile image(ArchiveFiles::ImagePath(dir.path(), meter.serial));
    ASSERT_TRUE(image.open(QIODevice::ReadOnly));
    const QByteArray kept = image.readAll();
    image.close();

    EmptyTables();
    CreateArchiveFiles(dir.path(), meter.serial);
    ASSERT_TRUE(image.open(QIODevice::WriteOnly));
    ASSERT_EQ(image.write(kept), kept.size());
    image.close();
    line->ClearLog();
    ASSERT_TRUE(Poll(true));
    size_t i = 0;
    for (const char* suffix : {"H.dbf", "D.dbf", "M.dbf"}) {
        const std::vector<TableRow> rows = Rows(suffix);
        ASSERT_EQ(rows.size(), first[i].size()) << suffix;
        for (size_t r = 0; r < rows.size(); ++r) {
            EXPECT_EQ(rows[r].pflash, first[i][r].pflash) << suffix << r;
            EXPECT_EQ(rows[r].time, first[i][r].time) << suffix << r;
            EXPECT_EQ(rows[r].ev, first[i][r].ev) << suffix << r;
            EXPECT_EQ(rows[r].p1, first[i][r].p1) << suffix << r;
        }
        ++i;
    }
    // Per area: the empty slot after the image's records, the probe after
    // it, and the survey of the rest of the ring, as many slots a read as fit
    // in 255 bytes.
    std::vector<int> expected;
    auto area = [&](int base, int top, int size, int records) {
        const int empty = base + records * size;
        expected.push_back(empty);
        expected.push_back(empty + size);
        for (int address = empty + 2 * size; address <= top; address += 255 / size * size)
            expected.push_back(address);
    };
    area(3104, 12744, 10, 12);
    area(12754, 16373, 11, 4);
    area(2848, 3096, 8, 3);
    EXPECT_EQ(MemoryRequests(), expected);
}

TEST_F(RunTest, MissingTableEndsTheRunWithItsName)
{
    StartLine(Meter("1.75", 3, 2, 1));
    QFile::remove(dir.filePath("1049D.dbf"));
    QString status;
    QObject::connect(&run, &TVgDevice_1WorkBaza::statusText, [&](const QString& s) { status = s; });
    ASSERT_TRUE(Poll(true));
    EXPECT_NE(status.indexOf("1049D.dbf"), -1) << status.toStdString();
    EXPECT_EQ(Rows("H.dbf").size(), 3u);
    EXPECT_FALSE(run.Running());
}

// A table or the memory image planted as a symbolic link ends the run with
// the file's name; the file it points to stays as it was.
TEST_F(RunTest, PlantedLinksAreNotWrittenThrough)
{
    StartLine(Meter("1.75", 3, 2, 1));
    for (const char* planted : {"1049.XB", "1049D.dbf"}) {
        SCOPED_TRACE(planted);
        const QString victim = dir.filePath(QStringLiteral("victim-%1").arg(planted));
        ASSERT_TRUE(QFile::rename(dir.filePath(planted), victim));
        ASSERT_TRUE(QFile::link(victim, dir.filePath(planted)));
        QFile original(victim);
        ASSERT_TRUE(original.open(QIODevice::ReadOnly));
        const QByteArray before = original.readAll();
        original.close();
        QString status;
        const auto watch = QObject::connect(&run, &TVgDevice_1WorkBaza::statusText, [&](const QString& s) { status = s; });
        ASSERT_TRUE(Poll(true));
        QObject::disconnect(watch);
        EXPECT_NE(status.indexOf(planted), -1) << status.toStdString();
        EXPECT_NE(status.indexOf("symbolic link"), -1) << status.toStdString();
        ASSERT_TRUE(original.open(QIODevice::ReadOnly));
        EXPECT_EQ(original.readAll(), before);
        EXPECT_FALSE(run.Running());
        original.close();
        ASSERT_TRUE(QFile::remove(dir.filePath(planted)));
        ASSERT_TRUE(QFile::rename(victim, dir.filePath(planted)));
    }
}

TEST_F(RunTest, RefusedPasswordEndsTheRun)
{
    StartLine(Meter("1.75", 3, 2, 1));
    link.SetPassword(meter.password + 1);
    QString status;
    QObject::connect(&run, &TVgDevice_1WorkBaza::statusText, [&](const QString& s) { status = s; });
    ASSERT_TRUE(Poll(true, 10000));
    EXPECT_EQ(status, QStringLiteral("Пароль не принят"));
    EXPECT_TRUE(Rows("C.dbf").empty());
    EXPECT_FALSE(run.Running());
    // Nothing more goes out on the line.
    const size_t exchanges = line->Log().size();
    WaitUntil([] { return false; }, 1000);
    EXPECT_EQ(line->Log().size(), exchanges);
}

// The host after a run that ended early: its own state request, with
// repetition and no handlers of its own, repeats at every time-out on a silent
// meter and is answered once the meter speaks again, as on a fresh link.
class RunEndingTest : public RunFixture {
protected:
    struct Host {
        std::vector<std::string> conditions;
        void Condition(const char* text) { conditions.emplace_back(text); }
    };
    int StateRequests() const
    {
        const std::vector<int> commands = meterLine.Commands();
        return int(std::count(commands.begin(), commands.end(), 0x01));
    }
    void ExpectTheHostsRequestsBehave()
    {
        ASSERT_EQ(netAccess, 1);
        ASSERT_FALSE(run.Running());
        Host host;
        link.OnCondition = {&host, &Host::Condition};
        link.SetRepetition(true);
        line->SetSilent(7, true);
        WaitUntil([] { return false; }, 500);  // a reply of the run still in transit is gone
        line->ClearLog();
        link.Condition();
        EXPECT_TRUE(WaitUntil([&] { return StateRequests() >= 4; }, 4 * 400 + 2000))
            << "sent " << StateRequests() << " times";
        line->SetSilent(7, false);
        ASSERT_TRUE(WaitUntil([&] { return !host.conditions.empty(); }, 3 * 400));
        EXPECT_EQ(host.conditions, std::vector<std::string>{"OK"});
        link.OnCondition = nullptr;
    }
};

TEST_F(RunEndingTest, AfterAnAbort)
{
    StartLine(Meter("1.75", 20, 3, 1));
    Begin(true);
    ASSERT_TRUE(WaitUntil([&] { return MemoryRequests().size() >= 3; }, 10000));
    run.Abort();
    ExpectTheHostsRequestsBehave();
}

TEST_F(RunEndingTest, AfterARefusedPassword)
{
    StartLine(Meter("1.75", 3, 2, 1));
    link.SetPassword(meter.password + 1);
    ASSERT_TRUE(Poll(true, 10000));
    ExpectTheHostsRequestsBehave();
}

TEST_F(RunEndingTest, AfterATableError)
{
    StartLine(Meter("1.75", 3, 2, 1));
    QFile::remove(dir.filePath("1049D.dbf"));
    ASSERT_TRUE(Poll(true));
    ExpectTheHostsRequestsBehave();
}
