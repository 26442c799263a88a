/*
 * Loads and saves the outbox's per-meter marks. The constructor opens and locks PublishOutbox.lock
 * and holds that lock until destruction. It reads PublishOutbox.dat when present; a missing file
 * leaves no marks. Read parses layout 1, where counts are known by position, and layout 2, where
 * they sit in name=counts fields. It fills in the sinks a line lacks and gathers damaged meters
 * and lines naming no meter for its warnings. Save writes every mark in layout 2 through
 * ReplaceFile, so marks of sinks this build does not know are written back unchanged.
 */
#include "PublishOutbox.h"

#include "FileLockWait.h"
#include "NoFollowFile.h"
#include "PublishQueue.h"
#include "ReplaceFile.h"

#include <QFile>
#include <QLoggingCategory>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

Q_DECLARE_LOGGING_CATEGORY(lcQueue)

namespace {

constexpr QByteArrayView kHeader = "#VgPublishOutbox ";
// Longer than any mark (a folder's path, percent-encoded): a longer line is damage.
constexpr qint64 kMaxLine = 64 * 1024;

// Layout 1 named no sinks: how many counts a line held tells which build wrote it.
std::vector<QByteArray> FirstLayoutSinks(qsizetype counts)
{
    // With N being kArchiveKinds, a line of serial, 3N counts, pid and folder has 3N+3 fields, so
    // fields.size()-3 gives the count of counts.
    if (counts == 3 * kArchiveKinds)
        return {"jsonl", "mqtt", "command"};
    if (counts == 4 * kArchiveKinds)  // since the store
        return {"jsonl", "mqtt", "command", "pg"};
    return {};
}

bool ReadCounts(const QList<QByteArray>& numbers, RowCounts* counts)
{
    // Needs exactly kArchiveKinds numbers and stops at the first unreadable one; the caller then
    // replaces any partly filled counts.
    bool ok = numbers.size() == kArchiveKinds;
    for (int k = 0; ok && k < kArchiveKinds; ++k)
        counts->rows[size_t(k)] = numbers[k].toUInt(&ok);
    return ok;
}

QString Decoded(const QByteArray& field) { return QString::fromUtf8(QByteArray::fromPercentEncoding(field)); }

int Open(const QString& path, int flags)
{
    QString error;
    const int fd = OpenNoFollow(path, flags, 0600, &error);
    if (fd < 0)
        throw PublishQueueError(QStringLiteral("%1 (the publishing outbox)").arg(error).toStdString());
    return fd;
}

// Reads errno when it runs, so it must be called right after the failing call.
[[noreturn]] void Fail(const QString& path, const char* what)
{
    throw PublishQueueError(QStringLiteral("%1: %2: %3").arg(path, QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno))).toStdString());
}

}  // namespace

PublishOutbox::PublishOutbox(const QString& programFolder, const std::vector<QByteArray>& sinks)
    : m_path(programFolder + QStringLiteral("/PublishOutbox.dat"))
{
    m_lockFd = Open(programFolder + QStringLiteral("/PublishOutbox.lock"), O_RDWR | O_CREAT);
    // Waits while another process holds the lock, and keeps it for this object's lifetime.
    WaitForFileLock(m_lockFd);
    QString error;
    const int fd = OpenNoFollow(m_path, O_RDONLY, 0, &error);
    if (fd < 0) {
        // No outbox yet means no marks, while the lock stays held.
        if (errno == ENOENT)
            return;
        ::close(m_lockFd);
        throw PublishQueueError(QStringLiteral("%1 (the publishing outbox)").arg(error).toStdString());
    }
    Read(fd, sinks);
}

