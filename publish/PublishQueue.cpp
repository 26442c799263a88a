#include "PublishQueue.h"

#include <QFile>
#include <QLoggingCategory>
#include <QSaveFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcQueue, "vg.publish")

namespace {

// Rewrites past this many acknowledged bytes once they are half the file.
constexpr qint64 kCompactBytes = 4 << 20;

[[noreturn]] void Fail(const QString& path, const QString& what)
{
    throw PublishQueueError(QStringLiteral("%1: %2: %3").arg(path, what, QString::fromLocal8Bit(std::strerror(errno))).toStdString());
}

void WriteAll(int fd, const QByteArray& bytes, const QString& path)
{
    const char* p = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            Fail(path, QStringLiteral("cannot append to the publish queue"));
        p += n;
        left -= n;
    }
}

}  // namespace

PublishQueue::PublishQueue(const QString& folder, int limit)
    : m_dataPath(folder + QStringLiteral("/PublishQueue.dat")),
      m_headPath(folder + QStringLiteral("/PublishQueue.head")),
      m_limit(std::max(1, limit))
{
    const QString lockPath = folder + QStringLiteral("/PublishQueue.lock");
    m_lockFd = ::open(QFile::encodeName(lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_lockFd < 0)
        Fail(lockPath, QStringLiteral("cannot open the publish queue's lock"));
    if (::flock(m_lockFd, LOCK_EX | LOCK_NB) != 0) {
        ::close(m_lockFd);
        Fail(lockPath, QStringLiteral("the publish queue is held by another process"));
    }
    try {
        OpenData();
        Load();
    } catch (...) {
        if (m_fd >= 0)
            ::close(m_fd);
        if (m_headFd >= 0)
            ::close(m_headFd);
        ::close(m_lockFd);
        throw;
    }
}

PublishQueue::~PublishQueue()
{
    if (m_headFd >= 0)
        ::close(m_headFd);
    if (m_fd >= 0)
        ::close(m_fd);
    ::close(m_lockFd);
}

void PublishQueue::OpenData()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = ::open(QFile::encodeName(m_dataPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    struct stat st {};
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0)
        Fail(m_dataPath, QStringLiteral("cannot open the publish queue"));
    m_inode = uint64_t(st.st_ino);
}

void PublishQueue::Load()
{
    // The head counts only for the data file it was written for: after a
    // crash between a compaction's rename and its new head, all is sent again.
    QFile head(m_headPath);
    if (head.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> parts = head.readAll().trimmed().split(' ');
        if (parts.size() == 2 && parts[1].toULongLong() == m_inode)
            m_head = std::max<qint64>(0, parts[0].toLongLong());
    }
    QFile data(m_dataPath);
    if (!data.open(QIODevice::ReadOnly))
        Fail(m_dataPath, QStringLiteral("cannot read the publish queue"));
    const QByteArray bytes = data.readAll();
    if (m_head > bytes.size())
        m_head = 0;  // a head file from another queue: send everything again rather than lose rows
    qint64 at = m_head;
    int broken = 0;
    while (at < bytes.size()) {
        const qint64 end = bytes.indexOf('\n', at);
        if (end < 0)
            break;  // cut short by a crash before its sync
        const qint64 tab = bytes.indexOf('\t', at);
        if (tab >= 0 && tab < end) {
            m_entries.push_back({{bytes.mid(at, tab - at), bytes.mid(tab + 1, end - tab - 1)}, end + 1 - at});
        } else {
            // Skipped, and passed over together with the entry before it.
            ++broken;
            if (m_entries.empty())
                m_head = end + 1;
            else
                m_entries.back().bytes += end + 1 - at;
        }
        at = end + 1;
    }
    m_end = at;
    if (broken)
        qCWarning(lcQueue).noquote() << QStringLiteral("%1: %2 unreadable lines skipped").arg(m_dataPath).arg(broken);
    if (m_end < bytes.size() && ::ftruncate(m_fd, m_end) != 0)
        Fail(m_dataPath, QStringLiteral("cannot cut the unfinished line of the publish queue"));
    if (m_entries.empty())
        RemoveFront(0);
}

int PublishQueue::Append(const std::vector<Entry>& entries)
{
    if (entries.empty())
        return 0;
    QByteArray bytes;
    for (const Entry& e : entries)
        bytes.append(e.topic).append('\t').append(e.payload).append('\n');
    if (::lseek(m_fd, m_end, SEEK_SET) < 0)
        Fail(m_dataPath, QStringLiteral("cannot append to the publish queue"));
    WriteAll(m_fd, bytes, m_dataPath);
    if (::fsync(m_fd) != 0)
        Fail(m_dataPath, QStringLiteral("cannot sync the publish queue"));
    m_end += bytes.size();
    for (const Entry& e : entries)
        m_entries.push_back({e, qint64(e.topic.size() + e.payload.size() + 2)});
    const qsizetype excess = Size() - m_limit;
    if (excess <= 0)
        return 0;
    RemoveFront(excess);
    qCWarning(lcQueue).noquote() << QStringLiteral("%1: the publish queue is full (%2 rows): the %3 oldest rows were dropped")
                                        .arg(m_dataPath).arg(m_limit).arg(excess);
    return int(excess);
}

void PublishQueue::RemoveFront(qsizetype n)
{
    n = std::min(n, Size());
    for (qsizetype i = 0; i < n; ++i) {
        m_head += m_entries.front().bytes;
        m_entries.pop_front();
    }
    m_front += uint64_t(n);
    if (m_entries.empty()) {
        // Everything acknowledged: both files start over empty.
        if (::ftruncate(m_fd, 0) != 0)
            Fail(m_dataPath, QStringLiteral("cannot empty the publish queue"));
        m_head = m_end = 0;
        WriteHead();
        return;
    }
    if (m_head >= kCompactBytes && m_head * 2 >= m_end)
        Compact();
    else
        WriteHead();
}

void PublishQueue::WriteHead()
{
    // Rewritten in place at every acknowledgement, so it costs one small
    // write and no sync: a head lost or torn by a crash reads as no head, and
    // then acknowledged rows are sent again, never skipped.
    if (m_headFd < 0) {
        m_headFd = ::open(QFile::encodeName(m_headPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_headFd < 0)
            Fail(m_headPath, QStringLiteral("cannot record the publish queue's head"));
    }
    char text[kHeadBytes];
    std::memset(text, ' ', sizeof text);
    const int n = std::snprintf(text, sizeof text, "%lld %llu", static_cast<long long>(m_head),
                                static_cast<unsigned long long>(m_inode));
    text[n] = ' ';
    text[sizeof text - 1] = '\n';
    if (::pwrite(m_headFd, text, sizeof text, 0) != qint64(sizeof text))
        Fail(m_headPath, QStringLiteral("cannot record the publish queue's head"));
}

void PublishQueue::Compact()
{
    // The rest goes to a new file renamed over the old one; the head file
    // names the new file's inode, so a crash in between sends again, never skips.
    QByteArray rest;
    for (const Stored& s : m_entries)
        rest.append(s.entry.topic).append('\t').append(s.entry.payload).append('\n');
    QSaveFile file(m_dataPath);
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly) || file.write(rest) != rest.size() || !file.commit())
        throw PublishQueueError(QStringLiteral("%1: cannot compact the publish queue: %2").arg(m_dataPath, file.errorString()).toStdString());
    OpenData();
    for (Stored& s : m_entries)
        s.bytes = s.entry.topic.size() + s.entry.payload.size() + 2;
    m_head = 0;
    m_end = rest.size();
    WriteHead();
}
