#include "ProgramFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

QString ProgramFolder(const QStringList& arguments)
{
    const QString option = QStringLiteral("--home");
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments.at(i);
        if (a == option && i + 1 < arguments.size())
            return QDir(arguments.at(i + 1)).absolutePath();
        if (a.startsWith(option + QLatin1Char('=')))
            return QDir(a.mid(option.size() + 1)).absolutePath();
    }
    return QCoreApplication::applicationDirPath();
}

QString ProgramFolderProblem(const QString& folder, bool writable)
{
    const QFileInfo info(folder);
    if (folder.isEmpty())
        return QStringLiteral("--home: the program folder is empty");
    if (!info.exists())
        return QStringLiteral("program folder %1 does not exist").arg(folder);
    if (!info.isDir())
        return QStringLiteral("program folder %1 is not a folder").arg(folder);
    if (!info.isReadable() || !info.isExecutable())
        return QStringLiteral("program folder %1 cannot be read").arg(folder);
    if (writable && !info.isWritable())
        return QStringLiteral("program folder %1 cannot be written").arg(folder);
    return {};
}
