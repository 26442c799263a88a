// Changes to the register: adding a meter that a scan found, and deleting
// one. The register is section "Devises" of the settings file (the list) and
// one section per meter in VgDevices.ini; both are written at once.
#pragma once

#include <QString>
#include <optional>

class TIniFile;

struct FoundMeter {
    QString Serial;
    int DeviceType = 0;
    QString DeviceName;
    int NetAddress = 0;
    QString PcPort;
    int ConnectType = 1;          // 2: behind a modem
    QString TelephoneNumber;      // written only when not empty (remote, "Сохранить в файле")
};

// Writes the "Devises" key and the meter's section in the order the register
// keeps them; an existing key or section is updated in place.
void AddMeterToRegister(TIniFile& settings, TIniFile& reg, const FoundMeter& meter);

// Removes the "Devises" key and, when the node had a record, the meter's
// section. The archive files stay.
void DeleteMeterFromRegister(TIniFile& settings, TIniFile& reg, const QString& key,
                             const std::optional<QString>& recordSerial);
