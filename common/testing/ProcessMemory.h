// A process's resident memory, for tests and benchmarks that watch a server grow.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// KiB, or -1 when the process is gone.
inline long ResidentKiB(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').front().toLong();
    return -1;
}
