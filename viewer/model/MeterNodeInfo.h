// The viewer's record of a meter node: the register values of one meter whose
// plug-in library is present. Only Serial and PathBaza are used afterwards.
// Its own name: the plug-in API's TTreeInfo is another record.
#pragma once

#include <QString>
#include <cstdint>

struct MeterNodeInfo {
    uint8_t DeviceType = 0;  // plug-in type number, "DeviseTipe" modulo 256
    uint8_t NetAddress = 5;
    QString Serial;
    QString PcPort;
    QString PathBaza;
    int32_t ConnectType = 1;
    QString TelephoneNumber;
    QString WindowsClass;
    QString WindowsName;
};
