// What the reports button gives each dialog, apart from the entry texts: the
// kind by the meter's DeviceType and, for the archive kinds, the partner
// meter of a channel pair from the register.
#pragma once

#include "ArchiveFiles.h"
#include "ReportRequest.h"

class TIniFile;

// Caption, kind, folder, serial, settings and (archive kinds) the partner:
// the serial itself and type 0 for a single meter; for Channel 1 the register
// section SecondDevice, for Channel 2 FirstDevice, whose missing "Serial" is
// 0, except 1 for the hourly report of a second channel.
ReportRequest MakeReportRequest(ArchiveKind source, const QString& archiveFolder, const QString& serial,
                                const SDeviceSettings& settings, const TIniFile& registry);
