// The settings of one meter that the reading run uses, as TestDevice loads
// them from Device_1.ini (one section per meter serial).
#pragma once

#include <QString>
#include <cstdint>

struct TDevice1Settings {
    double Version = 0;  // firmware version: selects record layouts and scalings
    int DeviceSerial = 0;
    int Type = 0;  // type code: bit 1 energy in Gcal, bit 2 clear a mass meter
    int DeviceType = 0;
    int Type2 = 0;  // second copy of Type
    int Channel = 0;
    QString FirstDevice;
    QString SecondDevice;
    int MassSelector = 0;  // non-zero: read the mass parameters 48, 62, 8
    uint32_t Password = 0;
};
