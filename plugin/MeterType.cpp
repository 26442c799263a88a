/*
 * Turns the meter's version and type texts into numbers, and splits a type code into the settings
 * the reading run needs; TypeFromText needs the version that VersionFromText returns.
 */
#include "MeterType.h"

#include "RecordDecoding.h"

namespace K57 {

double VersionFromText(const QByteArray& text)
{
    qsizetype i = 0;
    while (i < text.size() && (text[i] < '0' || text[i] > '9'))
        ++i;
    return TextNumber(text.mid(i));
}

std::optional<int> TypeFromText(const QByteArray& text, double version)
{
    bool ok = false;
    // A text that does not parse counts as 0. Below 1.8 that has no flag bit set, so it gives
    // nullopt.
    int t = int(text.trimmed().toUInt(&ok, version >= 1.2 ? 10 : 16));
    if (!ok)
        t = 0;
    if (version >= 1.8)
        return t;
    // In older codes, the first set flag among bits 4, 5 and 6 becomes device type 1, 2 or 3 in
    // bits 4..6, and bits 7 and 0..3 are kept. For example, 0x41 gives 0x01 + 0x30 = 0x31.
    if (t & 0x10)
        return (t & 0x8F) + 0x10;
    if (t & 0x20)
        return (t & 0x8F) + 0x20;
    if (t & 0x40)
        return (t & 0x8F) + 0x30;
    return std::nullopt;
}

TypeSettings SettingsOfType(int type)
{
    TypeSettings s;
    s.DeviceType = (type / 16) & 7;
    if (type & 0x80)
        s.Channel = (type & 0x08) ? 2 : 1;
    s.SystemOfMeasurement = (type & 2) ? 0 : 1;
    s.MorV = IsMassMeter(type) ? 1 : 0;
    switch (type & 0x70) {
    case 0x30: s.ReportType = 2; break;
    case 0x40: s.ReportType = 5; break;
    default: s.ReportType = s.Channel == 0 ? 1 : 0; break;
    }
    return s;
}

}  // namespace K57
