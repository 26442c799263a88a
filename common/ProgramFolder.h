// The program folder: the executable's folder, or the folder given with
// `--home DIR`. Settings, register and placement files and the first-start
// folders derive from it.
#pragma once

#include <QString>
#include <QStringList>

QString ProgramFolder(const QStringList& arguments);
