/*
 * Checks a table and its structural index without changing either, collecting problems and
 * harmless notes instead of stopping at the first fault. CheckTable opens the table with a shared
 * open lock and, when the header flags a structural index, takes the index lock and reads the
 * header again so the record count and the index are seen together. CheckRecords reads the
 * readable records in blocks and validates deletion flags and numeric columns, and it also gathers
 * one key per record for each tag. If the count is complete and the index claims to cover it,
 * CheckIndex compares those sorted keys with each tag; otherwise CheckWalkable only proves each
 * tag can be traversed.
 */
#include "DbfCheck.h"

#include "CdxFile.h"
#include "CdxKey.h"
#include "DbfError.h"
#include "DbfFile.h"
#include "DbfHeader.h"
#include "DbfLocking.h"
#include "DbfTail.h"
#include "DbfTable.h"
#include "NumberText.h"

#include <QFileInfo>
#include <algorithm>
#include <optional>

namespace {

// Caps the problems one table can add through CheckRecords, so a badly damaged file gives a short
// report; the block reads still run to the last record.
constexpr int kMaxProblems = 20;

void CheckRecords(const DbfFile& file, const DbfHeader& header, DbfCheckResult& result,
                  std::vector<std::vector<CdxEntry>>* keys, const std::vector<int>& keyFields)
{
    // Reads about 64 KiB per call, with at least one record per block: records of 100 bytes give
    // 655 per block, and records longer than 65536 bytes give 1.
    const uint32_t perBlock = std::max(1, 65536 / header.recordLength);
    std::vector<char> block;
    for (uint32_t first = 1; first <= header.recordCount; first += perBlock) {
        // The last block takes only what remains: with 1000 records and 655 per block, the second
        // block starts at 656 and holds 345.
        const uint32_t n = std::min(perBlock, header.recordCount - first + 1);
        block.resize(size_t(n) * header.recordLength);
        file.ReadExactly(header.RecordOffset(first), block.data(), block.size(), "the records");
        for (uint32_t i = 0; i < n && result.problems.size() < kMaxProblems; ++i) {
            const char* record = block.data() + size_t(i) * header.recordLength;
            const uint32_t recNo = first + i;
            // Every record begins with one flag byte, and only these two values are accepted.
            if (record[0] != ' ' && record[0] != '*')
                result.problems << file.Path() + QStringLiteral(": record %1: deletion flag 0x%2, expected a space or '*'")
                                       .arg(recNo).arg(uchar(record[0]), 2, 16, QLatin1Char('0'));
            for (size_t f = 0; f < header.fields.size(); ++f) {
                double value;
                // Columns of type N and F must parse as numbers across their full width.
                if (header.fields[f].IsNumeric() && !NumberText::Parse(record + header.offsets[f], header.fields[f].width, &value))
                    result.problems << file.Path() + QStringLiteral(": record %1, column %2: \"%3\" is not a number")
                                           .arg(recNo).arg(header.fields[f].name,
                                                QString::fromLatin1(record + header.offsets[f], header.fields[f].width));
            }
            // Pushes exactly one entry per record for each tag, even when the key cannot be built,
            // so each vector's size stays the record count that CheckIndex compares against the
            // tag's key count.
            for (size_t t = 0; keys && t < keyFields.size(); ++t) {
                try {
                    (*keys)[t].push_back({CdxKey::OfRecord(record, header, keyFields[t], file.Path(), recNo), recNo, 0});
                } catch (const DbfError&) {
                    (*keys)[t].push_back({std::string(), recNo, 0});  // reported above
                }
            }
        }
    }
}

// Whatever follows the counted rows is for the next writer to keep or drop:
// a note, not a problem.
void CheckEnd(const DbfFile& file, const DbfHeader& header, DbfCheckResult& result)
{
    const DbfTail tail = DbfTail::Examine(file, header);
    switch (tail.kind) {
    case DbfTail::Kind::EndMark:
        return;
    case DbfTail::Kind::NoEndMark:
        result.notes << QStringLiteral("no end mark 0x1A after the %1 records (other programs' appends write none; "
                                       "readers and writers accept it)").arg(header.recordCount);
        return;
    case DbfTail::Kind::CompleteRows:
        result.notes << QStringLiteral("%1 complete rows after the %2 counted records (a commit cut off after writing "
                                       "its rows); the next writer counts them").arg(tail.rows).arg(header.recordCount);
        return;
    case DbfTail::Kind::CutOff:
        result.notes << QStringLiteral("%1 bytes after the %2 records that are not complete rows (an append cut off); "
                                       "the next writer drops them").arg(tail.bytes).arg(header.recordCount);
        return;
    }
}

// Tag t of the index matches expected[t] because CheckTable built keyFields in the same order as
// index->Tags().
void CheckIndex(const CdxFile& index, const std::vector<std::vector<CdxEntry>>& expected, DbfCheckResult& result)
{
    for (size_t t = 0; t < index.Tags().size(); ++t) {
        const CdxTagInfo& tag = index.Tags()[t];
        try {
            const std::vector<CdxEntry> keys = index.ReadKeys(tag);
            // A count mismatch makes the key-by-key comparison meaningless, so that tag is
            // reported once and skipped.
            if (keys.size() != expected[t].size()) {
                result.problems << QStringLiteral("%1: tag %2 holds %3 keys for %4 records")
                                       .arg(index.Path(), tag.name, QString::number(keys.size()), QString::number(expected[t].size()));
                continue;
            }
            // Reports only the first differing key of a tag, because one missing or extra key
            // would shift every later position.
            for (size_t i = 0; i < keys.size(); ++i)
                if (keys[i].key != expected[t][i].key || keys[i].recNo != expected[t][i].recNo) {
                    result.problems << QStringLiteral("%1: tag %2, key %3 points to record %4, expected record %5's key")
                                           .arg(index.Path(), tag.name, QString::number(i + 1), QString::number(keys[i].recNo),
                                                QString::number(expected[t][i].recNo));
                    break;
                }
        } catch (const DbfError& e) {
            result.problems << e.Message();
        }
    }
}

// An index that is not in step with the records must still be a tree every
// reader can walk: no page outside the file, no loop, every page readable.
void CheckWalkable(const CdxFile& index, DbfCheckResult& result)
{
    for (const CdxTagInfo& tag : index.Tags()) {
        try {
            // Passing false skips the comparison with the records, so only the traversal itself
            // can throw.
            index.ReadKeys(tag, false);
        } catch (const DbfError& e) {
            result.problems << e.Message();
        }
    }
}

}  // namespace

