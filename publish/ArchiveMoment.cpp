/*
 * Converts meter times to ISO 8601 text and parses moment texts back into the codec's TIME.
 * AppendTime decodes a TIME with the Oldk57 codec, and AppendBoard parses the meter's clock text.
 * Both pass a broken-down moment and a summer flag to Append, which writes the digits and an
 * offset equal to the zone's standard offset plus one hour in summer. Standard offsets are looked
 * up once per year and cached in m_offsets, so reusing one instance across rows avoids repeated
 * zone lookups. BoardTime and ParseMoment only validate and encode.
 */
#include "ArchiveMoment.h"

#include <QDateTime>
#include <QRegularExpression>
#include <climits>
#include <cstdlib>

namespace {

void Two(std::string& out, int value)
{
    // Two always writes two digits and expects a value from 0 to 99. Example: 7 becomes "07", and
    // the year 2010 is written as "20" then "10".
    out.push_back(char('0' + value / 10));
    out.push_back(char('0' + value % 10));
}

// Digits at [at, at + n) of text, or -1.
int Digits(QByteArrayView text, int at, int n)
{
    int value = 0;
    for (int i = at; i < at + n; ++i) {
        // Running past the end of the text counts as a non-digit, so "1.2.2010" gives -1 for the
        // day instead of being read beyond its end.
        if (i >= text.size() || text[i] < '0' || text[i] > '9')
            return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

}  // namespace

// INT_MIN marks a year not yet looked up, because no real zone offset equals it.
ArchiveMoment::ArchiveMoment(const QTimeZone& zone) : m_zone(zone) { m_offsets.fill(INT_MIN); }

int ArchiveMoment::StandardOffset(int year)
{
    // The cache covers the years 1993 through 2099, indexed by year minus 1993.
    int& offset = m_offsets[year - 1993];
    if (offset == INT_MIN)
        offset = m_zone.standardTimeOffset(QDateTime(QDate(year, 1, 15), QTime(12, 0), Qt::UTC));
    return offset;
}

void ArchiveMoment::Append(std::string& out, const Oldk57::TK57DateTime& m, bool summer)
{
    Two(out, m.Year / 100);
    Two(out, m.Year % 100);
    out.push_back('-');
    Two(out, m.Month);
    out.push_back('-');
    Two(out, m.Day);
    out.push_back('T');
    Two(out, m.Hour);
    out.push_back(':');
    Two(out, m.Minute);
    out.push_back(':');
    Two(out, m.Second);
    // Example: with a standard offset of 10800 s, a summer moment gives 14400 s, written "+04:00";
    // an offset of 0 outside summer is written "Z".
    const int offset = StandardOffset(m.Year) + (summer ? 3600 : 0);
    if (offset == 0) {
        out.push_back('Z');
        return;
    }
    out.push_back(offset < 0 ? '-' : '+');
    // The offset is written in whole minutes: -12600 s is 210 minutes, written "-03:30".
    const int minutes = std::abs(offset) / 60;
    Two(out, minutes / 60);
    out.push_back(':');
    Two(out, minutes % 60);
}

bool ArchiveMoment::AppendTime(std::string& out, uint32_t time)
{
    // The codec's own steps, keeping whether it added the summer hour.
    const auto raw = Oldk57::DecodeTimeRaw(time);
    if (!raw)
        return false;
    // IsSummerTime gets the date parts in standard time. When it answers summer, the TIME is
    // decoded again one hour later, so the fields show the meter's summer clock.
    const bool summer = Oldk57::IsSummerTime(raw->Day, raw->Month, raw->Year);
    const auto local = summer ? Oldk57::DecodeTimeRaw(time + 3600u) : raw;
    if (!local)
        return false;
    Append(out, *local, summer);
    return true;
}

std::optional<Oldk57::TK57DateTime> ArchiveMoment::ParseBoard(QByteArrayView date, QByteArrayView time)
{
    Oldk57::TK57DateTime m;
    // The fields are read at fixed positions 0, 3 and 6 of both texts. The separators are not
    // checked, so "02/12/2010" parses just like "02.12.2010".
    const int day = Digits(date, 0, 2), month = Digits(date, 3, 2), year = Digits(date, 6, 4);
    const int hour = Digits(time, 0, 2), minute = Digits(time, 3, 2), second = Digits(time, 6, 2);
    // Only the clock fields are bounded here; impossible days and months are left to EncodeTime
    // below.
    if (day < 0 || month < 0 || year < 0 || hour < 0 || minute < 0 || second < 0 || hour > 23 || minute > 59 ||
        second > 59)
        return std::nullopt;
    m.Day = uint8_t(day);
    m.Month = uint8_t(month);
    m.Year = uint16_t(year);
    m.Hour = uint8_t(hour);
    m.Minute = uint8_t(minute);
    m.Second = uint8_t(second);
    if (!Oldk57::EncodeTime(m))  // an impossible date or a year outside the codec's
        return std::nullopt;
    return m;
}

bool ArchiveMoment::AppendBoard(std::string& out, QByteArrayView date, QByteArrayView time)
{
    const auto m = ParseBoard(date, time);
    if (!m)
        return false;
    // Board text is already the meter's local clock, so unlike AppendTime no hour is added here;
    // the summer flag only changes the offset.
    Append(out, *m, Oldk57::IsSummerTime(m->Day, m->Month, m->Year));
    return true;
}

std::optional<uint32_t> ArchiveMoment::BoardTime(QByteArrayView date, QByteArrayView time)
{
    const auto m = ParseBoard(date, time);
    return m ? Oldk57::EncodeTime(*m) : std::nullopt;
}

std::optional<uint32_t> ArchiveMoment::ParseMoment(const QString& text)
{
    static const QRegularExpression form(
        QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})(?:[T ](\\d{2}):(\\d{2})(?::(\\d{2}))?)?$"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    // A missing seconds part or a missing time part reads as 0: "2010-12-02" is midnight, and
    // "2010-12-02T18:52" is 18:52:00.
    const auto part = [&](int i) { return match.captured(i).isEmpty() ? 0 : match.captured(i).toInt(); };
    if (part(4) > 23 || part(5) > 59 || part(6) > 59)
        return std::nullopt;
    Oldk57::TK57DateTime m;
    m.Year = uint16_t(part(1));
    m.Month = uint8_t(part(2));
    m.Day = uint8_t(part(3));
    m.Hour = uint8_t(part(4));
    m.Minute = uint8_t(part(5));
    m.Second = uint8_t(part(6));
    // The text is taken as local meter time and encoded as it stands. An impossible date, such as
    // month 13, returns nullopt from EncodeTime.
    return Oldk57::EncodeTime(m);
}
