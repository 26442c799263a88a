/*
 * Table-driven checks of the K57 decoding helpers. Raw archive and event records are decoded into
 * counts and scaled values and judged plausible or doubtful, totals and text numbers are parsed,
 * new table rows get time stamps, and the ring areas of meter memory are mapped for each archive
 * kind and version. Each case feeds fixed bytes through one function and compares the result with
 * numbers worked out by hand, so a changed layout or scale factor shows up as a failed case.
 */
#include "ArchiveMoments.h"
#include "RecordDecoding.h"
#include "RowTime.h"

#include <gtest/gtest.h>

#include <vector>

using namespace K57;


TEST(RecordDecoding, WorkedArchiveRecords)
{
    // Each case pairs raw bytes with the counts DecodeCounts should extract and the values
    // DecodeArchiveRecord should give; the length of 8, 10 or 11 bytes follows the layout that the
    // kind and version select.
    const struct {
        std::vector<uint8_t> bytes;
        ArchiveKind kind;
        double version;
        int type;
        // In the first case the counts can be read off the bytes: flow 258 is 0x0102 from b3 and
        // b4, energy 332340 is 0x51234 from b0, b1 and the low nibble 5 of b2, and T1 968 = 0x3C8
        // and T2 2651 = 0xA5B take their high nibbles 3 and A from b6.
        ArchiveCounts counts;
        // Old temperatures are count / 27.3; new ones are (count − 40000) × 0.0025, so 44000 gives
        // 10 degrees; new flow is 0.00032768 and new energy 0.0000262144 per count.
        ArchiveValues values;
    } cases[] = {
        // old layout: the flow count's b3 is the higher byte
        {{0x34, 0x12, 0x85, 0x01, 0x02, 0xC8, 0xA3, 0x5B}, ArchiveKind::Hourly, 1.70, 0,
         {258, 332340, 968, 2651},
         {968 / 27.3, 2651 / 27.3, 258 * 75.0 / 131072, 332340 * 35.0 / 1048576 * 3.6}},
        // the same record as a daily one: flow and energy are 24 times the hourly values
        {{0x34, 0x12, 0x85, 0x01, 0x02, 0xC8, 0xA3, 0x5B}, ArchiveKind::Daily, 1.70, 0,
         {258, 332340, 968, 2651},
         {968 / 27.3, 2651 / 27.3, 24 * 258 * 75.0 / 131072, 24 * 332340 * 35.0 / 1048576 * 3.6}},
        // an energy count of exactly 1 stands for 0
        {{0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, ArchiveKind::Hourly, 1.0, 0, {0, 0, 0, 0}, {0, 0, 0, 0}},
        // new hourly: T1 40000 = 0 degrees, T2 44000 = 10 degrees; bit 0 of b0 carries nothing, b3 belongs to the energy
        {{0x03, 0x00, 0x00, 0x05, 0x00, 0x40, 0x9C, 0xE0, 0xAB, 0x00}, ArchiveKind::Hourly, 1.75, 0,
         {1, 5, 40000, 44000},
         {0.0, 10.0, 0.00032768, 5 * 0.0000262144}},
        // new hourly: the high bits in b9 (energy 5 bits, T1 bit 5, T2 bit 6)
        {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x7F}, ArchiveKind::Hourly, 1.75, 2,
         {0, 0x1F0000, 65536, 65536},
         {(65536 - 40000) * 0.0025, (65536 - 40000) * 0.0025, 0, 0x1F0000 * 0.0000262144 * kGcalFactor}},
        // new daily: 26-bit flow, T bits 3 and 4 of b3, energy's top two bits in b3 bits 5..6
        {{0xFE, 0xFF, 0xFF, 0x7F, 0x40, 0x9C, 0xE0, 0xAB, 0x01, 0x02, 0x03}, ArchiveKind::Daily, 1.8, 0,
         {0x3FFFFFF, 0x030201 + 3 * 16777216u, 40000 + 65536, 44000 + 65536},
         {65536 * 0.0025, (44000 + 65536 - 40000) * 0.0025, 0x3FFFFFF * 0.00032768,
          (0x030201 + 3 * 16777216.0) * 0.0000262144}},
    };
    for (const auto& c : cases) {
        const ArchiveCounts n = DecodeCounts(c.bytes.data(), c.kind, c.version);
        EXPECT_EQ(n.flow, c.counts.flow);
        EXPECT_EQ(n.energy, c.counts.energy);
        EXPECT_EQ(n.t1, c.counts.t1);
        EXPECT_EQ(n.t2, c.counts.t2);
        // The type is passed for the energy factor: the b9 case with type 2 expects EV multiplied
        // by kGcalFactor.
        const ArchiveValues v = DecodeArchiveRecord(c.bytes.data(), c.kind, c.version, c.type);
        EXPECT_NEAR(v.T1, c.values.T1, 1e-9);
        EXPECT_NEAR(v.T2, c.values.T2, 1e-9);
        EXPECT_NEAR(v.MUV, c.values.MUV, 1e-9);
        EXPECT_NEAR(v.EV, c.values.EV, 1e-9);
    }
    // The old record checked against rounded temperatures: 968 / 27.3 ≈ 35.46 and 2651 / 27.3 ≈
    // 97.11.
    const uint8_t old[] = {0x34, 0x12, 0x85, 0x01, 0x02, 0xC8, 0xA3, 0x5B};
    const ArchiveValues v = DecodeArchiveRecord(old, ArchiveKind::Hourly, 1.70, 0);
    EXPECT_NEAR(v.T1, 35.46, 0.005);
    EXPECT_NEAR(v.T2, 97.11, 0.005);
}

