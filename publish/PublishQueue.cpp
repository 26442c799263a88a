#include "PublishQueue.h"

#include "FileLockWait.h"
#include "NoFollowFile.h"
#include "ReplaceFile.h"
#include "WholeLines.h"
#include "WriteAll.h"

#include <QFile>
#include <QLoggingCategory>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcQueue, "vg.publish")

namespace {

// Rewrites past this many taken bytes once they are half the file.
constexpr qint64 kCompactBytes = 4 << 20;
// Bytes read at once: the queue file may be large, or garbage.
constexpr qint64 kReadPiece = 1 << 20;

[[noreturn]] void Fail(const QString& path, const QString& what)
{
    throw PublishQueueError(QStringLiteral("%1: %2: %3").arg(path, what, QString::fromLocal8Bit(std::strerror(errno))).toStdString());
}

int Open(const QString& path, int flags, const QString& what)
{
    QString error;
    const int fd = OpenNoFollow(path, flags, 0600, &error);
    if (fd < 0)
        throw PublishQueueError(QStringLiteral("%1 (%2)").arg(error, what).toStdString());
    return fd;
}

bool IsControl(char c) { return uint8_t(c) < 0x20 || uint8_t(c) == 0x7F; }

constexpr QByteArrayView kHeader = "#VgPublishQueue ";

QByteArray HeaderLine() { return kHeader.toByteArray() + QByteArray::number(PublishQueue::kLayout) + '\n'; }

// A data file's first line, when it names the layout (rows always hold a TAB).
bool IsHeader(QByteArrayView line) { return line.startsWith(kHeader) && !line.contains('\t'); }

// Refuses a file whose first line names a layout this build cannot read: its
// rows are left as they are, for the build that wrote them.
void CheckLayout(QByteArrayView firstLine, const QString& path)
{
    if (!IsHeader(firstLine))
        return;
    const QByteArrayView named = firstLine.sliced(kHeader.size()).trimmed();
    bool ok = false;
    const int layout = named.toInt(&ok);
    if (!ok || layout < 1 || layout > PublishQueue::kLayout)
        throw PublishQueueError(QStringLiteral("%1: a queue of layout \"%2\", which this build does not read (it reads up to %3): "
                                               "its rows are left in it, nothing is sent from it or appended to it")
                                    .arg(path, QString::fromLatin1(named.first(std::min<qsizetype>(named.size(), 20))),
                                         QString::number(PublishQueue::kLayout))
                                    .toStdString());
}

// The same for the file of `fd`, from its first bytes.
void CheckLayout(int fd, const QString& path)
{
    char first[64];
    const ssize_t n = ::pread(fd, first, sizeof first, 0);
    if (n <= 0)
        return;
    const QByteArrayView bytes(first, n);
    const qsizetype lf = bytes.indexOf('\n');
    CheckLayout(lf < 0 ? bytes : bytes.first(lf), path);
}

// Cuts the unfinished last line of a data file, kept in N.cut beside it, and
// says so; returns why not (a full disk), with nothing cut.
QString CutAside(int fd, const QString& path, qint64 end, qint64 size)
{
    QString kept = path;
    kept.replace(kept.size() - 4, 4, QStringLiteral(".cut"));
    const QString error = CutUnfinishedLine(fd, path, end, size, kept);
    if (!error.isEmpty())
        return error;
    qCWarning(lcQueue).noquote() << QStringLiteral("%1: its last %2 bytes are no whole row (no line end: an append cut short, or not a "
                                                   "queue's text): cut off and kept in %3; rows of an append cut short are queued again")
                                        .arg(path, QString::number(size - end), kept);
    return {};
}

// A topic that a line's framing (TAB, LF) can hold and a broker can take.
bool IsFramedTopic(QByteArrayView topic)
{
    return !topic.isEmpty() && std::none_of(topic.begin(), topic.end(), IsControl);
}

}  // namespace

