// The outbox: for every meter, how many rows of each of its four tables each
// sink has taken (written to the JSON-lines file, queued for the broker,
// for the command, for the store). Rows past a sink's mark have not reached it yet:
// whichever process publishes next (after the meter's next poll, at the next
// start, after the owner's next poll) takes them, so rows appended by a run
// that was killed before its publishing, or by a poll beside the process that
// owns the queues, are not lost.
//
// PublishOutbox.dat in the program folder, one line per meter:
//   serial  16 counts (C H D M for the file, the broker, the command, the store)  pid  archive-folder
// serial and folder percent-encoded; pid is the process whose run of the
// meter is under way (0 for none). Rewritten whole (temporary file, sync,
// rename) under PublishOutbox.lock, which a process holds only while it takes
// rows. Neither file is opened through a symbolic link.
#pragma once

#include "AppendedRows.h"

#include <QString>
#include <array>
#include <map>

enum class Sink { JsonLines, Broker, Command, Postgres };
constexpr int kSinks = 4;

struct OutboxMark {
    std::array<RowCounts, kSinks> taken;
    qint64 pid = 0;
    QString archiveFolder;
    bool operator==(const OutboxMark&) const = default;
};

class PublishOutbox {
public:
    // Locks the outbox (waiting for another process's take) and reads it;
    // throws PublishQueueError naming the file when it cannot.
    explicit PublishOutbox(const QString& programFolder);
    ~PublishOutbox();
    PublishOutbox(const PublishOutbox&) = delete;
    PublishOutbox& operator=(const PublishOutbox&) = delete;

    const std::map<QString, OutboxMark>& Marks() const { return m_marks; }
    const OutboxMark* Find(const QString& serial) const;
    void Set(const QString& serial, const OutboxMark& mark) { m_marks[serial] = mark; }
    // Writes the marks durably; throws PublishQueueError.
    void Save();

private:
    QString m_path;
    int m_lockFd = -1;
    std::map<QString, OutboxMark> m_marks;
};
