// The outbox: for every meter, how many rows of each of its four tables each
// sink has taken (written to the JSON-lines file, queued for the broker, for
// the command, for the store), by the sink's name. Rows past a sink's mark
// have not reached it yet: whichever process publishes next (after the
// meter's next poll, at the next start, after the owner's next poll) takes
// them, so rows appended by a run that was killed before its publishing, or
// by a poll beside the process that owns the queues, are not lost.
//
// PublishOutbox.dat in the program folder: a first line naming the layout,
// "#VgPublishOutbox 2", then one line per meter:
//   serial  pid  archive-folder  name=C,H,D,M  name=C,H,D,M ...
// serial and folder percent-encoded; pid is the process whose run of the
// meter is under way (0 for none). Files of layout 1 (no first line; a line
// held the counts of the file, the broker and the command, and later of the
// store too, in that order) are read as well. A sink's counts that cannot be
// read start from its tables' start (its rows go again, never missed). Marks
// of sinks this build does not know are kept as they are. Rewritten whole
// (temporary file, sync, rename) under PublishOutbox.lock, which a process
// holds only while it takes rows. Neither file is opened through a symbolic
// link.
#pragma once

#include "AppendedRows.h"

#include <QByteArray>
#include <QString>
#include <map>
#include <vector>

struct OutboxMark {
    std::map<QByteArray, RowCounts> taken;  // by sink name
    qint64 pid = 0;
    QString archiveFolder;  // empty when it could not be read
    bool operator==(const OutboxMark&) const = default;
};

class PublishOutbox {
public:
    static constexpr int kLayout = 2;

    // Locks the outbox (waiting for another process's take) and reads it,
    // giving every meter's mark the counts of each of `sinks` (the names of
    // this build's sinks): a sink the line's build did not have follows the
    // others, as a sink that is not set does. Throws PublishQueueError naming
    // the file when it cannot.
    PublishOutbox(const QString& programFolder, const std::vector<QByteArray>& sinks);
    ~PublishOutbox();
    PublishOutbox(const PublishOutbox&) = delete;
    PublishOutbox& operator=(const PublishOutbox&) = delete;

    const std::map<QString, OutboxMark>& Marks() const { return m_marks; }
    const OutboxMark* Find(const QString& serial) const;
    void Set(const QString& serial, const OutboxMark& mark) { m_marks[serial] = mark; }
    // Writes the marks durably, in this layout; throws PublishQueueError.
    void Save();

    // Meters new to the outbox start from their tables' start rather than
    // their rows now: lines of this read named no meter, so one of them may have been theirs.
    bool LostMeters() const { return m_lostMeters; }

private:
    void Read(int fd, const std::vector<QByteArray>& sinks);

    QString m_path;
    int m_lockFd = -1;
    std::map<QString, OutboxMark> m_marks;
    bool m_lostMeters = false;
};
