#include "JsonLinesSink.h"

#include "FileLockWait.h"
#include "NoFollowFile.h"
#include "WholeLines.h"
#include "WriteAll.h"

#include <QDir>
#include <QLoggingCategory>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

Q_DECLARE_LOGGING_CATEGORY(lcQueue)

std::unique_ptr<PublishSink> JsonLinesSink::Make(const PublishSettings& settings, const QString&)
{
    if (settings.jsonLinesFolder.isEmpty())
        return nullptr;
    return std::make_unique<JsonLinesSink>(settings.jsonLinesFolder);
}

JsonLinesSink::JsonLinesSink(const QString& folder, QObject* parent) : PublishSink(parent), m_folder(folder) {}

QString JsonLinesSink::Take(const QString& serial, const std::vector<const PublishedRow*>& rows)
{
    std::string lines;
    for (const PublishedRow* r : rows)
        lines.append(r->json).push_back('\n');
    const QString path = m_folder + QLatin1Char('/') + serial + QStringLiteral(".jsonl");
    const auto error = [&](const char* what) {
        return QStringLiteral("%1: %2: %3").arg(path, QString::fromLatin1(what), QString::fromLocal8Bit(std::strerror(errno)));
    };
    QDir().mkpath(m_folder);  // a folder named in the settings but not made yet
    // O_APPEND: readers and log rotation see whole lines. A file planted as a
    // symbolic link is not written through.
    QString failure;
    const int fd = OpenNoFollow(path, O_RDWR | O_CREAT | O_APPEND, 0644, &failure);
    if (fd < 0)
        return failure;
    // Another program folder's poller may publish into the same folder: one append at a time, so a cut never takes another's line.
    struct stat st {};
    if (!WaitForFileLock(fd) || ::fstat(fd, &st) != 0) {
        failure = error("cannot lock");
        ::close(fd);
        return failure;
    }
    const qint64 end = LastLineEnd(fd, st.st_size);
    if (end < 0) {
        failure = error("cannot read");
    } else if (end < st.st_size) {
        const QString kept = path + QStringLiteral(".cut");
        failure = CutUnfinishedLine(fd, path, end, st.st_size, kept);
        if (failure.isEmpty())
            qCWarning(lcQueue).noquote() << QStringLiteral("publish: %1: its last %2 bytes were no whole line (an append cut short): "
                                                           "cut off and kept in %3")
                                                .arg(path, QString::number(st.st_size - end), kept);
    }
    if (failure.isEmpty() && (!WriteAll(fd, lines.data(), qint64(lines.size())) || ::fsync(fd) != 0)) {
        failure = error("cannot append");
        // Half a line would glue the next append to it: what got written goes.
        if (::ftruncate(fd, end) != 0)
            failure += QStringLiteral("; its unfinished line is cut at the next append");
    }
    ::close(fd);
    return failure;
}