TEST(RecordDecoding, EnergyFactorOfTypeBit1)
{
    // Bit 1 of the type selects the factor: 26 (binary 11010) and 2 have it set, while 0x98
    // (10011000) and 4 do not.
    EXPECT_DOUBLE_EQ(EnergyFactor(26), kGcalFactor);
    EXPECT_DOUBLE_EQ(EnergyFactor(0x98), 1.0);
    const uint8_t rec[] = {0, 0, 0, 0x10, 0x27, 0x40, 0x9C, 0x40, 0x9C, 0};  // energy count 0x2710 = 10000
    // The type-2 expectation spells the factor out as 0.2388458; with type 4, EV is the count
    // times 0.0000262144 alone.
    EXPECT_NEAR(DecodeArchiveRecord(rec, ArchiveKind::Hourly, 1.75, 2).EV, 10000 * 0.0000262144 * 0.2388458, 1e-12);
    EXPECT_NEAR(DecodeArchiveRecord(rec, ArchiveKind::Hourly, 1.75, 4).EV, 10000 * 0.0000262144, 1e-12);
}

TEST(RecordDecoding, EventRecord)
{
    // Type is b0 (0x84 = 132), the time is b1..b4 little-endian (0x23E9A8E2 = 602515682), and
    // b5..b7 give P1..P3.
    const uint8_t rec[] = {0x84, 0xE2, 0xA8, 0xE9, 0x23, 0x01, 0x02, 0x03};
    const EventValues e = DecodeEventRecord(rec);
    EXPECT_EQ(e.Type, 132);
    EXPECT_EQ(e.Time, 602515682u);
    EXPECT_EQ(e.P1, 1);
    EXPECT_EQ(e.P2, 2);
    EXPECT_EQ(e.P3, 3);
}

