/*
 * Opens a path with O_NOFOLLOW, O_CLOEXEC and O_NONBLOCK added, retrying after EINTR, and refuses
 * anything that is not a regular file. Blocking mode is restored unless the caller asked for
 * O_NONBLOCK.
 */
#include "NoFollowFile.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int OpenNoFollow(const QString& path, int flags, int mode, QString* error)
{
    // Non-blocking while it is checked: a FIFO planted in its place must not hang the open.
    int fd;
    do
        fd = ::open(QFile::encodeName(path).constData(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, mode);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int code = errno;
        struct stat st {};
        // ELOOP is checked with lstat so that the message calls the path a link only when its last
        // component really is one.
        const bool link = code == ELOOP && ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
        *error = QStringLiteral("%1: %2").arg(path, link ? QStringLiteral("is a symbolic link; it is not followed")
                                                         : QString::fromLocal8Bit(std::strerror(code)));
        // errno is set again because lstat may have changed it, so callers see the open's own
        // error.
        errno = code;
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *error = QStringLiteral("%1: is not a regular file").arg(path);
        ::close(fd);
        // The descriptor is closed before returning, and callers get EINVAL in errno for a path
        // that is not a regular file.
        errno = EINVAL;
        return -1;
    }
    if (!(flags & O_NONBLOCK))
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}
