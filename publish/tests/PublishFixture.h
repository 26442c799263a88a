// Publishing after real polls of a simulated meter: the fixture, its log
// and readers of what the sinks received.
#pragma once

#include "PublishedRows.h"
#include "Publisher.h"
#include "RunFixture.h"
#include "WaitUntil.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <set>

inline std::vector<QString> g_log;

inline void KeepLog(QtMsgType, const QMessageLogContext&, const QString& text) { g_log.push_back(text); }

// The log of a scope, kept for its checks.
struct KeptLog {
    KeptLog() : previous(qInstallMessageHandler(KeepLog)) { g_log.clear(); }
    ~KeptLog() { qInstallMessageHandler(previous); }
    int Count(const QString& part) const
    {
        return int(std::count_if(g_log.begin(), g_log.end(), [&](const QString& s) { return s.contains(part); }));
    }
    QtMessageHandler previous;
};

// Payloads of a JSON-lines file as (no topic, payload).
inline std::vector<std::pair<QByteArray, QByteArray>> JsonLines(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    std::vector<std::pair<QByteArray, QByteArray>> lines;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (!line.isEmpty())
            lines.emplace_back(QByteArray(), line);
    return lines;
}

// Each row's first arrival, in arrival order: at least once means repeats may come.
inline std::vector<std::pair<QByteArray, QByteArray>> FirstArrivals(const std::vector<std::pair<QByteArray, QByteArray>>& messages)
{
    std::set<std::pair<QString, int>> seen;
    std::vector<std::pair<QByteArray, QByteArray>> first;
    for (const auto& m : messages) {
        const QJsonObject row = QJsonDocument::fromJson(m.second).object();
        if (seen.insert({row.value("kind").toString(), row.value("row").toInt()}).second)
            first.push_back(m);
    }
    return first;
}

class PublishTest : public RunFixture {
protected:
    void WriteSettings(const QString& lines)
    {
        QFile file(home.filePath("VgNetk57.ini"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(("[Publish]\r\n" + lines).toUtf8());
    }
    // Polls the meter and publishes what the poll appended; returns the rows' ids.
    RowIds PollAndPublish(Publisher& publisher)
    {
        const RowCounts before = RowCounts::Of(dir.path(), meter.serial);
        publisher.BeginPoll(meter.serial, dir.path());
        EXPECT_TRUE(Poll(true));
        publisher.PublishAfterPoll(meter.serial, dir.path());
        return AppendedIds(before, RowCounts::Of(dir.path(), meter.serial));
    }
    // A run begun, and its process gone before the run's rows were published.
    RowIds PollInAProcessThatDies()
    {
        QProcess begin;
        begin.start(VG_TESTS_DIR "/vg_publish_host", {"--home", home.path(), "--archive", dir.path(), "--serial", meter.serial, "--begin"});
        EXPECT_TRUE(begin.waitForFinished());
        const RowCounts before = RowCounts::Of(dir.path(), meter.serial);
        EXPECT_TRUE(Poll(true));
        return AppendedIds(before, RowCounts::Of(dir.path(), meter.serial));
    }
    qint64 QueueFileSize() const { return QFileInfo(home.filePath("PublishQueue.dat")).size(); }

    QTemporaryDir home;
};
