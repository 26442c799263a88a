// The program folder: the executable's folder, or the folder given with
// `--home DIR` (or `--home=DIR`). Settings, register and placement files and
// the first-start folders derive from it.
#pragma once

#include <QString>
#include <QStringList>

QString ProgramFolder(const QStringList& arguments);

// Why a folder given with --home cannot serve as the program folder (missing,
// not a folder, not readable, or not writable when the program writes there);
// empty when it can.
QString ProgramFolderProblem(const QString& folder, bool writable);

// The refusal of a program folder without its settings file, naming the file looked for.
QString MissingSettingsText(const QString& settingsPath);
