/*
 * Takes the schedule lock in the constructor. It opens or creates the lock file without following
 * links, then tries a non-blocking exclusive flock. On success it replaces the file's content with
 * this process's id; on failure it keeps the holder's id read from the file for the message.
 */
#include "ScheduleLock.h"

#include "NoFollowFile.h"

#include <QByteArray>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

ScheduleLock::ScheduleLock(const QString& programFolder)
{
    const QString path = programFolder + QStringLiteral("/VgNet_K57.lock");
    QString ignored;
    const int fd = OpenNoFollow(path, O_RDWR | O_CREAT, 0600, &ignored);
    if (fd < 0) {
        m_error = QStringLiteral("%1: не открывается: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    // LOCK_NB makes a lock held elsewhere fail at once instead of waiting.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        m_heldElsewhere = true;
        char pid[32] = {};
        // Reading one byte less than the buffer keeps a terminating zero after the text.
        [[maybe_unused]] const ssize_t got = ::pread(fd, pid, sizeof pid - 1, 0);
        m_error = QStringLiteral("по расписанию папку %1 уже опрашивает другой процесс VgNet_K57 (PID %2)")
                      .arg(programFolder, QString::fromLatin1(pid).trimmed());
        ::close(fd);
        return;
    }
    const QByteArray own = QByteArray::number(qint64(::getpid())) + '\n';
    // Truncating first keeps a longer previous id from leaving digits behind.
    if (::ftruncate(fd, 0) == 0)
        [[maybe_unused]] const ssize_t written = ::pwrite(fd, own.constData(), size_t(own.size()), 0);
    m_fd = fd;
}

ScheduleLock::~ScheduleLock()
{
    if (m_fd >= 0)
        ::close(m_fd);  // releases the lock
}
