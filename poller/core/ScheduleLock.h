// The lock that makes one process per program folder the one that polls on a
// schedule: an exclusive flock on "VgNet_K57.lock" in the folder, held while
// the object lives and dropped by the kernel when the process ends however it
// ends. The file holds the owner's process id for the message of the next.
#pragma once

#include <QString>

class ScheduleLock {
public:
    explicit ScheduleLock(const QString& programFolder);
    ~ScheduleLock();
    ScheduleLock(const ScheduleLock&) = delete;
    ScheduleLock& operator=(const ScheduleLock&) = delete;

    bool Acquired() const { return m_fd >= 0; }
    // Another process holds it (rather than the file being unusable).
    bool HeldElsewhere() const { return m_heldElsewhere; }
    // Why the lock was not taken (another process holds it, or the file
    // cannot be opened), naming the folder.
    const QString& Error() const { return m_error; }

private:
    int m_fd = -1;
    bool m_heldElsewhere = false;
    QString m_error;
};
