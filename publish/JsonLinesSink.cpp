#include "JsonLinesSink.h"

#include "NoFollowFile.h"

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
    const char* p = lines.data();
    size_t left = lines.size();
    while (left > 0 && failure.isEmpty()) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            failure = error("cannot append");
        else
            p += n, left -= size_t(n);
    }
    if (failure.isEmpty() && ::fsync(fd) != 0)
        failure = error("cannot sync");
    ::close(fd);
    return failure;
}
