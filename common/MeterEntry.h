// A registered meter's section in the register file (VgDevices.ini, one
// section per key of "Devises"), as the poller's and the viewer's trees read
// it: the same keys, defaults and integer rule for both.
#pragma once

#include <QString>

#include <variant>

class TIniFile;

struct MeterEntry {
    int DeviceType = 0;  // "DeviseTipe", the plug-in's type number
    int NetAddress = 5;
    QString Serial;
    QString PcPort;
    int ConnectType = 1;  // 1 a local line, 2 behind a modem
    QString TelephoneNumber;
    QString WindowsClass;
    QString WindowsName;
};

// The first integer key (DeviseTipe, NetAddress, ConnectType, in this order)
// whose text is not an integer.
struct MeterEntryError {
    QString key;
    QString text;
};

std::variant<MeterEntry, MeterEntryError> ReadMeterEntry(const TIniFile& registry, const QString& section);
