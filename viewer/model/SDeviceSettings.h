// The opened meter's values from Device_1.ini, refilled at each opening and
// handed to the report dialogs.
#pragma once

#include <QString>
#include <cstdint>

class TIniFile;

struct SDeviceSettings {
    double Version = 0;
    int32_t DeviceSerial = 0;
    int32_t Type = 0;  // bit value 4: volumes in m3 (else masses in t); bit value 2: energy in Gcal (else GJ)
    int32_t DeviceType = 0;  // meter kind; 3 is a water meter without return temperature and energy
    int32_t Channel = 0;  // 0 single meter, 1 first channel of a pair, 2 second channel
    QString FirstDevice;
    QString SecondDevice;
    int32_t Password = 0;

    // Reads the section named by the serial. A missing FirstDevice or
    // SecondDevice key keeps the value held from the meter opened before.
    void Load(const TIniFile& device1, const QString& serial);

    bool Volumes() const { return Type & 4; }
    bool Gigacalories() const { return Type & 2; }
    bool WaterMeter() const { return DeviceType == 3; }
    bool WithoutCaseTemperature() const { return Version >= 1.75; }
};
