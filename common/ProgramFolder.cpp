#include "ProgramFolder.h"

#include <QCoreApplication>
#include <QDir>

QString ProgramFolder(const QStringList& arguments)
{
    const qsizetype i = arguments.indexOf(QStringLiteral("--home"));
    if (i >= 0 && i + 1 < arguments.size())
        return QDir(arguments.at(i + 1)).absolutePath();
    return QCoreApplication::applicationDirPath();
}
