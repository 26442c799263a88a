/*
 * Fills the settings from the serial's section of Device_1.ini. A missing numeric key resets its
 * field to 0, while a missing device text keeps the field's current value.
 */
#include "SDeviceSettings.h"

#include "TIniFile.h"

void SDeviceSettings::Load(const TIniFile& device1, const QString& serial)
{
    Version = device1.ReadFloat(serial, QStringLiteral("Version"), 0);
    DeviceSerial = device1.ReadInteger(serial, QStringLiteral("DeviceSerial"), 0);
    Type = device1.ReadInteger(serial, QStringLiteral("Type"), 0);
    DeviceType = device1.ReadInteger(serial, QStringLiteral("DeviceType"), 0);
    Channel = device1.ReadInteger(serial, QStringLiteral("Channel"), 0);
    FirstDevice = device1.ReadString(serial, QStringLiteral("FirstDevice"), FirstDevice);
    SecondDevice = device1.ReadString(serial, QStringLiteral("SecondDevice"), SecondDevice);
    Password = device1.ReadInteger(serial, QStringLiteral("Password"), 0);
}