// flock of a data file for the time of one change: appenders and the owner
// never write at the same time, and a line without its LF is a crash's.
class PublishQueue::FileLock {
public:
    explicit FileLock(int fd) : m_fd(fd)
    {
        WaitForFileLock(m_fd);
    }
    ~FileLock() { ::flock(m_fd, LOCK_UN); }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int m_fd;
};

PublishQueue::PublishQueue(const QString& folder, int limit, const char* name)
    : m_folder(folder),
      m_name(name),
      m_dataPath(folder + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".dat")),
      m_headPath(folder + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".head")),
      m_limit(std::max(1, limit))
{
    const QString lockPath = folder + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".lock");
    m_lockFd = Open(lockPath, O_RDWR | O_CREAT, QStringLiteral("the publish queue's lock"));
    if (::flock(m_lockFd, LOCK_EX | LOCK_NB) != 0) {
        ::close(m_lockFd);
        throw PublishQueueHeld(QStringLiteral("%1: the publish queue is held by another process").arg(lockPath).toStdString());
    }
    try {
        OpenData();
        const FileLock lock(m_fd);
        CheckLayout(m_fd, m_dataPath);
        ReadHead();
        m_end = m_head;
        const int dropped = ReadLines();
        if (dropped)
            qCWarning(lcQueue).noquote() << QStringLiteral("%1: more than %2 rows queued: the %3 oldest were dropped")
                                                .arg(m_dataPath, QString::number(m_limit), QString::number(dropped));
        if (m_entries.empty() && m_cutFailure.isEmpty()) {
            if (::ftruncate(m_fd, 0) != 0)
                Fail(m_dataPath, QStringLiteral("cannot empty the publish queue"));
            m_head = m_end = 0;
        }
        WriteHead();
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
    const int fd = Open(m_dataPath, O_RDWR | O_CREAT, QStringLiteral("the publish queue"));
    struct stat st {};
    ::fstat(fd, &st);
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
    m_inode = uint64_t(st.st_ino);
}

void PublishQueue::ReadHead()
{
    // The head counts only for the data file it was written for (after a
    // crash between a compaction's rename and its new head, all is sent
    // again), and only at a line's start: a damaged head sends again rather
    // than skip rows or cut one in two.
    m_head = 0;
    QString error;
    const int fd = OpenNoFollow(m_headPath, O_RDONLY, 0, &error);
    if (fd < 0) {
        if (errno != ENOENT)
            throw PublishQueueError(error.toStdString());
        return;
    }
    char text[kHeadBytes + 1] = {};
    const ssize_t n = ::read(fd, text, kHeadBytes);
    ::close(fd);
    const QList<QByteArray> parts = QByteArray(text, std::max<ssize_t>(0, n)).trimmed().split(' ');
    if (parts.size() != 2 || parts[1].toULongLong() != m_inode)
        return;
    bool ok = false;
    const qint64 head = parts[0].toLongLong(&ok);
    struct stat st {};
    ::fstat(m_fd, &st);
    char before = '\n';
    if (!ok || head < 0 || head > st.st_size || (head > 0 && (::pread(m_fd, &before, 1, head - 1) != 1 || before != '\n'))) {
        qCWarning(lcQueue).noquote() << QStringLiteral("%1: head %2 is not at a row's start: the queue is sent again from its start")
                                            .arg(m_headPath, QString::fromLatin1(parts[0]));
        return;
    }
    m_head = head;
}

