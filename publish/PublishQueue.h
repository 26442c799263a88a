// The broker's queue on disk: every row bound for the broker is written here
// first (fsync'd) and leaves only when the broker has acknowledged it, so the
// rows survive a broker that is away and a restart of the poller. Bounded: a
// full queue drops its oldest rows with a logged warning.
//
// Files in the program folder: PublishQueue.dat holds one line per row,
// topic TAB payload LF, appended; PublishQueue.head holds the byte offset of
// the first row not yet acknowledged (with the data file's inode). An emptied
// queue truncates the data and zeroes the head; a long acknowledged head is
// cut off by rewriting the rest. A line cut short by a crash is dropped at the
// next start. PublishQueue.lock is held (flock) by the one process that owns the queue.
#pragma once

#include <QByteArray>
#include <QString>
#include <deque>
#include <stdexcept>
#include <vector>

class PublishQueueError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class PublishQueue {
public:
    struct Entry {
        QByteArray topic;
        QByteArray payload;
    };

    // Loads what the files hold and locks the queue for this process; throws
    // PublishQueueError naming the file when it cannot, or when another
    // process holds the queue.
    PublishQueue(const QString& folder, int limit);
    ~PublishQueue();
    PublishQueue(const PublishQueue&) = delete;
    PublishQueue& operator=(const PublishQueue&) = delete;

    // Appends and syncs the rows; returns how many of the oldest were dropped to keep the limit.
    int Append(const std::vector<Entry>& entries);
    // Entries are numbered for the life of the object: the front one is FrontNumber().
    qsizetype Size() const { return qsizetype(m_entries.size()); }
    bool Empty() const { return m_entries.empty(); }
    uint64_t FrontNumber() const { return m_front; }
    const Entry& At(uint64_t number) const { return m_entries[number - m_front].entry; }
    // Drops the first n entries (acknowledged or dropped) and records the new head.
    void RemoveFront(qsizetype n);

    QString DataPath() const { return m_dataPath; }

private:
    struct Stored {
        Entry entry;
        qint64 bytes;  // its line's length on disk
    };
    void OpenData();
    void Load();
    void WriteHead();
    void Compact();

    QString m_dataPath;
    QString m_headPath;
    int m_limit;
    int m_lockFd = -1;  // PublishQueue.lock: one process owns the queue
    int m_fd = -1;
    int m_headFd = -1;
    static constexpr int kHeadBytes = 48;  // fixed width: rewritten in place
    uint64_t m_inode = 0;
    qint64 m_head = 0;  // byte offset of the front entry
    qint64 m_end = 0;   // bytes of whole lines in the data file
    std::deque<Stored> m_entries;
    uint64_t m_front = 0;
};
