#include "RuntimeFolder.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

void SetRuntimeFolder()
{
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        return;
    const QByteArray folder = QFile::encodeName(QDir::tempPath()) + "/runtime-" + QByteArray::number(uint(::getuid()));
    if (::mkdir(folder.constData(), 0700) != 0) {
        struct stat info {};
        // Someone else's folder, or no folder: leave it to Qt, which will say why.
        if (::lstat(folder.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
            return;
        if ((info.st_mode & 0777) != 0700 && ::chmod(folder.constData(), 0700) != 0)
            return;
    }
    qputenv("XDG_RUNTIME_DIR", folder);
}