int PublishQueue::ReadLines()
{
    // Called with the data file locked: a line without its LF at the end was
    // cut short by a crash (its row goes again from the outbox) or is not a
    // queue's: it is cut off and kept beside.
    struct stat st {};
    if (::fstat(m_fd, &st) != 0)
        Fail(m_dataPath, QStringLiteral("cannot read the publish queue"));
    const qint64 size = st.st_size;
    if (!m_cutFailure.isEmpty() && size == m_uncutSize)
        return 0;  // nothing new behind the line that could not be kept: not read again every time
    int dropped = 0;
    QByteArray line;
    bool overlong = false;
    QByteArray piece(kReadPiece, Qt::Uninitialized);
    for (qint64 at = m_end; at < size;) {
        const ssize_t n = ::pread(m_fd, piece.data(), size_t(std::min(kReadPiece, size - at)), at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            Fail(m_dataPath, QStringLiteral("cannot read the publish queue"));
        qsizetype from = 0;
        while (from < n) {
            const qsizetype lf = QByteArrayView(piece.constData() + from, n - from).indexOf('\n');
            const qsizetype stop = lf < 0 ? n : from + lf;
            if (!overlong && line.size() + (stop - from) <= kMaxLine)
                line.append(piece.constData() + from, stop - from);
            else
                overlong = true, line.clear();
            if (lf < 0)
                break;
            const qint64 end = at + stop + 1;
            const qint64 bytes = end - m_end;
            const bool first = m_end == 0;
            m_end = end;
            const qsizetype tab = overlong ? -1 : line.indexOf('\t');
            if (first && !overlong && IsHeader(line)) {
                CheckLayout(line, m_dataPath);  // also for a file another build began after this one emptied it
                m_head = m_end;
            } else if (tab >= 0 && IsFramedTopic(QByteArrayView(line).first(tab))) {
                m_entries.push_back({{line.left(tab), line.mid(tab + 1)}, bytes});
                if (Size() > m_limit) {
                    // Kept to the limit while reading: memory stays bounded whatever the file holds.
                    m_head += m_entries.front().bytes;
                    m_entries.pop_front();
                    ++m_front;
                    ++dropped;
                }
            } else {
                // Skipped, and passed over together with the entry before it.
                ++m_broken;
                if (m_entries.empty())
                    m_head = m_end;
                else
                    m_entries.back().bytes += bytes;
            }
            line.clear();
            overlong = false;
            from = stop + 1;
        }
        at += n;
    }
    QString failure;
    if (m_end < size) {
        // Left in place when it cannot be kept (a full disk): an appender cuts it once it can.
        failure = CutAside(m_fd, m_dataPath, m_end, size);
        if (!failure.isEmpty() && failure != m_cutFailure)
            qCWarning(lcQueue).noquote() << failure << QStringLiteral("- the rows before it are sent");
        m_uncutSize = size;
    }
    m_cutFailure = failure;
    if (m_broken) {
        qCWarning(lcQueue).noquote() << QStringLiteral("%1: %2 unreadable lines skipped").arg(m_dataPath, QString::number(m_broken));
        m_broken = 0;
    }
    return dropped;
}

void PublishQueue::AppendTo(const QString& folder, const char* name, const std::vector<Entry>& entries)
{
    if (entries.empty())
        return;
    const QString path = folder + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".dat");
    QByteArray bytes;
    for (const Entry& e : entries) {
        if (!IsFramedTopic(e.topic) || e.payload.contains('\n')) {
            QByteArray shown = e.topic;
            std::replace_if(shown.begin(), shown.end(), IsControl, '?');
            throw PublishQueueError(QStringLiteral("%1: topic \"%2\": a control character in a topic or a line end in a row "
                                                   "is refused: the rows were not queued")
                                        .arg(path, QString::fromUtf8(shown))
                                        .toStdString());
        }
        bytes.append(e.topic).append('\t').append(e.payload).append('\n');
    }
    for (;;) {
        const int fd = Open(path, O_RDWR | O_CREAT, QStringLiteral("the publish queue"));
        const FileLock lock(fd);
        // The owner may have replaced the file by its compaction meanwhile.
        struct stat opened {}, named {};
        if (::fstat(fd, &opened) != 0 || ::lstat(QFile::encodeName(path).constData(), &named) != 0 ||
            opened.st_ino != named.st_ino || opened.st_dev != named.st_dev) {
            ::close(fd);
            continue;
        }
        try {
            CheckLayout(fd, path);
            // A line cut short by a crash would swallow the first of these.
            const qint64 end = LastLineEnd(fd, opened.st_size);
            if (end < 0)
                Fail(path, QStringLiteral("cannot read the publish queue"));
            if (end < opened.st_size)
                if (const QString error = CutAside(fd, path, end, opened.st_size); !error.isEmpty())
                    throw PublishQueueError(error.toStdString());
            if (::lseek(fd, end, SEEK_SET) < 0)
                Fail(path, QStringLiteral("cannot append to the publish queue"));
            const QByteArray text = end == 0 ? HeaderLine() + bytes : bytes;
            if (!WriteAll(fd, text.constData(), text.size()) || ::fsync(fd) != 0) {
                // What got written is cut back (a full disk): the rows stay past
                // their outbox mark and come again whole.
                const int error = errno;
                if (::ftruncate(fd, end) != 0)
                    qCWarning(lcQueue).noquote() << QStringLiteral("%1: cannot cut back a failed append; the next one cuts it").arg(path);
                errno = error;
                Fail(path, QStringLiteral("cannot append to the publish queue"));
            }
        } catch (...) {
            ::close(fd);
            throw;
        }
        ::close(fd);
        return;
    }
}

