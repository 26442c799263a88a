/*
 * Works out which folder the program uses and whether it can serve. ProgramFolder scans the
 * arguments for --home, ProgramFolderProblem judges the folder that results, and
 * MissingSettingsText words the refusal when the settings file is absent.
 */
#include "ProgramFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

QString ProgramFolder(const QStringList& arguments)
{
    // The last --home counts, as it does for the command-line parser.
    const QString option = QStringLiteral("--home");
    QString folder;
    bool given = false;
    // Index 0 is the program's own path, so the scan starts at 1, and "--" stops it; for example
    // "--home a --home=b" gives "b".
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments.at(i);
        if (a == QLatin1String("--"))
            break;
        // A bare "--home" as the last argument has no value and is ignored.
        if (a == option && i + 1 < arguments.size()) {
            folder = arguments.at(++i);
            given = true;
        } else if (a.startsWith(option + QLatin1Char('='))) {
            folder = a.mid(option.size() + 1);
            given = true;
        }
    }
    // A relative folder is made absolute against the current directory.
    return given ? QDir(folder).absolutePath() : QCoreApplication::applicationDirPath();
}

QString ProgramFolderProblem(const QString& folder, bool writable)
{
    const QFileInfo info(folder);
    // The checks run in order and the first that fails names the reason; a folder must be both
    // readable and executable to be listed and entered.
    if (folder.isEmpty())
        return QStringLiteral("--home: папка программы не указана (пустое значение)");
    if (!info.exists())
        return QStringLiteral("папки программы %1 нет").arg(folder);
    if (!info.isDir())
        return QStringLiteral("%1 — не папка: папкой программы быть не может").arg(folder);
    if (!info.isReadable() || !info.isExecutable())
        return QStringLiteral("папку программы %1 нельзя прочитать").arg(folder);
    if (writable && !info.isWritable())
        return QStringLiteral("в папку программы %1 нельзя записывать").arg(folder);
    return {};
}

QString MissingSettingsText(const QString& settingsPath)
{
    return QStringLiteral("Не найден файл настроек %1.").arg(QDir::toNativeSeparators(settingsPath));
}
