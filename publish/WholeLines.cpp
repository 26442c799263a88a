/*
 * Finds where a file's last whole line ends, and moves any bytes after it into a side file before
 * cutting the file back. LastLineEnd reads backwards in pieces of at most kPiece bytes.
 * CutUnfinishedLine copies the tail, adds a line end and syncs the side file, and only after that
 * truncates the original.
 */
#include "WholeLines.h"

#include "NoFollowFile.h"
#include "WriteAll.h"

#include <QByteArray>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Bytes read at once: the tail may be large (a file that is not ours).
constexpr qint64 kPiece = 1 << 20;

QString Failure(const QString& path, const char* what)
{
    return QStringLiteral("%1: %2: %3").arg(path, QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}

}  // namespace

qint64 LastLineEnd(int fd, qint64 size)
{
    char last = 0;
    // A final LF means the file ends in a whole line. A failed one-byte read falls through to the
    // piece loop, which reports it. For example, "ab\ncd" of size 5 ends in 'd', so the loop finds
    // the LF at 2 and returns 3.
    if (size == 0 || (::pread(fd, &last, 1, size - 1) == 1 && last == '\n'))
        return size;  // the usual case, in one byte
    QByteArray piece(std::min(size, kPiece), Qt::Uninitialized);
    for (qint64 end = size; end > 0;) {
        const qint64 start = std::max<qint64>(0, end - piece.size());
        const ssize_t n = ::pread(fd, piece.data(), size_t(end - start), start);
        if (n != end - start)
            return -1;
        const qsizetype lf = QByteArrayView(piece.constData(), n).lastIndexOf('\n');
        if (lf >= 0)
            return start + lf + 1;
        end = start;
    }
    return 0;
}

QString CutUnfinishedLine(int fd, const QString& path, qint64 end, qint64 size, const QString& keptPath)
{
    QString error;
    const int kept = OpenNoFollow(keptPath, O_WRONLY | O_CREAT | O_APPEND, 0600, &error);
    // Holds the side file's size before appending, so a failure can truncate it back and leave it
    // as it was.
    struct stat before {};
    if (kept < 0)
        return error;
    if (::fstat(kept, &before) != 0) {
        error = Failure(keptPath, "cannot keep the unfinished last line of the file beside");
        ::close(kept);
        return error;
    }
    QByteArray piece(std::min(size - end, kPiece), Qt::Uninitialized);
    for (qint64 at = end; at < size && error.isEmpty();) {
        const ssize_t n = ::pread(fd, piece.data(), size_t(std::min<qint64>(piece.size(), size - at)), at);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero bytes means the file is shorter than size, which is reported as a read failure.
        if (n <= 0)
            error = Failure(path, "cannot read its unfinished last line");
        else if (!WriteAll(kept, piece.constData(), n))
            error = Failure(keptPath, "cannot keep the unfinished last line of the file beside");
        else
            at += n;
    }
    if (error.isEmpty() && (!WriteAll(kept, "\n", 1) || ::fsync(kept) != 0))
        error = Failure(keptPath, "cannot keep the unfinished last line of the file beside");
    if (!error.isEmpty() && ::ftruncate(kept, before.st_size) != 0)
        error += QStringLiteral("; a part of it stays in %1").arg(keptPath);
    ::close(kept);
    if (error.isEmpty() && ::ftruncate(fd, end) != 0)
        error = Failure(path, "cannot cut its unfinished last line");
    return error;
}