int PublishQueue::Append(const std::vector<Entry>& entries)
{
    AppendTo(m_folder, m_name, entries);
    return Refresh();
}

int PublishQueue::Refresh()
{
    const FileLock lock(m_fd);
    const int dropped = ReadLines();
    if (dropped) {
        WriteHead();
        qCWarning(lcQueue).noquote() << QStringLiteral("%1: the publish queue is full (%2 rows): the %3 oldest rows were dropped")
                                            .arg(m_dataPath, QString::number(m_limit), QString::number(dropped));
    }
    return dropped;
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
        const FileLock lock(m_fd);
        ReadLines();  // rows another process appended meanwhile stay
        if (m_entries.empty() && m_cutFailure.isEmpty()) {
            // Everything taken: both files start over empty (an unfinished line that could not be kept stays).
            if (::ftruncate(m_fd, 0) != 0)
                Fail(m_dataPath, QStringLiteral("cannot empty the publish queue"));
            m_head = m_end = 0;
        }
        WriteHead();
        return;
    }
    if (m_head >= kCompactBytes && m_head * 2 >= m_end && m_cutFailure.isEmpty())
        Compact();
    else
        WriteHead();
}

void PublishQueue::WriteHead()
{
    // Rewritten in place at every acknowledgement, so it costs one small
    // write and no sync: a head lost or torn by a crash reads as no head, and
    // then taken rows are sent again, never skipped.
    if (m_headFd < 0)
        m_headFd = Open(m_headPath, O_RDWR | O_CREAT, QStringLiteral("the publish queue's head"));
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
    // names the new file's inode, so a crash in between sends again, never
    // skips. Appenders wait on the old file's lock and then find the new one.
    const int oldFd = m_fd;
    {
        const FileLock lock(oldFd);
        ReadLines();
        if (!m_cutFailure.isEmpty()) {
            WriteHead();  // the rewrite would leave behind what could not be kept
            return;
        }
        QByteArray rest = HeaderLine();
        for (const Stored& s : m_entries)
            rest.append(s.entry.topic).append('\t').append(s.entry.payload).append('\n');
        if (!ReplaceFile(m_dataPath, rest, 0600))
            Fail(m_dataPath, QStringLiteral("cannot compact the publish queue"));
        m_fd = -1;  // the old one stays open, and locked, until the new one is in
        OpenData();
        for (Stored& s : m_entries)
            s.bytes = s.entry.topic.size() + s.entry.payload.size() + 2;
        m_head = HeaderLine().size();
        m_end = rest.size();
    }
    ::close(oldFd);
    WriteHead();
}
