// A program folder for the poller benches: its archive folder made and the
// settings file naming the plug-in folder, the archives and the pages.
#pragma once

#include "TIniFile.h"

#include <QDir>
#include <QTemporaryDir>

inline void WriteBenchFolder(const QTemporaryDir& home)
{
    QDir().mkpath(home.filePath("Baza"));
    TIniFile settings(home.filePath("VgNetk57.ini"));
    settings.WriteString("Adjustments Main", "PathLib", QStringLiteral(VG_BIN_DIR "/Lib"));
    settings.WriteString("Adjustments Main", "PathBaza", home.filePath("Baza"));
    settings.WriteString("Adjustments Main", "PathHTML", home.filePath("Html"));
}
