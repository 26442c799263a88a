#include "ReplaceFile.h"

#include "NoFollowFile.h"
#include "WriteAll.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

void SyncFolder(const QString& path)
{
    // After the rename the new bytes are in place; making the rename itself
    // durable is all that is left, and its failure cannot bring the old file back.
    const int fd = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace

bool ReplaceFile(const QString& path, const QByteArray& bytes, mode_t mode, struct stat* written)
{
    const QString temporary = path + QStringLiteral(".new");
    const QByteArray temporaryName = QFile::encodeName(temporary);
    ::unlink(temporaryName.constData());
    QString ignored;
    // Owner only until the bytes are whole: the final mode is set before the rename.
    const int fd = OpenNoFollow(temporary, O_WRONLY | O_CREAT | O_EXCL, 0600, &ignored);
    if (fd < 0)
        return false;
    // fsync reports what the writes could not: data that never reached the disk.
    if (!WriteAll(fd, bytes.constData(), bytes.size()) || ::fsync(fd) != 0 || ::fchmod(fd, mode) != 0 ||
        ::rename(temporaryName.constData(), QFile::encodeName(path).constData()) != 0) {
        const int error = errno;
        ::close(fd);
        ::unlink(temporaryName.constData());
        errno = error;
        return false;
    }
    if (written)
        ::fstat(fd, written);
    ::close(fd);
    SyncFolder(path);
    return true;
}