// What the meter cannot hold makes a record doubtful (the run reads it again).
TEST(RecordDecoding, PlausibleRecords)
{
    struct Case {
        const char* what;
        ArchiveKind kind;
        double version;
        std::vector<uint8_t> record, previous;
        bool plausible;
    };
    const std::vector<uint8_t> event = {0x84, 0xE2, 0xA8, 0xE9, 0x23, 1, 2, 3};  // TIME 602515682
    // Each previous record differs from the event only in b1: E1 is one second earlier and passes,
    // E3 is one second later and fails, and an equal time passes. The lower bound lies between
    // 0x0235937F, rejected, and 0x02359380, accepted. In each archive pair only the top bit of one
    // byte turns a record doubtful: b2 for old daily, b9 for new hourly, b3 for new daily.
    const Case cases[] = {
        {"event", ArchiveKind::Events, 1.75, event, {}, true},
        {"event after the one before", ArchiveKind::Events, 1.75, event, {2, 0xE1, 0xA8, 0xE9, 0x23, 0, 0, 0}, true},
        {"event at the same moment", ArchiveKind::Events, 1.75, event, event, true},
        {"event before the one before", ArchiveKind::Events, 1.75, event, {2, 0xE3, 0xA8, 0xE9, 0x23, 0, 0, 0}, false},
        {"event before 1993", ArchiveKind::Events, 1.75, {2, 0x7F, 0x93, 0x35, 0x02, 0, 0, 0}, {}, false},
        {"event from 2100 on", ArchiveKind::Events, 1.70, {2, 0x00, 0x61, 0x78, 0xCB, 0, 0, 0}, {}, false},
        {"first valid moment", ArchiveKind::Events, 1.70, {2, 0x80, 0x93, 0x35, 0x02, 0, 0, 0}, {}, true},
        {"old hourly", ArchiveKind::Hourly, 1.70, {0x34, 0x12, 0x75, 0x01, 0x02, 0xC8, 0xA3, 0x5B}, {}, true},
        {"old daily, b2 bit 7", ArchiveKind::Daily, 1.70, {0x34, 0x12, 0x85, 0x01, 0x02, 0xC8, 0xA3, 0x5B}, {}, false},
        {"new hourly", ArchiveKind::Hourly, 1.75, {1, 2, 3, 4, 5, 6, 7, 8, 9, 0x7F}, {}, true},
        {"new hourly, b9 bit 7", ArchiveKind::Hourly, 1.75, {1, 2, 3, 4, 5, 6, 7, 8, 9, 0x80}, {}, false},
        {"new daily", ArchiveKind::Daily, 1.75, {1, 2, 3, 0x7F, 5, 6, 7, 8, 9, 10, 0xFF}, {}, true},
        {"new daily, b3 bit 7", ArchiveKind::Daily, 1.75, {1, 2, 3, 0x80, 5, 6, 7, 8, 9, 10, 11}, {}, false},
    };
    // An empty previous is passed as nullptr, the form used for a record with no predecessor.
    for (const Case& c : cases)
        EXPECT_EQ(RecordPlausible(c.record.data(), c.kind, c.version, c.previous.empty() ? nullptr : c.previous.data()),
                  c.plausible)
            << c.what;
}

