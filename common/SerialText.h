// Meter serial numbers name files (the archive tables, the memory image) and
// settings sections, so a serial that could lead out of its folder is refused.
#pragma once

#include <QString>

// Not empty, no path separator, no "..", no control characters; none of the
// pattern characters '*' and '?' (a file lookup must never reach another
// meter's files), no leading dot (a hidden file), no leading or trailing
// blank (a profile section name is trimmed, so " 1049" would alias "1049").
bool IsSafeSerial(const QString& serial);

// A serial a meter reports, before it becomes a register section and a
// settings key: safe as above, and none of the characters that would end or
// split a profile line ('[', ']', '=').
bool IsRegisterSerial(const QString& serial);
