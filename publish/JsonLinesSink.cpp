#include "JsonLinesSink.h"

#include "NoFollowFile.h"
#include "WriteAll.h"

#include <QDir>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

QString AppendJsonLines(const QString& folder, const QString& serial, const std::string& lines)
{
    const QString path = folder + QLatin1Char('/') + serial + QStringLiteral(".jsonl");
    const auto error = [&](const char* what) {
        return QStringLiteral("%1: %2: %3").arg(path, QString::fromLatin1(what), QString::fromLocal8Bit(std::strerror(errno)));
    };
    QDir().mkpath(folder);  // a folder named in the settings but not made yet
    // O_APPEND: readers and log rotation see whole lines, and two writers
    // never overwrite each other. A file planted as a symbolic link is not written through.
    QString failure;
    const int fd = OpenNoFollow(path, O_WRONLY | O_CREAT | O_APPEND, 0644, &failure);
    if (fd < 0)
        return failure;
    if (!WriteAll(fd, lines.data(), qint64(lines.size())))
        failure = error("cannot append");
    if (failure.isEmpty() && ::fsync(fd) != 0)
        failure = error("cannot sync");
    ::close(fd);
    return failure;
}
