/*
 * Wraps one POSIX file descriptor for the table layer: opening with a no-follow rule for writing,
 * positioned reads and writes that loop until complete, fdatasync, flock open locks and
 * open-file-description byte-range locks. Each failure throws a DbfError naming the path and the
 * system error text. The descriptor belongs to the object and is closed in the destructor.
 * ReplaceWhole writes a whole file through a temporary DbfFile and then renames it over the
 * target.
 */
#include "DbfFile.h"

#include "DbfError.h"
#include "NoFollowFile.h"

#include <QFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString SystemError(const char* what)
{
    return QStringLiteral("%1: %2").arg(QString::fromLatin1(what), QString::fromLocal8Bit(std::strerror(errno)));
}

}  // namespace

DbfFile::DbfFile(const QString& path, Access access) : m_path(path)
{
    // A file written to is never reached through a symbolic link: a link
    // planted in the archive folder would have the rows (or a fresh empty
    // table) written into whatever it points to.
    if (access == Access::Read) {
        // Retries an open that a signal interrupted, since EINTR says nothing about the file.
        do
            m_fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        while (m_fd < 0 && errno == EINTR);
    } else {
        QString ignored;
        // Any error text OpenNoFollow produces is discarded, because the errno check below and the
        // final check build the message.
        m_fd = OpenNoFollow(path, O_RDWR | (access == Access::Create ? O_CREAT | O_TRUNC : 0), 0666, &ignored);
        if (m_fd < 0 && errno == ELOOP)
            throw DbfError(path, QStringLiteral("is a symbolic link: a table is written only as a file of its own"));
    }
    if (m_fd < 0)
        throw DbfError(path, SystemError(access == Access::Create ? "cannot create" : "cannot open"));
}

DbfFile::~DbfFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

int64_t DbfFile::Size() const
{
    struct stat st;
    if (::fstat(m_fd, &st) != 0)
        throw DbfError(m_path, SystemError("cannot read the file size"));
    return st.st_size;
}

int64_t DbfFile::ReadAt(int64_t offset, void* data, int64_t size) const
{
    auto* out = static_cast<char*>(data);
    int64_t done = 0;
    // pread may return fewer bytes than asked, so it is called until everything is read or the end
    // of the file is reached.
    while (done < size) {
        const ssize_t n = ::pread(m_fd, out + done, size - done, offset + done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw DbfError(m_path, SystemError("read error"));
        // Zero means end of file: the loop stops and returns the shorter count, which ReadExactly
        // turns into an error.
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

void DbfFile::ReadExactly(int64_t offset, void* data, int64_t size, const char* what) const
{
    const int64_t n = ReadAt(offset, data, size);
    if (n != size)
        throw DbfError(m_path, QStringLiteral("truncated: %1 needs %2 bytes at offset %3, the file has %4")
                                   .arg(QString::fromLatin1(what), QString::number(size), QString::number(offset), QString::number(offset + n)));
}

void DbfFile::WriteAt(int64_t offset, const void* data, int64_t size)
{
    const auto* in = static_cast<const char*>(data);
    int64_t done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(m_fd, in + done, size - done, offset + done);
        if (n < 0 && errno == EINTR)
            continue;
        // A pwrite that returns zero is treated as an error, because retrying it could loop
        // forever.
        if (n <= 0)
            throw DbfError(m_path, SystemError("write error"));
        done += n;
    }
}

void DbfFile::Truncate(int64_t size)
{
    if (::ftruncate(m_fd, size) != 0)
        throw DbfError(m_path, SystemError("cannot truncate"));
}

void DbfFile::Sync()
{
    if (::fdatasync(m_fd) != 0)
        throw DbfError(m_path, SystemError("cannot flush to disk"));
}

bool DbfFile::TryLockOpen(bool exclusive) const
{
    // LOCK_NB makes the call fail at once instead of waiting; only EINTR causes a retry.
    while (::flock(m_fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            return false;
        if (errno != EINTR)
            throw DbfError(m_path, SystemError("cannot lock the file"));
    }
    return true;
}

void DbfFile::UnlockOpen() const { ::flock(m_fd, LOCK_UN); }

namespace {

struct flock Range(short type, int64_t offset, int64_t length)
{
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = offset;
    lock.l_len = length;
    return lock;
}

}  // namespace

bool DbfFile::TryLockRange(int64_t offset, int64_t length, bool exclusive) const
{
    struct flock lock = Range(exclusive ? F_WRLCK : F_RDLCK, offset, length);
    // F_OFD_SETLK never waits: a conflicting lock shows up as EAGAIN or EACCES and is reported as
    // false.
    while (::fcntl(m_fd, F_OFD_SETLK, &lock) != 0) {
        if (errno == EAGAIN || errno == EACCES)
            return false;
        if (errno != EINTR)
            throw DbfError(m_path, SystemError("cannot lock a byte range"));
    }
    return true;
}

void DbfFile::UnlockRange(int64_t offset, int64_t length) const
{
    struct flock lock = Range(F_UNLCK, offset, length);
    ::fcntl(m_fd, F_OFD_SETLK, &lock);
}

DbfFile::LockedBytes DbfFile::WriteLockedElsewhere(int64_t offset, int64_t length) const
{
    struct flock lock = Range(F_RDLCK, offset, length);
    // Probing with a read lock reports only locks that conflict with reading, which are write
    // locks. Locks held through this same open file never conflict, so they are not reported.
    if (::fcntl(m_fd, F_OFD_GETLK, &lock) != 0)
        throw DbfError(m_path, SystemError("cannot test a byte-range lock"));
    if (lock.l_type == F_UNLCK)
        return {};
    // An l_len of 0 means the lock reaches past any end, so the range end is used instead. With
    // offset 100 and length 50, a lock at 120 of length 10 gives bytes 120 to 129, and a lock at
    // 80 of length 0 gives 100 to 149.
    const int64_t end = lock.l_len == 0 ? offset + length : std::min(offset + length, int64_t(lock.l_start + lock.l_len));
    return {std::max<int64_t>(offset, lock.l_start), end - 1};
}

void DbfFile::ReplaceWhole(const QString& path, const QByteArray& bytes, const QString& failure)
{
    // Named for this process and call: two processes (or two calls) writing
    // the same file each rename their own whole copy, never one the other is writing.
    static std::atomic<unsigned> calls{0};
    // The process id plus a per-process call counter, for example "t.dbf.4711-0.new", keeps
    // concurrent writers off each other's temporary copy.
    const QString temporary = path + QStringLiteral(".%1-%2.new").arg(::getpid()).arg(calls++);
    try {
        // The inner scope closes the temporary file before the rename.
        DbfFile out(temporary, Access::Create);
        out.WriteAt(0, bytes.constData(), bytes.size());
        // Flushes the data before the rename, so the name is switched only to a copy that is
        // already on disk.
        out.Sync();
    } catch (const DbfError& e) {
        QFile::remove(temporary);
        throw DbfError(path, failure + QStringLiteral(": ") + e.Message());
    }
    // rename replaces the target in one step: readers see either the old file or the new one.
    if (::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) != 0) {
        QFile::remove(temporary);
        throw DbfError(path, failure);
    }
}
