// Records encoded by the simulator, read back by the reader's formulas written out here.
#include "RecordEncoder.h"

#include <gtest/gtest.h>

using namespace k57sim;

namespace {

uint32_t U8(const QByteArray& b, int i) { return uint8_t(b[i]); }
uint32_t U32(const QByteArray& b, int i) { return U8(b, i) | U8(b, i + 1) << 8 | U8(b, i + 2) << 16 | U8(b, i + 3) << 24; }

struct Read {
    ArchiveValues values;
    double unitFlow, unitEnergy, unitT;
};

// Rebuilds the reader's arithmetic for both layouts: the old 8-byte record (fresh false) and the
// new one of 10 bytes hourly or 11 daily.
Read Decode(const QByteArray& b, ArchiveKind kind, bool fresh, int type)
{
    // Type bit 1 scales energy: 26 (11010) and 2 have it, 25 (11001) and 0 do not.
    const double factor = (type & 2) ? 0.2388458 : 1.0;
    if (!fresh) {
        const double day = kind == ArchiveKind::Daily ? 24 : 1;
        // Old layout: 20-bit energy in b0, b1 and the low nibble of b2, and 19-bit flow as b4, b3
        // and bits 4 to 6 of b2. Two 12-bit temperatures share the nibbles of b6, in steps of
        // 1/27.3 degree. Daily units are 24 times the hourly ones.
        uint32_t e = U8(b, 0) + 256 * U8(b, 1) + 65536 * (U8(b, 2) & 0x0F);
        // The encoder writes zero energy as count 1 so byte 0 is never 0, and the reader takes 1
        // back as 0.
        if (e == 1)
            e = 0;
        const uint32_t f = U8(b, 4) + 256 * U8(b, 3) + 65536 * ((U8(b, 2) & 0x70) / 16);
        const uint32_t t1 = U8(b, 5) + 256 * (U8(b, 6) & 0x0F);
        const uint32_t t2 = U8(b, 7) + 256 * (U8(b, 6) / 16);
        const double uf = 0.00057220458984375 * day, ue = 0.00003337860107421875 * 3.6 * day * factor;
        return {{t1 * 0.03663003663003663, t2 * 0.03663003663003663, f * uf, e * ue}, uf, ue, 0.03663003663003663};
    }
    uint32_t f, e, t1, t2;
    if (kind == ArchiveKind::Hourly) {
        // New hourly: bit 0 of b0 carries nothing and flow is the next 21 bits. Energy and both
        // temperatures take their top bits from b9.
        f = (U32(b, 0) / 2) & 0x1FFFFF;
        e = U8(b, 3) + 256 * U8(b, 4) + 65536 * (U8(b, 9) & 0x1F);
        t1 = U8(b, 5) + 256 * U8(b, 6) + 65536 * ((U8(b, 9) >> 5) & 1);
        t2 = U8(b, 7) + 256 * U8(b, 8) + 65536 * ((U8(b, 9) >> 6) & 1);
    } else {
        // New daily: 26-bit flow, temperatures with top bits from bits 3 and 4 of b3, and 26-bit
        // energy topped by bits 5 and 6 of b3.
        f = (U32(b, 0) / 2) & 0x3FFFFFF;
        t1 = U8(b, 4) + 256 * U8(b, 5) + 65536 * ((U8(b, 3) >> 3) & 1);
        t2 = U8(b, 6) + 256 * U8(b, 7) + 65536 * ((U8(b, 3) >> 4) & 1);
        e = U8(b, 8) + 256 * U8(b, 9) + 65536 * U8(b, 10) + 16777216 * ((U8(b, 3) / 32) & 3);
    }
    const double ue = 0.0000262144 * factor;
    // New temperatures count 0.0025 degree with 40000 as zero, so 17 bits span -100 .. 227.6775.
    return {{(double(t1) - 40000) * 0.0025, (double(t2) - 40000) * 0.0025, f * 0.00032768, e * ue},
            0.00032768, ue, 0.0025};
}

}  // namespace

TEST(RecordEncoder, RoundTripsThroughTheReaderFormulas)
{
    const ArchiveValues samples[] = {
        {70.0, 45.5, 0.5, 0.02},   {0.0, 0.0, 0.0, 0.0},     {149.9, 3.2, 299.0, 12.0},
        {35.46, 97.11, 0.1476, 3.993}, {95.0, 60.0, 1.23456, 0.0307}, {12.3, 11.1, 17.5, 0.00026},
    };
    for (const bool fresh : {false, true})
        for (const ArchiveKind kind : {ArchiveKind::Hourly, ArchiveKind::Daily})
            for (const int type : {26, 25, 0, 2}) {
                for (const ArchiveValues& v : samples) {
                    SCOPED_TRACE(testing::Message() << "fresh " << fresh << " daily " << (kind == ArchiveKind::Daily)
                                                    << " type " << type << " T1 " << v.t1 << " E " << v.energy);
                    const EncodedRecord r = EncodeArchiveRecord(kind, v, fresh ? 1.75 : 1.70, type);
                    ASSERT_EQ(r.bytes.size(), !fresh ? 8 : kind == ArchiveKind::Daily ? 11 : 10);
                    ASSERT_NE(r.bytes[0], 0) << "an encoded record must never read as an empty slot";
                    const Read read = Decode(r.bytes, kind, fresh, type);
                    // Half a count either way, since the encoder rounds to the nearest count.
                    EXPECT_NEAR(read.values.t1, v.t1, read.unitT / 2 + 1e-9);
                    EXPECT_NEAR(read.values.t2, v.t2, read.unitT / 2 + 1e-9);
                    EXPECT_NEAR(read.values.flow, v.flow, read.unitFlow / 2 + 1e-9);
                    // Old records give up one count of energy where the exact count would empty the slot.
                    EXPECT_NEAR(read.values.energy, v.energy, read.unitEnergy * (fresh ? 0.5 : 1.5) + 1e-9);
                    // stored is what the reader will see after rounding, not the value asked for.
                    EXPECT_NEAR(r.stored.t1, read.values.t1, 1e-9);
                    EXPECT_NEAR(r.stored.flow, read.values.flow, 1e-9);
                    EXPECT_NEAR(r.stored.energy, read.values.energy, 1e-9);
                }
            }
}

