#include "ProfileStorage.h"

#include "SecretFiles.h"
#include "TIniFile.h"
#include "WriteAll.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

[[noreturn]] void Fail(const QString& what, const QString& path, int error)
{
    const QString reason = QString::fromLocal8Bit(std::strerror(error));
    throw TIniError(QStringLiteral("%1 %2: %3").arg(what, path, reason).toStdString());
}

ProfileStamp StampOf(const struct stat& st)
{
    return ProfileStamp{true, st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// A fresh file beside the target, so that the rename stays within one file system.
int CreateTemporary(const QByteArray& path, QByteArray* name)
{
    for (int attempt = 0;; ++attempt) {
        *name = path + ".tmp" + QByteArray::number(::getpid()) + '.' + QByteArray::number(attempt);
        // Owner only until the text is whole: its final mode is set before the rename.
        const int fd = ::open(name->constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST || attempt >= 100)
            return fd;
    }
}

// What the process gives a new file: 0666 less the umask, read without
// changing it (umask(2) would, for every thread at once).
mode_t NewFileMode()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly))
        for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine())
            if (line.startsWith("Umask:"))
                return 0666 & ~mode_t(line.mid(6).trimmed().toUInt(nullptr, 8));
    return 0644;
}

// The replacement keeps the mode of the file it replaces (a new file gets the
// process's default); a text that holds a secret is never left readable by
// anyone but the owner.
mode_t ReplacementMode(const QByteArray& target, const QByteArray& bytes)
{
    struct stat old {};
    mode_t mode = ::stat(target.constData(), &old) == 0 ? old.st_mode & 07777 : NewFileMode();
    if (HoldsSecret(bytes))
        mode &= ~mode_t(077);
    return mode;
}

void SyncFolder(const QByteArray& path)
{
    // After the rename the new text is in place; making the rename itself durable
    // is all that is left, and its failure cannot bring the old file back.
    const int fd = ::open(QFile::encodeName(QFileInfo(QFile::decodeName(path)).absolutePath()).constData(),
                          O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace

bool ProfileStamp::operator==(const ProfileStamp& o) const
{
    return exists == o.exists && device == o.device && inode == o.inode && size == o.size &&
           SameTime(modified, o.modified) && SameTime(changed, o.changed);
}

ProfileStamp StatProfileFile(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? StampOf(st) : ProfileStamp{};
}

ProfileStamp ReadProfileFile(const QString& path, QByteArray* bytes)
{
    bytes->clear();
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return ProfileStamp{};
        Fail(QStringLiteral("cannot read profile file"), path, errno);
    }
    struct stat st {};
    int error = 0;
    if (::fstat(fd, &st) != 0) {
        error = errno;
    } else {
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                error = errno;
            if (n <= 0)
                break;
            bytes->append(buffer, n);
        }
    }
    ::close(fd);
    if (error != 0)
        Fail(QStringLiteral("cannot read profile file"), path, error);
    return StampOf(st);
}

ProfileStamp ReplaceProfileFile(const QString& path, const QByteArray& bytes)
{
    const QByteArray target = QFile::encodeName(path);
    QByteArray temporary;
    const int fd = CreateTemporary(target, &temporary);
    if (fd < 0)
        Fail(QStringLiteral("cannot write profile file"), path, errno);

    struct stat written {};
    int error = 0;
    // fsync reports what the writes could not: data that never reached the disk.
    if (!WriteAll(fd, bytes.constData(), bytes.size()) || ::fsync(fd) != 0 || ::fchmod(fd, ReplacementMode(target, bytes)) != 0)
        error = errno;
    if (error == 0 && ::rename(temporary.constData(), target.constData()) != 0)
        error = errno;
    if (error != 0) {
        ::close(fd);
        ::unlink(temporary.constData());
        Fail(QStringLiteral("cannot write profile file"), path, error);
    }
    // Stamped by descriptor after the rename: the inode and times of our own file.
    ::fstat(fd, &written);
    ::close(fd);
    SyncFolder(target);
    return StampOf(written);
}

ProfileLock::ProfileLock(const QString& path)
{
    const QString lockPath = path + QStringLiteral(".lock");
    m_fd = ::open(QFile::encodeName(lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (m_fd < 0)
        Fail(QStringLiteral("cannot lock profile file %1 with").arg(path), lockPath, errno);
    while (::flock(m_fd, LOCK_EX) != 0) {
        if (errno == EINTR)
            continue;
        const int error = errno;
        ::close(m_fd);
        Fail(QStringLiteral("cannot lock profile file %1 with").arg(path), lockPath, error);
    }
}

ProfileLock::~ProfileLock()
{
    ::close(m_fd);  // closing the last descriptor releases the lock
}
