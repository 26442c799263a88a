// A sink's queue on disk: every row bound for the sink is written here first
// (fsync'd) and leaves only when the sink has taken it, so the rows survive a
// sink that is away and a restart of the poller. Bounded: a full queue drops
// its oldest rows with a logged warning.
//
// Files in the program folder, for a queue named N (PublishQueue for the
// broker, CommandQueue for the command, PgQueue for the store): N.dat holds one line per row,
// topic TAB payload LF, appended, after a first line that names its layout
// ("#VgPublishQueue 2", no TAB: a build that predates it skips it as a damaged
// line); a file without that line is of layout 1, whose rows read the same,
// and a file of a later layout is left alone. N.head holds the byte offset of
// the first row not yet taken (with the data file's inode). An emptied queue
// truncates the data and zeroes the head; a long taken head is cut off by
// rewriting the rest. A last line without its end (an append cut short by a
// crash, or bytes that are no queue's) is cut off and kept in N.cut, with a warning.
//
// Any process appends (AppendTo, under a lock of the data file held for the
// append only); one process owns the queue (N.lock, held for the life of the
// object), reads what the others appended (Refresh) and sends. None of the
// files is ever opened through a symbolic link.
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

// Another process owns the queue: not a fault, that process sends the rows.
class PublishQueueHeld : public PublishQueueError {
public:
    using PublishQueueError::PublishQueueError;
};

class PublishQueue {
public:
    struct Entry {
        QByteArray topic;    // no control characters
        QByteArray payload;  // no line ends
    };
    static constexpr const char* kBroker = "PublishQueue";
    static constexpr const char* kCommand = "CommandQueue";
    static constexpr const char* kPostgres = "PgQueue";
    static constexpr int kLayout = 2;
    // Longest line read back; a longer one is damage and skipped.
    static constexpr qint64 kMaxLine = 1 << 20;

    // Loads what the files hold (in bounded pieces, at most `limit` rows) and
    // owns the queue; throws PublishQueueHeld when another process owns it,
    // PublishQueueError naming the file when it cannot.
    PublishQueue(const QString& folder, int limit, const char* name = kBroker);
    ~PublishQueue();
    PublishQueue(const PublishQueue&) = delete;
    PublishQueue& operator=(const PublishQueue&) = delete;

    // Appends and syncs the rows to the queue's data file, from any process;
    // throws PublishQueueError, with nothing written, for an entry whose text
    // would break a line's framing or for a file that cannot be written.
    static void AppendTo(const QString& folder, const char* name, const std::vector<Entry>& entries);
    // Appends through AppendTo and reads the rows in; returns how many of the
    // oldest were dropped to keep the limit.
    int Append(const std::vector<Entry>& entries);
    // Reads the rows other processes appended; returns how many were dropped to keep the limit.
    int Refresh();

    // Entries are numbered for the life of the object: the front one is FrontNumber().
    qsizetype Size() const { return qsizetype(m_entries.size()); }
    bool Empty() const { return m_entries.empty(); }
    uint64_t FrontNumber() const { return m_front; }
    const Entry& At(uint64_t number) const { return m_entries[number - m_front].entry; }
    // Drops the first n entries (taken or dropped) and records the new head.
    void RemoveFront(qsizetype n);

    QString DataPath() const { return m_dataPath; }

private:
    struct Stored {
        Entry entry;
        qint64 bytes;  // its line's length on disk, with broken lines after it
    };
    class FileLock;
    void OpenData();
    void ReadHead();
    int ReadLines();
    void WriteHead();
    void Compact();

    QString m_folder;
    const char* m_name;
    QString m_dataPath;
    QString m_headPath;
    int m_limit;
    int m_lockFd = -1;  // N.lock: one process owns the queue
    int m_fd = -1;
    int m_headFd = -1;
    static constexpr int kHeadBytes = 48;  // fixed width: rewritten in place
    uint64_t m_inode = 0;
    qint64 m_head = 0;  // byte offset of the front entry
    qint64 m_end = 0;   // bytes of whole lines read from the data file
    std::deque<Stored> m_entries;
    uint64_t m_front = 0;
    int m_broken = 0;  // unreadable lines skipped, for one warning per read
    QString m_cutFailure;  // why an unfinished last line could not be cut, logged once
    qint64 m_uncutSize = 0;  // the data file's size then
};
