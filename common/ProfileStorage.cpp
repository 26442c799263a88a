/*
 * Reads and replaces a settings file and returns a ProfileStamp for it: device, inode, size and
 * both times. Two stamps are equal only when every field matches. Every failure throws TIniError
 * with the operation, the path and the strerror text. ProfileLock holds an exclusive flock on a
 * companion file named path plus ".lock" for as long as the lock object exists.
 */
#include "ProfileStorage.h"

#include "FileLockWait.h"
#include "ReplaceFile.h"
#include "SecretFiles.h"
#include "TIniFile.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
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

// Compares seconds and nanoseconds, since timespec has no equality operator of its own.
bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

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
    // Only the permission bits of the old file are kept; for example, an old 0664 file whose new
    // text holds a secret is written as 0600.
    mode_t mode = ::stat(target.constData(), &old) == 0 ? old.st_mode & 07777 : NewFileMode();
    if (HoldsSecret(bytes))
        mode &= ~mode_t(077);
    return mode;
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
    // bytes is cleared first, so an absent file yields empty bytes together with the default
    // stamp.
    bytes->clear();
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // A missing file, or a non-directory along the path, reads as absent rather than as an
        // error; any other open failure throws.
        if (errno == ENOENT || errno == ENOTDIR)
            return ProfileStamp{};
        Fail(QStringLiteral("не удалось прочитать файл настроек"), path, errno);
    }
    struct stat st {};
    int error = 0;
    // The stamp comes from fstat of the open descriptor, so it describes the file whose bytes were
    // read even if the path is replaced meanwhile.
    if (::fstat(fd, &st) != 0) {
        error = errno;
    } else {
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            // The loop reads 64 KiB blocks until end of file and retries interrupted reads; any
            // other error is kept and thrown only after the descriptor is closed.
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
        Fail(QStringLiteral("не удалось прочитать файл настроек"), path, error);
    return StampOf(st);
}

ProfileStamp ReplaceProfileFile(const QString& path, const QByteArray& bytes)
{
    struct stat written {};
    // The stamp is built from the stat that ReplaceFile fills for the written file, not from a
    // fresh stat of the path.
    if (!ReplaceFile(path, bytes, ReplacementMode(QFile::encodeName(path), bytes), &written))
        Fail(QStringLiteral("не удалось записать файл настроек"), path, errno);
    return StampOf(written);
}

ProfileLock::ProfileLock(const QString& path)
{
    const QString lockPath = path + QStringLiteral(".lock");
    // The lock file is created when absent and is not removed here; its mode of 0666 is reduced by
    // the umask.
    m_fd = ::open(QFile::encodeName(lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (m_fd < 0)
        Fail(QStringLiteral("не удалось заблокировать файл настроек %1 через").arg(path), lockPath, errno);
    if (!WaitForFileLock(m_fd)) {
        // errno is saved before close can change it, so the thrown text names the lock's own
        // failure.
        const int error = errno;
        ::close(m_fd);
        Fail(QStringLiteral("не удалось заблокировать файл настроек %1 через").arg(path), lockPath, error);
    }
}

ProfileLock::~ProfileLock()
{
    ::close(m_fd);  // closing the last descriptor releases the lock
}
