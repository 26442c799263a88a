// A file of the table layer: positioned reads and writes that either complete
// or throw a DbfError naming the file, fsync, and the two kinds of locks that
// FoxPro-compatible programs on Linux share a table with (DbfLocking says which).
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

class DbfFile {
public:
    enum class Access { Read, ReadWrite, Create };
    DbfFile(const QString& path, Access access);
    ~DbfFile();
    DbfFile(const DbfFile&) = delete;
    DbfFile& operator=(const DbfFile&) = delete;

    const QString& Path() const { return m_path; }
    int64_t Size() const;
    // Reads up to size bytes; returns how many the file had.
    int64_t ReadAt(int64_t offset, void* data, int64_t size) const;
    // Reads exactly size bytes or throws, naming what was being read.
    void ReadExactly(int64_t offset, void* data, int64_t size, const char* what) const;
    void WriteAt(int64_t offset, const void* data, int64_t size);
    void Truncate(int64_t size);
    void Sync();

    // Writes a whole file aside and renames it over `path`, so the name never
    // shows half a file (the copy's name is unique to the process and the call); throws a DbfError with `failure` when it cannot and
    // leaves no temporary file behind.
    static void ReplaceWhole(const QString& path, const QByteArray& bytes, const QString& failure);

    // The open lock (flock(2)) on the whole file, as other programs take it
    // for a shared or an exclusive open; false when another open file holds
    // a conflicting one. Taking the other kind converts the lock.
    bool TryLockOpen(bool exclusive) const;
    void UnlockOpen() const;

    // Byte-range locks (fcntl(2) open-file-description locks: they conflict
    // with other programs' record locks and with our other open files, and
    // closing another descriptor of the file does not drop them). The range
    // may lie past the end of the file.
    bool TryLockRange(int64_t offset, int64_t length, bool exclusive) const;
    void UnlockRange(int64_t offset, int64_t length) const;
    // Bytes of [offset, offset + length) under a lock that forbids reading,
    // held through another open file: the part of the range one such lock
    // covers (first and last byte), or first = -1 when there is none.
    struct LockedBytes {
        int64_t first = -1;
        int64_t last = -1;
    };
    LockedBytes WriteLockedElsewhere(int64_t offset, int64_t length) const;

private:
    QString m_path;
    int m_fd = -1;
};
