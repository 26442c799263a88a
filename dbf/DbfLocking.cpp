/*
 * Maps record numbers and the header to byte-range lock offsets in the two FoxPro layouts, and
 * maps lock bytes back to records, on top of DbfFile's lock calls. Wait is the single blocking
 * loop: it retries with a doubling pause capped at 50 ms until a process-wide timeout, and
 * OpenShared and DbfRangeLock both go through it. ReadableCount and LockedRecords never take a
 * lock. They only probe for other programs' write locks with WriteLockedElsewhere, narrowing or
 * splitting the record range until no lock is found.
 */
#include "DbfLocking.h"

#include "DbfError.h"
#include "DbfFile.h"
#include "DbfHeader.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace {

// Record n's lock byte lies n bytes below this one, so higher records sit at lower bytes.
constexpr int64_t kStructuralHeaderByte = 0x7FFFFFFE;
constexpr int64_t kPlainHeaderByte = 0x40000000;

// Atomic and shared by every table in the process, so SetTimeout on one thread and Wait on another
// need no further locking.
std::atomic<int64_t> g_timeoutMs{5000};

}  // namespace

DbfLockScheme::DbfLockScheme(const DbfHeader& header)
    : m_structural(header.flags & DbfHeader::kHasStructuralIndex),
      m_headerLength(header.headerLength),
      m_recordLength(header.recordLength)
{
}

int64_t DbfLockScheme::HeaderByte() const { return m_structural ? kStructuralHeaderByte : kPlainHeaderByte; }

DbfLockScheme::Range DbfLockScheme::Records(uint32_t first, uint32_t last) const
{
    if (m_structural)
        return {kStructuralHeaderByte - int64_t(last), int64_t(last) - first + 1};
    const int64_t start = kPlainHeaderByte + m_headerLength + int64_t(first - 1) * m_recordLength;
    // Ends at the first byte of the last record, e.g. header 97 and record 20 bytes, records 2..3:
    // start 0x40000000 + 117, length 21.
    return {start, int64_t(last - first) * m_recordLength + 1};
}

uint32_t DbfLockScheme::RecordAt(int64_t lockByte) const
{
    if (m_structural)
        return uint32_t(kStructuralHeaderByte - lockByte);
    // Integer division maps any byte of a record's span to that record, e.g. byte 0x40000000 + 97
    // + 45 with 20-byte records gives 45 / 20 + 1 = 3.
    return uint32_t((lockByte - kPlainHeaderByte - m_headerLength) / m_recordLength + 1);
}

namespace DbfLocking {

void SetTimeout(std::chrono::milliseconds timeout) { g_timeoutMs = timeout.count(); }

std::chrono::milliseconds Timeout() { return std::chrono::milliseconds(g_timeoutMs.load()); }

void Wait(const QString& path, const std::function<bool()>& attempt)
{
    // The deadline is fixed once, so the time spent inside attempts counts too.
    const auto deadline = std::chrono::steady_clock::now() + Timeout();
    auto pause = std::chrono::milliseconds(2);
    while (!attempt()) {
        if (std::chrono::steady_clock::now() >= deadline)
            throw DbfError(path, QStringLiteral("locked by another program (waited %1 s)")
                                     .arg(double(Timeout().count()) / 1000, 0, 'g', 3));
        std::this_thread::sleep_for(pause);
        // The pause runs 2, 4, 8, 16, 32, then 50 ms on every later retry.
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
}

void OpenShared(const DbfFile& file)
{
    Wait(file.Path(), [&] { return file.TryLockOpen(false); });
}

uint32_t ReadableCount(const DbfFile& file, const DbfLockScheme& scheme, uint32_t known, uint32_t count)
{
    if (count <= known)
        return count;
    uint32_t readable = count;
    if (file.WriteLockedElsewhere(scheme.HeaderByte(), 1).first >= 0)
        readable = std::max(known, count - 1);
    // Repeats because rows below the first lock found may lie under a separate lock, e.g. known
    // 10, count 15, lock on 13: readable becomes 12, then 11..12 is probed.
    while (readable > known) {
        const DbfLockScheme::Range range = scheme.Records(known + 1, readable);
        const DbfFile::LockedBytes locked = file.WriteLockedElsewhere(range.offset, range.length);
        if (locked.first < 0)
            break;
        // The minimum of both ends is taken because in the structural layout the lower byte
        // belongs to the higher record.
        const uint32_t lowest = std::min(scheme.RecordAt(locked.first), scheme.RecordAt(locked.last));
        readable = std::max(known, std::min(readable, lowest) - 1);
    }
    return readable;
}

std::vector<std::pair<uint32_t, uint32_t>> LockedRecords(const DbfFile& file, const DbfLockScheme& scheme,
                                                         uint32_t first, uint32_t last)
{
    std::vector<std::pair<uint32_t, uint32_t>> runs;
    std::vector<std::pair<uint32_t, uint32_t>> todo;
    if (first <= last)
        todo.emplace_back(first, last);
    // Each found lock, clipped to lo..hi, becomes one run, and the parts on either side are probed
    // again, so the runs come out unsorted.
    while (!todo.empty()) {
        const auto [lo, hi] = todo.back();
        todo.pop_back();
        const DbfLockScheme::Range range = scheme.Records(lo, hi);
        const DbfFile::LockedBytes locked = file.WriteLockedElsewhere(range.offset, range.length);
        if (locked.first < 0)
            continue;
        const uint32_t a = std::max(lo, std::min(scheme.RecordAt(locked.first), scheme.RecordAt(locked.last)));
        const uint32_t b = std::min(hi, std::max(scheme.RecordAt(locked.first), scheme.RecordAt(locked.last)));
        runs.emplace_back(a, b);
        if (a > lo)
            todo.emplace_back(lo, a - 1);
        if (b < hi)
            todo.emplace_back(b + 1, hi);
    }
    return runs;
}

}  // namespace DbfLocking

DbfRangeLock::DbfRangeLock(const DbfFile& file, DbfLockScheme::Range range, bool exclusive) : m_file(file), m_range(range)
{
    DbfLocking::Wait(file.Path(), [&] { return file.TryLockRange(range.offset, range.length, exclusive); });
}

// Only reached after the constructor succeeded, so a lock that was never taken is never released.
DbfRangeLock::~DbfRangeLock() { m_file.UnlockRange(m_range.offset, m_range.length); }
