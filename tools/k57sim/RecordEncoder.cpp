// Counts are chosen as the nearest the reader's formulas turn back into the
// wanted value; where a count would empty the record it is nudged by one.
#include "RecordEncoder.h"

#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>

namespace k57sim {
namespace {

// A count decodes as (count - offset) * unit; CountFor inverts this and Value applies it.
struct Scale {
    double unit;        // value of one count
    double offset = 0;  // count that reads as 0
    uint32_t max;       // largest count of the field's width
};

// The count whose decoded value lies nearest to `value`, among counts the
// layout accepts.
uint32_t CountFor(double value, const Scale& scale, const char* quantity,
                  const std::function<bool(uint32_t)>& accepted = {},
                  const std::function<double(uint32_t)>& decode = {})
{
    const auto decoded = [&](uint32_t c) { return decode ? decode(c) : c; };
    // The range check allows half a count past each end, so that values which round to 0 or to max
    // are still accepted; the message gives the range that the counts 0..max decode to.
    const double exact = value / scale.unit + scale.offset;
    if (!std::isfinite(exact) || exact < -0.5 || exact > scale.max + 0.5)
        throw std::invalid_argument(std::string("k57sim: ") + quantity + " " + std::to_string(value) +
                                    " cannot be encoded: expected " +
                                    std::to_string((0 - scale.offset) * scale.unit) + " .. " +
                                    std::to_string((scale.max - scale.offset) * scale.unit));
    const int64_t centre = std::llround(exact);
    int64_t best = -1;
    // Only the counts within two of the rounded one, clamped to 0..max, are tried. Rejected counts
    // are skipped, and on a tie the lower count stays. Example with the old energy rules: a value
    // of 0 rounds to count 0, which is rejected because its low byte is 0; count 1 decodes to 0
    // and is chosen.
    for (int64_t c = std::max<int64_t>(0, centre - 2); c <= std::min<int64_t>(scale.max, centre + 2); ++c) {
        if (accepted && !accepted(uint32_t(c)))
            continue;
        if (best < 0 || std::abs(decoded(uint32_t(c)) - exact) < std::abs(decoded(uint32_t(best)) - exact))
            best = c;
    }
    if (best < 0)
        throw std::invalid_argument(std::string("k57sim: ") + quantity + " " + std::to_string(value) +
                                    " has no encodable count");
    return uint32_t(best);
}

// Plain decoding without the special case for count 1, so the old energy value is worked out
// separately.
double Value(uint32_t count, const Scale& scale) { return (double(count) - scale.offset) * scale.unit; }

EncodedRecord EncodeOld(ArchiveKind kind, const ArchiveValues& v, double energyFactor)
{
    // A daily record stores 24 times the unit of an hourly one for flow and energy.
    const double perDay = kind == ArchiveKind::Daily ? 24.0 : 1.0;
    const Scale temperature{0.03663003663003663, 0, 0xFFF};
    const Scale flow{0.00057220458984375 * perDay, 0, 0x7FFFF};
    const Scale energy{0.00003337860107421875 * 3.6 * perDay * energyFactor, 0, 0xFFFFF};
    // The energy count's low byte is the record's first byte, and a count of 1 reads as 0.
    const auto energyDecoded = [](uint32_t c) { return c == 1 ? 0.0 : double(c); };
    // Rejecting a low byte of 0 keeps the first byte of the record nonzero, since that byte is the
    // energy count's low byte.
    const auto energyAccepted = [](uint32_t c) { return (c & 0xFF) != 0; };

    const uint32_t e = CountFor(v.energy, energy, "energy", energyAccepted, energyDecoded);
    const uint32_t f = CountFor(v.flow, flow, "flow", {});
    const uint32_t t1 = CountFor(v.t1, temperature, "T1");
    const uint32_t t2 = CountFor(v.t2, temperature, "T2");

    // Layout of the old 8 bytes: energy takes 20 bits (bytes 0 and 1 and the low nibble of byte
    // 2). Flow takes 19 bits, with its top 3 bits in bits 4..6 of byte 2 and then bytes 3 and 4,
    // high byte first. Each temperature takes 12 bits: a low byte in byte 5 or 7, with the two
    // high nibbles sharing byte 6.
    QByteArray b(8, '\0');
    b[0] = char(e & 0xFF);
    b[1] = char((e >> 8) & 0xFF);
    b[2] = char(((e >> 16) & 0x0F) | (((f >> 16) & 0x07) << 4));
    b[3] = char((f >> 8) & 0xFF);
    b[4] = char(f & 0xFF);
    b[5] = char(t1 & 0xFF);
    b[6] = char(((t1 >> 8) & 0x0F) | (((t2 >> 8) & 0x0F) << 4));
    b[7] = char(t2 & 0xFF);
    // The stored values are decoded from the counts actually chosen, so the caller sees what a
    // reader will get; energy goes through energyDecoded, so count 1 reports 0.
    return {b, {Value(t1, temperature), Value(t2, temperature), Value(f, flow), energyDecoded(e) * energy.unit}};
}

// Writes bits 0..15 little-endian; the 17th bit of a temperature is packed elsewhere by the
// caller.
void PutLow16(QByteArray& b, int at, uint32_t v)
{
    b[at] = char(v & 0xFF);
    b[at + 1] = char((v >> 8) & 0xFF);
}

EncodedRecord EncodeNew(ArchiveKind kind, const ArchiveValues& v, double energyFactor)
{
    const bool daily = kind == ArchiveKind::Daily;
    // Flow and energy get 21 bits in an hourly record and 26 bits in a daily one.
    const uint32_t width = daily ? 0x3FFFFFF : 0x1FFFFF;
    // With 17 bits and count 40000 reading as 0, temperatures span (0 - 40000) * 0.0025 = -100 up
    // to (131071 - 40000) * 0.0025 = 227.6775.
    const Scale temperature{0.0025, 40000, 0x1FFFF};
    const Scale flow{0.00032768, 0, width};
    const Scale energy{0.0000262144 * energyFactor, 0, width};

    const uint32_t e = CountFor(v.energy, energy, "energy");
    const uint32_t f = CountFor(v.flow, flow, "flow");
    const uint32_t t1 = CountFor(v.t1, temperature, "T1");
    const uint32_t t2 = CountFor(v.t2, temperature, "T2");
    // Bit 0 of the first byte carries no quantity: set, it marks the slot as used.
    const uint32_t u = (f << 1) | 1;

    // Shifted flow takes 22 bits in an hourly record, which fit in bytes 0..2, and 27 bits in a
    // daily one, whose top 3 bits spill into byte 3.
    QByteArray b(daily ? 11 : 10, '\0');
    b[0] = char(u & 0xFF);
    b[1] = char((u >> 8) & 0xFF);
    b[2] = char((u >> 16) & 0xFF);
    if (daily) {
        // Byte 3 of a daily record: bits 0..2 hold the top of the shifted flow, bit 3 holds T1 bit
        // 16, bit 4 holds T2 bit 16, and bits 5..6 hold energy bits 24..25. A temperature count is
        // at most 0x1FFFF, so the shift leaves a single bit.
        b[3] = char(((u >> 24) & 0x07) | ((t1 >> 16) << 3) | ((t2 >> 16) << 4) | (((e >> 24) & 3) << 5));
        PutLow16(b, 4, t1);
        PutLow16(b, 6, t2);
        b[8] = char(e & 0xFF);
        b[9] = char((e >> 8) & 0xFF);
        b[10] = char((e >> 16) & 0xFF);
    } else {
        b[3] = char(e & 0xFF);
        b[4] = char((e >> 8) & 0xFF);
        PutLow16(b, 5, t1);
        PutLow16(b, 7, t2);
        // Byte 9 of an hourly record: energy bits 16..20 go in bits 0..4, T1 bit 16 in bit 5 and
        // T2 bit 16 in bit 6.
        b[9] = char(((e >> 16) & 0x1F) | ((t1 >> 16) << 5) | ((t2 >> 16) << 6));
    }
    return {b, {Value(t1, temperature), Value(t2, temperature), Value(f, flow), Value(e, energy)}};
}

}  // namespace

EncodedRecord EncodeArchiveRecord(ArchiveKind kind, const ArchiveValues& values, double version, int typeCode)
{
    if (kind == ArchiveKind::Events)
        throw std::invalid_argument("k57sim: an event is encoded by EncodeEvent");
    // With Type bit 1 set, the energy unit is multiplied by the factor, so the same value needs
    // counts about four times larger.
    const double factor = HasEnergyFactor(typeCode) ? EnergyFactor : 1.0;
    return IsNewLayout(version) ? EncodeNew(kind, values, factor) : EncodeOld(kind, values, factor);
}

QByteArray EncodeEvent(const EventRecord& event)
{
    if (event.code == 0)
        throw std::invalid_argument("k57sim: event code 0 would read as an empty slot; expected 1..255");
    QByteArray b(8, '\0');
    b[0] = char(event.code);
    // The TIME count is written little-endian into bytes 1..4; the three parameter bytes follow it
    // unchanged.
    for (int i = 0; i < 4; ++i)
        b[1 + i] = char((event.time >> (8 * i)) & 0xFF);
    b[5] = char(event.p1);
    b[6] = char(event.p2);
    b[7] = char(event.p3);
    return b;
}

}  // namespace k57sim
