// How a table is shared with FoxPro-compatible programs on Linux:
// - every open file of a table and of its index holds a shared flock for as
//   long as it stays open (another program's exclusive flock means "opened
//   exclusively" and keeps everyone else out);
// - an append holds the header lock, one byte of a byte-range lock, while it
//   counts rows; a row being written holds its record lock;
// - the index is read under a shared and written under an exclusive lock on
//   one byte of the .cdx.
// No wait is unbounded: a lock held elsewhere for longer than the timeout
// ends the operation with a DbfError saying the table is locked by another
// program.
#pragma once

#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

class DbfFile;
struct DbfHeader;

// Lock offsets of the FoxPro convention: with a structural index the header
// byte is 0x7FFFFFFE and record n's byte 0x7FFFFFFE - n; without one the
// header byte is 0x40000000 and a record's bytes 0x40000000 + its file offset.
class DbfLockScheme {
public:
    static constexpr int64_t kIndexByte = 0x7FFFFFFE;  // of the .cdx: its read and write lock

    DbfLockScheme() = default;
    explicit DbfLockScheme(const DbfHeader& header);
    int64_t HeaderByte() const;
    struct Range {
        int64_t offset;
        int64_t length;
    };
    // One range covering the locks of records first..last.
    Range Records(uint32_t first, uint32_t last) const;
    // The record whose lock covers a byte of Records().
    uint32_t RecordAt(int64_t lockByte) const;

private:
    bool m_structural = false;
    int64_t m_headerLength = 0;
    int64_t m_recordLength = 1;
};

namespace DbfLocking {

void SetTimeout(std::chrono::milliseconds timeout);
std::chrono::milliseconds Timeout();

// Retries `attempt` until it succeeds; after the timeout throws a DbfError
// naming `path`: locked by another program.
void Wait(const QString& path, const std::function<bool()>& attempt);

// Takes the shared open lock, waiting while another program holds the file
// exclusively.
void OpenShared(const DbfFile& file);

// Of `count` counted rows, whose first `known` were read complete before, the
// rows that can be read now: another program may have counted a row that it
// has not filled yet, so rows under another program's record lock are left
// out, and so is the last row while another program holds the header lock.
uint32_t ReadableCount(const DbfFile& file, const DbfLockScheme& scheme, uint32_t known, uint32_t count);

// Which of the records first..last another program holds under its record
// lock, as runs of record numbers.
std::vector<std::pair<uint32_t, uint32_t>> LockedRecords(const DbfFile& file, const DbfLockScheme& scheme,
                                                         uint32_t first, uint32_t last);

}  // namespace DbfLocking

// A byte-range lock held for a scope; taking it waits as DbfLocking::Wait does.
class DbfRangeLock {
public:
    DbfRangeLock(const DbfFile& file, DbfLockScheme::Range range, bool exclusive);
    ~DbfRangeLock();
    DbfRangeLock(const DbfRangeLock&) = delete;
    DbfRangeLock& operator=(const DbfRangeLock&) = delete;

private:
    const DbfFile& m_file;
    DbfLockScheme::Range m_range;
};
