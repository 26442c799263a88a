#include "PublishOutbox.h"

#include "FileLockWait.h"
#include "NoFollowFile.h"
#include "PublishQueue.h"
#include "ReplaceFile.h"

#include <QFile>
#include <QLoggingCategory>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

Q_DECLARE_LOGGING_CATEGORY(lcQueue)

namespace {

constexpr int kFields = 1 + kSinks * kArchiveKinds + 2;

int Open(const QString& path, int flags)
{
    QString error;
    const int fd = OpenNoFollow(path, flags, 0600, &error);
    if (fd < 0)
        throw PublishQueueError(QStringLiteral("%1 (the publishing outbox)").arg(error).toStdString());
    return fd;
}

[[noreturn]] void Fail(const QString& path, const char* what)
{
    throw PublishQueueError(QStringLiteral("%1: %2: %3").arg(path, QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno))).toStdString());
}

}  // namespace

PublishOutbox::PublishOutbox(const QString& programFolder) : m_path(programFolder + QStringLiteral("/PublishOutbox.dat"))
{
    m_lockFd = Open(programFolder + QStringLiteral("/PublishOutbox.lock"), O_RDWR | O_CREAT);
    WaitForFileLock(m_lockFd);
    QString error;
    const int fd = OpenNoFollow(m_path, O_RDONLY, 0, &error);
    if (fd < 0) {
        if (errno == ENOENT)
            return;
        ::close(m_lockFd);
        throw PublishQueueError(QStringLiteral("%1 (the publishing outbox)").arg(error).toStdString());
    }
    QFile file;
    file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
    int broken = 0;
    // One short line per meter; a longer one is damage.
    for (QByteArray line; !(line = file.readLine(4096)).isEmpty();) {
        const QList<QByteArray> fields = line.trimmed().split(' ');
        bool ok = fields.size() == kFields;
        OutboxMark mark;
        for (int i = 0; ok && i < kSinks * kArchiveKinds; ++i)
            mark.taken[size_t(i / kArchiveKinds)].rows[size_t(i % kArchiveKinds)] = fields[1 + i].toUInt(&ok);
        if (ok)
            mark.pid = fields[kFields - 2].toLongLong(&ok);
        if (!ok || fields[0].isEmpty()) {
            ++broken;
            continue;
        }
        mark.archiveFolder = QString::fromUtf8(QByteArray::fromPercentEncoding(fields[kFields - 1]));
        m_marks[QString::fromUtf8(QByteArray::fromPercentEncoding(fields[0]))] = mark;
    }
    if (broken)
        qCWarning(lcQueue).noquote() << QStringLiteral("%1: %2 unreadable lines skipped").arg(m_path).arg(broken);
}

PublishOutbox::~PublishOutbox() { ::close(m_lockFd); }

const OutboxMark* PublishOutbox::Find(const QString& serial) const
{
    const auto it = m_marks.find(serial);
    return it == m_marks.end() ? nullptr : &it->second;
}

void PublishOutbox::Save()
{
    QByteArray text;
    for (const auto& [serial, mark] : m_marks) {
        text.append(serial.toUtf8().toPercentEncoding());
        for (const RowCounts& counts : mark.taken)
            for (const uint32_t rows : counts.rows)
                text.append(' ').append(QByteArray::number(rows));
        text.append(' ').append(QByteArray::number(mark.pid)).append(' ');
        text.append(mark.archiveFolder.toUtf8().toPercentEncoding()).append('\n');
    }
    if (!ReplaceFile(m_path, text, 0600))
        Fail(m_path, "cannot write the publishing outbox");
}
