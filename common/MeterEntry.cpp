/*
 * Reads one register section into a MeterEntry. The three integer keys are parsed first, and the
 * read stops with an error naming the first key whose text is not an integer. The text keys are
 * then copied with their defaults and cannot fail.
 */
#include "MeterEntry.h"

#include "TIniFile.h"

#include <tuple>

std::variant<MeterEntry, MeterEntryError> ReadMeterEntry(const TIniFile& registry, const QString& section)
{
    const auto text = [&](const char* key, const QString& def) {
        return registry.ReadString(section, QLatin1String(key), def);
    };
    MeterEntry entry;
    // Each default is text passed through the same parse, so a missing key gives 0, 5 or 1, while
    // a present but non-integer value ends the read.
    for (const auto& [key, def, value] : {std::tuple{"DeviseTipe", "0", &entry.DeviceType},
                                          std::tuple{"NetAddress", "5", &entry.NetAddress},
                                          std::tuple{"ConnectType", "1", &entry.ConnectType}}) {
        const QString t = text(key, QLatin1String(def));
        if (!TIniFile::ParseInteger(t, value))
            return MeterEntryError{QLatin1String(key), t};
    }
    entry.Serial = text("Serial", QStringLiteral("0"));
    entry.PcPort = text("PC Port", QStringLiteral("COM2"));
    entry.TelephoneNumber = text("TelephoneNumbe", QString());
    entry.WindowsClass = text("Windows Class", QString());
    entry.WindowsName = text("Windows Name", QString());
    return entry;
}
