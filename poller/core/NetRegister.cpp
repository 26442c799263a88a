/*
 * Writes and removes a meter's entries in two ini files. In the settings file, the Devises list
 * maps the serial to the device name; the register has one section per serial. Add writes the keys
 * in a fixed order, and delete removes the list key, plus the section only when a serial is given.
 */
#include "NetRegister.h"

#include "ProgramSettings.h"
#include "TIniFile.h"

void AddMeterToRegister(TIniFile& settings, TIniFile& reg, const FoundMeter& meter)
{
    settings.WriteString(ProgramSettings::DevisesSection(), meter.Serial, meter.DeviceName);
    const QString& s = meter.Serial;
    reg.WriteInteger(s, QStringLiteral("DeviseTipe"), meter.DeviceType);
    reg.WriteString(s, QStringLiteral("Serial"), meter.Serial);
    reg.WriteInteger(s, QStringLiteral("NetAddress"), meter.NetAddress);
    reg.WriteString(s, QStringLiteral("PC Port"), meter.PcPort);
    reg.WriteInteger(s, QStringLiteral("ConnectType"), meter.ConnectType);
    // With an empty number no key is written, so a number already in an existing section stays.
    if (!meter.TelephoneNumber.isEmpty())
        reg.WriteString(s, QStringLiteral("TelephoneNumbe"), meter.TelephoneNumber);
    reg.WriteString(s, QStringLiteral("Windows Class"), QString());
    reg.WriteString(s, QStringLiteral("Windows Name"), QString());
    reg.WriteString(s, QStringLiteral("Auto"), QStringLiteral("0"));
}

void DeleteMeterFromRegister(TIniFile& settings, TIniFile& reg, const QString& key,
                             const std::optional<QString>& recordSerial)
{
    settings.DeleteKey(ProgramSettings::DevisesSection(), key);
    if (recordSerial)
        reg.EraseSection(*recordSerial);
}
