// The text of a meter node: "№" + the serial as a number, the kind of meter
// and, for a two-channel meter, its partner, from the plug-in's per-meter
// settings file Device_1.ini.
#pragma once

#include <QString>

class TIniFile;

QString MeterNodeText(int serialNumber, const TIniFile& device1);