DbfCheckResult CheckTable(const QString& path)
{
    DbfCheckResult result;
    try {
        DbfFile file(DbfTable::ResolvePath(path), DbfFile::Access::Read);
        // Takes the shared open lock in the way other programs do for a shared open.
        DbfLocking::OpenShared(file);
        DbfHeader header = DbfHeader::Read(file);
        std::unique_ptr<CdxFile> index;
        std::optional<CdxIndexLock> indexLock;
        std::vector<int> keyFields;
        if (header.flags & DbfHeader::kHasStructuralIndex) {
            const QString indexPath = DbfTable::ResolvePath(DbfTable::IndexPath(file.Path()));
            if (!QFileInfo::exists(indexPath))
                throw DbfError(indexPath, QStringLiteral("the table's structural index is missing"));
            // Reloads the index and rereads the header only once the lock is held, because the
            // first header read happened unlocked and its count may have changed since.
            index = std::make_unique<CdxFile>(indexPath, false, header);
            // Writers change the count and the index under this lock: read both as one.
            indexLock.emplace(*index, false);
            index->Reload();
            header = DbfHeader::Read(file);
            for (const CdxTagInfo& tag : index->Tags())
                keyFields.push_back(header.FieldIndex(tag.expression));
        }
        const uint32_t counted = header.recordCount;
        // Limits the check to the records DbfLocking reports as readable, and keeps the header's
        // count in counted for the comparison below.
        header.recordCount = DbfLocking::ReadableCount(file, DbfLockScheme(header), 0, counted);
        std::vector<std::vector<CdxEntry>> keys(keyFields.size());
        CheckRecords(file, header, result, index ? &keys : nullptr, keyFields);
        // With 100 counted and 90 readable, the note reads "records 91 to 100 … the first 90 were
        // checked". The index cannot match a partial table, so only its traversal is checked.
        if (header.recordCount != counted) {
            result.notes << QStringLiteral("records %1 to %2 are being written by another program; the first %3 were checked")
                                .arg(header.recordCount + 1).arg(counted).arg(header.recordCount);
            if (index)
                CheckWalkable(*index, result);
            return result;
        }
        CheckEnd(file, header, result);
        // An index with no recorded count is treated as covering the records and is compared in
        // full.
        const std::optional<uint32_t> indexed = index ? index->IndexedCount() : std::nullopt;
        if (indexed && *indexed != header.recordCount) {
            // Marked by our writer as not (yet) covering the records: derived
            // data that the next writer brings up to date, not damage, as
            // long as other readers can walk it.
            result.notes << QStringLiteral("%1: marked as %2 for %3 records; the next writer brings it up to date")
                                .arg(index->Path(),
                                     *indexed == CdxFile::kUpdating ? QStringLiteral("half updated")
                                                                    : QStringLiteral("covering %1 records").arg(*indexed),
                                     QString::number(header.recordCount));
            CheckWalkable(*index, result);
            return result;
        }
        // Compares the index only when the records raised no problem, because a record whose key
        // could not be built carries an empty key and would produce a false mismatch.
        if (index && result.problems.isEmpty()) {
            // The gathered keys are in record order, so they are sorted into tag order: by key
            // bytes, and by record number for equal keys.
            for (auto& k : keys)
                std::sort(k.begin(), k.end(), CdxLess);
            CheckIndex(*index, keys, result);
        }
    } catch (const DbfError& e) {
        result.problems << e.Message();
    }
    return result;
}
