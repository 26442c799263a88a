// The meter's type code and version texts, and the settings derived from the
// type code's bits: bit 1 energy in Gcal, bit 2 clear a mass meter, bits 4..6
// the device type, bit 7 a two-channel meter whose bit 3 names the channel.
#pragma once

#include <QByteArray>
#include <optional>

namespace K57 {

// The firmware version in a version text that may start with non-digits ("V1.75").
double VersionFromText(const QByteArray& text);

// The type code text: decimal from version 1.2, hexadecimal below. Meters below
// version 1.8 report an older code that is converted; nullopt for an unknown one.
std::optional<int> TypeFromText(const QByteArray& text, double version);

struct TypeSettings {
    int DeviceType = 0;
    int Channel = 0;  // 0 single channel, 1 or 2 for a two-channel meter
    int SystemOfMeasurement = 0;
    int MorV = 0;  // 1 for a mass meter
    int ReportType = 0;
};
TypeSettings SettingsOfType(int type);

inline bool IsMassMeter(int type) { return (type & 4) == 0; }

}  // namespace K57