TEST(RecordEncoder, OldLayoutIsTheExactInverseOfTheWorkedRecord)
{
    // 34 12 85 01 02 C8 A3 5B: energy 332340, flow 258, T1 968, T2 2651 (bit 7 of b2 carries nothing).
    const ArchiveValues v{968 / 27.3, 2651 / 27.3, 258 * 0.00057220458984375,
                          332340 * 0.00003337860107421875 * 3.6};
    // Trace: energy 0x34 + 256*0x12 + 65536*5 = 332340, flow 2 + 256*1 = 258, T1 0xC8 + 256*3 =
    // 968, T2 0x5B + 256*10 = 2651. The encoder writes 05 where the worked record has 85.
    EXPECT_EQ(EncodeArchiveRecord(ArchiveKind::Hourly, v, 1.70, 0).bytes.toHex(' '), "34 12 05 01 02 c8 a3 5b");
    // An energy of 0 is stored as the count 1, which reads as 0.
    const QByteArray zero = EncodeArchiveRecord(ArchiveKind::Hourly, {20, 20, 1, 0}, 1.70, 0).bytes;
    EXPECT_EQ(U8(zero, 0), 1u);
    EXPECT_EQ(U8(zero, 1) | (U8(zero, 2) & 0x0F), 0u);
}

TEST(RecordEncoder, NewLayoutTemperatureOffsetAndPresenceBit)
{
    // T1 at 0 degrees is count 40000, and T2 at 10 degrees adds 10/0.0025 = 4000.
    const QByteArray b = EncodeArchiveRecord(ArchiveKind::Hourly, {0.0, 10.0, 0.0, 0.0}, 1.75, 0).bytes;
    EXPECT_EQ(U8(b, 5) + 256 * U8(b, 6) + 65536 * ((U8(b, 9) >> 5) & 1), 40000u);
    EXPECT_EQ(U8(b, 7) + 256 * U8(b, 8) + 65536 * ((U8(b, 9) >> 6) & 1), 44000u);
    EXPECT_EQ(U8(b, 0), 1u);  // flow 0: only the bit that carries nothing marks the slot as used
    const QByteArray v = EncodeArchiveRecord(ArchiveKind::Daily, {-20.0, 0, 0, 0}, 1.76, 0).bytes;
    EXPECT_EQ(U8(v, 4) + 256 * U8(v, 5), 32000u);
}

TEST(RecordEncoder, RefusesValuesTheLayoutCannotHold)
{
    const struct {
        ArchiveValues v;
        double version;
    } refused[] = {
        {{-0.5, 20, 1, 1}, 1.70},     // old temperatures start at 0
        {{20, 150.1, 1, 1}, 1.70},    // 12 bits of 1/27.3 degree
        {{20, 20, 300.1, 1}, 1.70},   // 19-bit flow
        {{20, 20, -0.01, 1}, 1.75},
        {{-100.1, 20, 1, 1}, 1.75},   // 17 bits around 40000
        {{20, 20, 687.3, 1}, 1.75},   // 21-bit hourly flow
        {{20, 20, 1, 55.0}, 1.75},    // 21-bit hourly energy
        {{20, std::nan(""), 1, 1}, 1.75},
    };
    // Limits as worked: 4095/27.3 is about 150.0 degrees, and 2^19 flow counts at 0.000572 make
    // 300. 2^21 counts at 0.00032768 make about 687.2, and 2^21 energy counts at 0.0000262144 make
    // about 54.97.
    for (const auto& c : refused)
        EXPECT_THROW(EncodeArchiveRecord(ArchiveKind::Hourly, c.v, c.version, 0), std::invalid_argument)
            << c.v.t1 << " " << c.v.t2 << " " << c.v.flow << " " << c.v.energy << " v" << c.version;
    // The daily layout's 26-bit flow and energy hold what the hourly one refused.
    EXPECT_NO_THROW(EncodeArchiveRecord(ArchiveKind::Daily, {20, 20, 687.3, 55.0}, 1.75, 0));
}

TEST(RecordEncoder, EventRecord)
{
    // Code 132 is 0x84 and the time 602515682 is 0x23E9A8E2 written low byte first, then the three
    // parameters follow; code 0 throws.
    EXPECT_EQ(EncodeEvent({132, 602515682, 1, 2, 3}).toHex(' '), "84 e2 a8 e9 23 01 02 03");
    EXPECT_THROW(EncodeEvent({0, 602515682, 1, 2, 3}), std::invalid_argument);
}
