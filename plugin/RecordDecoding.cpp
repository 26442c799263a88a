/*
 * Turns raw archive records and reply bodies into counts and scaled values, with the byte layout
 * chosen by IsNewLayout(version) and the record kind. DecodeArchiveRecord scales what DecodeCounts
 * returns by the generation's steps and the type's energy factor. RecordPlausible screens a record
 * by its unused bit or its event time. DecodeTotal and TextNumber read the parameter replies.
 */
#include "RecordDecoding.h"

#include "ArchiveTime.h"

namespace K57 {
namespace {

// Little-endian 32-bit read. Byte 3 is widened before its shift so that its top bit never lands in
// a signed int.
uint32_t U32(const uint8_t* b) { return b[0] | b[1] << 8 | b[2] << 16 | uint32_t(b[3]) << 24; }

using namespace Oldk57;
// The new-layout temperature count that decodes to zero degrees; smaller counts give negative
// temperatures.
constexpr uint32_t kNewTemperatureZero = 40000;

}  // namespace

double EnergyFactor(int type) { return EnergyFactorOf(type); }

int RecordSize(ArchiveKind kind, double version)
{
    return AreaOf(kind, version).recordSize;
}

ArchiveCounts DecodeCounts(const uint8_t* b, ArchiveKind kind, double version)
{
    ArchiveCounts c;
    if (!IsNewLayout(version)) {
        // In the old layout, byte 2 holds energy's bits 16..19 in its low nibble and flow's bits
        // 16..18 in bits 4..6. Flow's low bytes run big-endian, b4 low and b3 high. Each
        // temperature is 12 bits, with its high nibble in b6.
        c.energy = b[0] + 256u * b[1] + 65536u * (b[2] & 0x0F);
        c.flow = b[4] + 256u * b[3] + 65536u * ((b[2] & 0x70) / 16);
        c.t1 = b[5] + 256u * (b[6] & 0x0F);
        c.t2 = b[7] + 256u * (b[6] / 16);
        if (c.energy == 1)  // the meter stores an empty interval as 1 so that the record is never blank
            c.energy = 0;
    } else if (kind == ArchiveKind::Hourly) {
        // In the new hourly layout, flow is bits 1..21 of the little-endian word at byte 0. Byte 9
        // carries energy's bits 16..20 and bit 16 of T1 and of T2.
        c.flow = (U32(b) / 2) & 0x1FFFFF;
        c.energy = b[3] + 256u * b[4] + 65536u * (b[9] & 0x1F);
        c.t1 = b[5] + 256u * b[6] + 65536u * ((b[9] >> 5) & 1);
        c.t2 = b[7] + 256u * b[8] + 65536u * ((b[9] >> 6) & 1);
    } else {
        // In the new daily layout, flow is bits 1..26 of the word at byte 0. Byte 3 also gives the
        // temperatures' bit 16 (its bits 3 and 4) and energy's bits 24..25 (its bits 5 and 6).
        c.flow = (U32(b) / 2) & 0x3FFFFFF;
        c.t1 = b[4] + 256u * b[5] + 65536u * ((b[3] >> 3) & 1);
        c.t2 = b[6] + 256u * b[7] + 65536u * ((b[3] >> 4) & 1);
        c.energy = b[8] + 256u * b[9] + 65536u * b[10] + 16777216u * ((b[3] / 32) & 3);
    }
    return c;
}

ArchiveValues DecodeArchiveRecord(const uint8_t* record, ArchiveKind kind, double version, int type)
{
    const ArchiveCounts c = DecodeCounts(record, kind, version);
    ArchiveValues v;
    if (IsNewLayout(version)) {
        // For example, a count of 40000 decodes to 0 degrees, and 39000 to minus 1000 temperature
        // steps.
        v.T1 = (double(c.t1) - kNewTemperatureZero) * kNewTemperatureStep;
        v.T2 = (double(c.t2) - kNewTemperatureZero) * kNewTemperatureStep;
        v.MUV = c.flow * kNewFlowStep;
        v.EV = c.energy * kNewEnergyStep;
    } else {
        // The old daily record holds the day's mean hourly counts.
        const double days = kind == ArchiveKind::Daily ? kHoursPerDay : 1;
        v.T1 = c.t1 * kOldTemperatureStep;
        v.T2 = c.t2 * kOldTemperatureStep;
        // For example, an old daily flow count of 10 gives 10 × kOldFlowStep × kHoursPerDay, the
        // day's total rebuilt from its hourly mean.
        v.MUV = c.flow * kOldFlowStep * days;
        v.EV = c.energy * kOldEnergyStep * days;
    }
    // The type's energy factor is applied after scaling, in both layouts.
    v.EV *= EnergyFactor(type);
    return v;
}

EventValues DecodeEventRecord(const uint8_t* b)
{
    // Byte 0 is the event type, bytes 1..4 its little-endian TIME, and bytes 5..7 three
    // parameters.
    return EventValues{U32(b + 1), b[0], b[5], b[6], b[7]};
}

bool RecordPlausible(const uint8_t* record, ArchiveKind kind, double version, const uint8_t* previous)
{
    if (kind == ArchiveKind::Events) {
        const uint32_t time = U32(record + 1);
        // An event's time must fall within [FirstValidTime, EndValidTime) and must not go back
        // from the event before it; an equal moment passes.
        return time >= FirstValidTime && time < EndValidTime && (!previous || time >= U32(previous + 1));
    }
    // Bit 7 of the old layouts' b2, of the new hourly b9 and of the new daily b3.
    const int unusedByte = !IsNewLayout(version) ? 2 : kind == ArchiveKind::Hourly ? 9 : 3;
    // A set bit 7 in the byte that carries no data makes the record implausible.
    return (record[unusedByte] & 0x80) == 0;
}

uint32_t BodyU32(const uint8_t* body) { return U32(body); }

double DecodeTotal(const uint8_t* body, TotalKind kind, double version, double textPart)
{
    const bool energy = kind == TotalKind::Energy;
    if (IsNewLayout(version)) {
        // A 56-bit count: 24 low bits, then a signed 32-bit high part.
        const uint32_t low = body[0] | body[1] << 8 | body[2] << 16;
        const int32_t high = int32_t(U32(body + 3));
        return energy ? low * 1e-10 + high * 0.0016777216 : low * 1e-8 + high * 0.16777216;
    }
    const int32_t count = int32_t(U32(body));
    // The old generation adds count steps of 0.4 for energy, or 31.0 otherwise, to the number read
    // from the reply's text.
    return textPart + count * (energy ? 0.4 : 31.0);
}

double TextNumber(const QByteArray& text)
{
    // The longest decimal prefix ("23.51 C" reads 23.51); the C locale's '.' whatever the user's locale.
    const QByteArray s = text.trimmed();
    // For example, "-1.5e3x" is scanned as sign, digits, point, digits and exponent, and "-1.5e3"
    // is converted. In "2e" the exponent has no digits, so it is dropped and 2 is read.
    qsizetype i = 0;
    auto digits = [&] {
        const qsizetype from = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9')
            ++i;
        return i > from;
    };
    if (i < s.size() && (s[i] == '-' || s[i] == '+'))
        ++i;
    bool any = digits();
    if (i < s.size() && s[i] == '.') {
        ++i;
        any = digits() || any;
    }
    // A sign or point with no digit around it gives no number at all.
    if (!any)
        return 0.0;
    const qsizetype mantissaEnd = i;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '-' || s[i] == '+'))
            ++i;
        if (!digits())
            i = mantissaEnd;
    }
    return s.left(i).toDouble();
}

QString WorkTimeText(uint32_t s)
{
    // For example, 90061 seconds gives 1:1:1:1; the fields are not zero-padded.
    return QStringLiteral("%1:%2:%3:%4").arg(s / 86400).arg((s / 3600) % 24).arg((s / 60) % 60).arg(s % 60);
}

}  // namespace K57