TEST(RecordDecoding, Totals)
{
    // As energy, version 1.75 reads b0..b3 little-endian as 0x01100000 = 17825792, and 17825792 ×
    // 1e-10 = 0.0017825792.
    const uint8_t energy175[] = {0x00, 0x00, 0x10, 0x01, 0x00, 0x00, 0x00};
    EXPECT_NEAR(DecodeTotal(energy175, TotalKind::Energy, 1.75, 0), 0.0017825792, 1e-15);
    // As volume or mass, b0..b2 give 0x100000 = 1048576 at 1e-8 each, and b3 adds one unit of
    // 0.16777216, which is 2^24 × 1e-8.
    EXPECT_NEAR(DecodeTotal(energy175, TotalKind::VolumeOrMass, 1.75, 0), 1048576e-8 + 0.16777216, 1e-12);
    // An all-ones high part reads as −1, so the high bytes are signed and the total is
    // −0.16777216.
    const uint8_t negativeHigh[] = {0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_NEAR(DecodeTotal(negativeHigh, TotalKind::VolumeOrMass, 1.75, 0), -0.16777216, 1e-12);
    // Version 1.70 totals are four bytes long; the same count 2 with the argument 0.5 gives 62.5
    // as volume or mass and 1.3 as energy.
    const uint8_t two[] = {0x02, 0x00, 0x00, 0x00};
    EXPECT_DOUBLE_EQ(DecodeTotal(two, TotalKind::VolumeOrMass, 1.70, 0.5), 62.5);
    EXPECT_DOUBLE_EQ(DecodeTotal(two, TotalKind::Energy, 1.70, 0.5), 1.3);
}

TEST(RecordDecoding, TextNumbers)
{
    const struct {
        const char* text;
        double value;
    } cases[] = {{"3.61", 3.61},  {" 23.5 C", 23.5}, {"-1.25", -1.25}, {"V1.75", 0},  {"", 0},
                 {"abc", 0},      {".5", 0.5},        {"7.", 7},        {"1e3", 1000}, {"2e", 2}};
    // The number is read from the start, after spaces, up to the first character that cannot
    // continue it: " 23.5 C" gives 23.5, "2e" stops before the bare exponent, and a leading letter
    // as in "V1.75" yields 0.
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(TextNumber(c.text), c.value) << c.text;
}

TEST(RecordDecoding, WorkTimeText)
{
    // 93784 seconds is 1 day (86400) + 2 hours (7200) + 3 minutes (180) + 4 seconds, printed as
    // days:hours:minutes:seconds.
    EXPECT_EQ(WorkTimeText(93784), QStringLiteral("1:2:3:4"));
    EXPECT_EQ(WorkTimeText(0), QStringLiteral("0:0:0:0"));
}

TEST(RowTime, StampsOfNewRows)
{
    // Three hourly records into an empty table with the clock at 14:37:12: 11:00, 12:00, 13:00.
    const uint32_t h = FirstRowTime(ArchiveKind::Hourly, std::nullopt, At(2, 12, 2010, 14, 37, 12), 3);
    // Without a last row, the first stamp is the clock's hour minus one hour per record: 14:00 − 3
    // h = 11:00, so the newest record gets 13:00.
    EXPECT_EQ(Stamp(h), "11:00:00 02.12.2010");
    EXPECT_EQ(Stamp(h + 2 * 3600), "13:00:00 02.12.2010");
    // Two daily records with the clock on 02.12.2010: 30.11 20:00 and 01.12 20:00.
    const uint32_t d = FirstRowTime(ArchiveKind::Daily, std::nullopt, At(2, 12, 2010, 14, 37, 12), 2);
    // Daily stamps fall at 20:00: counting back from 20:00 on the clock's day, 02.12, two records
    // start two days earlier, on 30.11.
    EXPECT_EQ(Stamp(d), "20:00:00 30.11.2010");
    EXPECT_EQ(Stamp(d + 86400), "20:00:00 01.12.2010");
    // After a last row the stamps simply continue.
    EXPECT_EQ(FirstRowTime(ArchiveKind::Hourly, 602535138u, 0, 5), 602538738u);
    // With a last row, the first new stamp is the last one plus one period: 602535138 + 3600 =
    // 602538738 hourly and + 86400 daily; the clock 0 and count 5 do not change the result.
    EXPECT_EQ(FirstRowTime(ArchiveKind::Daily, 602535138u, 0, 5), 602535138u + 86400u);
    // In summer time the hour is still the clock's local hour.
    const uint32_t s = FirstRowTime(ArchiveKind::Hourly, std::nullopt, At(1, 7, 2010, 12, 30), 1);
    // 12:30 local in July gives 12:00 − 1 h = 11:00 local; likewise the invalid clock 5 with two
    // records gives 0 − 7200 = −7200.
    EXPECT_EQ(Stamp(s), "11:00:00 01.07.2010");
    // An invalid clock counts back from 0.
    EXPECT_EQ(int32_t(FirstRowTime(ArchiveKind::Hourly, std::nullopt, 5, 2)), -7200);
}

TEST(RingArea, MemoryMap)
{
    const struct {
        ArchiveKind kind;
        double version;
        int base, top, size, slotCount;
    } cases[] = {
        {ArchiveKind::Events, 1.75, 2848, 3096, 8, 32},   {ArchiveKind::Events, 1.7, 2848, 3352, 8, 64},
        {ArchiveKind::Hourly, 1.75, 3104, 12744, 10, 965}, {ArchiveKind::Hourly, 1.1, 3360, 11976, 8, 1078},
        {ArchiveKind::Daily, 2.0, 12754, 16373, 11, 330},  {ArchiveKind::Daily, 1.74, 11984, 16376, 8, 550},
    };
    for (const auto& c : cases) {
        const RingArea a = AreaOf(c.kind, c.version);
        EXPECT_EQ(a.base, c.base);
        EXPECT_EQ(a.top, c.top);
        EXPECT_EQ(a.recordSize, c.size);
        // Slots counts the records from base through top: (3096 − 2848) / 8 + 1 = 32 for 1.75
        // events, and (12744 − 3104) / 10 + 1 = 965 for 1.75 hourly.
        EXPECT_EQ(a.Slots(), c.slotCount);
        // Next wraps from the top slot back to the base and otherwise steps forward by one record.
        EXPECT_EQ(a.Next(a.top), a.base);
        EXPECT_EQ(a.Next(a.base), a.base + a.recordSize);
    }
}
