/*
 * Keeps one temporary folder per process, under /dev/shm when that exists, and writes fuzz inputs
 * into it as named files that Put replaces for each input.
 */
#include "FuzzScratch.h"

#include "FuzzTargets.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace FuzzScratch {

QString Folder()
{
    static QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm/vgfuzz-XXXXXX")
                                                                         : QDir::tempPath() + QStringLiteral("/vgfuzz-XXXXXX"));
    FuzzCheck(dir.isValid(), "a scratch folder");
    return dir.path();
}

QString Path(const QString& name)
{
    return Folder() + QLatin1Char('/') + name;
}

void Put(const QString& name, const QByteArray& bytes, bool keepEmpty)
{
    QFile file(Path(name));
    // Removing first means a skipped empty piece leaves no stale file from the previous input.
    file.remove();
    if (bytes.isEmpty() && !keepEmpty)
        return;
    FuzzCheck(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size(), "a scratch file");
}

}  // namespace FuzzScratch
