// A file of the table layer: positioned reads and writes that either complete
// or throw a DbfError naming the file, fsync, and whole-file locks.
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
    // shows half a file; throws a DbfError with `failure` when it cannot.
    static void ReplaceWhole(const QString& path, const QByteArray& bytes, const QString& failure);

    // flock(2) locks: held per open file, so two tables in one process do not
    // share them; dropped by the kernel when the process dies.
    void LockShared() const;
    void LockExclusive() const;
    void Unlock() const;

private:
    QString m_path;
    int m_fd = -1;
};

// Holds a lock for one scope.
class DbfLock {
public:
    enum class Kind { Shared, Exclusive };
    DbfLock(const DbfFile& file, Kind kind) : m_file(file)
    {
        kind == Kind::Shared ? file.LockShared() : file.LockExclusive();
    }
    ~DbfLock() { m_file.Unlock(); }
    DbfLock(const DbfLock&) = delete;
    DbfLock& operator=(const DbfLock&) = delete;

private:
    const DbfFile& m_file;
};
