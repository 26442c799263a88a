// Meter serial numbers name files (the archive tables, the memory image) and
// settings sections, so a serial that could lead out of its folder is refused.
#pragma once

#include <QString>

// Not empty, no path separator, no "..", no control characters.
bool IsSafeSerial(const QString& serial);
