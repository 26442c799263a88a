// What the poller's and the viewer's trees show of a registered meter: the
// node text ("№" + the serial as a number, the kind of meter and, for a
// two-channel meter, its partner, from the plug-in's per-meter settings file
// Device_1.ini) and the plug-in library its type needs.
#pragma once

#include <QString>

class TIniFile;

// "Тепловодосчетчик K57" and the like, by Device_1.ini "DeviceType".
QString MeterKindText(int deviceType);
QString MeterNodeText(int serialNumber, const TIniFile& device1);
QString PluginLibraryPath(const QString& libraryFolder, const QString& typeText);