void PublishOutbox::Read(int fd, const std::vector<QByteArray>& sinks)
{
    QFile file;
    // AutoCloseHandle closes fd when file goes out of scope.
    file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
    int layout = 1;
    QByteArray unknownLayout;
    QStringList damaged;  // meters with counts that could not be read
    int lost = 0;         // lines that name no meter
    for (int number = 1;; ++number) {
        QByteArray line = file.readLine(kMaxLine);
        if (line.isEmpty())
            break;
        // A piece without a line end that is not the file's last is an overlong line: the rest of
        // it is read and thrown away, and it counts as lost.
        if (!line.endsWith('\n') && !file.atEnd()) {
            while (!(line = file.readLine(kMaxLine)).isEmpty() && !line.endsWith('\n')) {
            }
            ++lost;
            continue;
        }
        line = line.trimmed();
        if (number == 1 && line.startsWith(kHeader)) {
            bool ok = false;
            layout = QByteArrayView(line).sliced(kHeader.size()).toInt(&ok);
            // A header can never name layout 1; any other unreadable value sets layout 0, which
            // marks every later line damaged.
            if (!ok || layout < 2 || layout > kLayout)
                unknownLayout = line.mid(kHeader.size()).left(20), layout = 0;
            continue;
        }
        const QList<QByteArray> fields = line.split(' ');
        const QString serial = Decoded(fields[0]);
        // split always yields fields[0], so a blank line ends here without counting as lost.
        if (serial.isEmpty()) {
            lost += !line.isEmpty();
            continue;
        }
        OutboxMark mark;
        bool whole = layout != 0;  // a later layout is not guessed at: every sink starts over
        bool ok = true;
        if (layout == 1 && fields.size() >= 3) {
            // serial, the counts of each sink in turn, pid, folder
            const std::vector<QByteArray> names = FirstLayoutSinks(fields.size() - 3);
            // An unexpected number of counts gives no names: the line is damaged, the folder goes
            // unread, and the pid is still taken from the second-to-last field.
            whole = !names.empty();
            for (size_t s = 0; s < names.size(); ++s)
                if (RowCounts counts; ReadCounts(fields.mid(1 + qsizetype(s) * kArchiveKinds, kArchiveKinds), &counts))
                    mark.taken[names[s]] = counts;
                else
                    mark.taken[names[s]] = {}, whole = false;
            mark.pid = fields[fields.size() - 2].toLongLong(&ok);
            if (!names.empty())
                mark.archiveFolder = Decoded(fields.back());
        } else if (layout == kLayout && fields.size() >= 3) {
            // serial, pid, folder, then name=C,H,D,M per sink
            mark.pid = fields[1].toLongLong(&ok);
            mark.archiveFolder = Decoded(fields[2]);
            // A field without '=', or starting with it, marks damage without naming a sink.
            for (qsizetype i = 3; i < fields.size(); ++i) {
                const qsizetype is = fields[i].indexOf('=');
                RowCounts counts;
                if (is > 0 && ReadCounts(fields[i].mid(is + 1).split(','), &counts))
                    mark.taken[fields[i].left(is)] = counts;
                else if (is > 0)
                    mark.taken[fields[i].left(is)] = {}, whole = false;
                else
                    whole = false;
            }
        } else {
            whole = false;
        }
        if (!ok)
            mark.pid = 0;  // no run known to be under way: its rows are taken at the next chance
        // A sink the line lacks: one its build did not have follows the
        // others (it was not set); when the line is damaged it may have had
        // one, so that sink starts from its tables' start.
        RowCounts follow;
        // follow takes the highest count per table over the line's sinks; for example, file counts
        // of 10 and broker counts of 7 for one table give 10.
        for (const auto& [name, counts] : mark.taken)
            for (int k = 0; k < kArchiveKinds; ++k)
                follow.rows[size_t(k)] = std::max(follow.rows[size_t(k)], counts.rows[size_t(k)]);
        for (const QByteArray& name : sinks)
            mark.taken.try_emplace(name, whole ? follow : RowCounts{});
        if (!whole)
            damaged << serial;
        // A serial that appears on two lines keeps the later line's mark.
        m_marks[serial] = mark;
    }
    // An unknown layout is reported instead of listing every meter as damaged.
    if (!unknownLayout.isEmpty())
        qCWarning(lcQueue).noquote() << QStringLiteral("%1 is of layout \"%2\", which this build does not read (it reads up to %3): "
                                                       "every meter's rows are published again from its tables' start")
                                            .arg(m_path, QString::fromLatin1(unknownLayout), QString::number(kLayout));
    else if (!damaged.isEmpty())
        qCWarning(lcQueue).noquote() << QStringLiteral("%1: marks of meters %2 could not be read whole: their rows are published again "
                                                       "from their tables' start for the sinks concerned")
                                            .arg(m_path, damaged.join(QStringLiteral(", ")));
    if (lost) {
        m_lostMeters = true;
        qCWarning(lcQueue).noquote() << QStringLiteral("%1: %2 lines name no meter: a meter new to the outbox now publishes from its "
                                                       "tables' start")
                                            .arg(m_path, QString::number(lost));
    }
}

// Closing the descriptor releases the flock taken in the constructor.
PublishOutbox::~PublishOutbox() { ::close(m_lockFd); }

const OutboxMark* PublishOutbox::Find(const QString& serial) const
{
    const auto it = m_marks.find(serial);
    return it == m_marks.end() ? nullptr : &it->second;
}

void PublishOutbox::Save()
{
    QByteArray text = kHeader.toByteArray() + QByteArray::number(kLayout) + '\n';
    for (const auto& [serial, mark] : m_marks) {
        // Percent-encoding keeps spaces and line ends out of serial and folder, so the space split
        // in Read gets the fields back.
        text.append(serial.toUtf8().toPercentEncoding()).append(' ').append(QByteArray::number(mark.pid)).append(' ');
        text.append(mark.archiveFolder.toUtf8().toPercentEncoding());
        for (const auto& [name, counts] : mark.taken) {
            text.append(' ').append(name);
            for (int k = 0; k < kArchiveKinds; ++k)
                text.append(k ? ',' : '=').append(QByteArray::number(counts.rows[size_t(k)]));
        }
        text.append('\n');
    }
    if (!ReplaceFile(m_path, text, 0600))
        Fail(m_path, "cannot write the publishing outbox");
}
