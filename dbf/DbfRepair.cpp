#include "DbfRepair.h"

#include "CdxFile.h"
#include "DbfError.h"
#include "DbfFile.h"
#include "DbfHeader.h"
#include "DbfLocking.h"
#include "DbfTable.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace {

// With the header lock held: the count back to the whole records, then the
// end mark after them, then the cut.
void CutShortRecords(DbfFile& file, DbfHeader& header, DbfRepairReport& report)
{
    const int64_t stored = std::max<int64_t>(0, file.Size() - header.headerLength);
    const uint32_t whole = uint32_t(stored / header.recordLength);
    if (whole >= header.recordCount)
        return;
    report.cutRecords = header.recordCount - whole;
    report.cutBytes = stored - int64_t(whole) * header.recordLength;
    header.recordCount = whole;
    char stamp[7];
    DbfHeader::StampAndCount(whole, stamp);
    file.WriteAt(1, stamp, 7);
    file.WriteAt(header.EndOfRecords(), &DbfHeader::kEndMark, 1);
    file.Truncate(header.EndOfRecords() + 1);
    file.Sync();
}

// Why the index cannot serve, empty when it can; fills `tags` from it when
// they are not known yet.
QString IndexProblem(const DbfFile& table, const DbfHeader& header, const QString& indexPath, DbfTags& tags, bool& halfUpdated)
{
    if (!QFileInfo::exists(indexPath))
        return QStringLiteral("missing");
    try {
        CdxFile index(indexPath, false, header);
        const CdxIndexLock lock(index, false);
        index.Reload();
        if (tags.empty())
            for (const CdxTagInfo& tag : index.Tags())
                tags.push_back({tag.name, tag.expression});
        const std::optional<uint32_t> indexed = index.IndexedCount();
        halfUpdated = indexed == CdxFile::kUpdating;
        // Out of step, the next writer checks it anyway; in step, nobody
        // would look at it again.
        const uint32_t count = DbfLocking::ReadableCount(table, DbfLockScheme(header), 0, header.recordCount);
        if (indexed == header.recordCount && count == header.recordCount)
            for (const CdxTagInfo& tag : index.Tags()) {
                const size_t keys = index.ReadKeys(tag).size();
                if (keys != count)
                    return QStringLiteral("tag %1 holds %2 keys for %3 records").arg(tag.name, QString::number(keys), QString::number(count));
            }
    } catch (const DbfError& e) {
        return e.Message();
    }
    return QString();
}

}  // namespace

DbfRepairReport RepairTable(const QString& path, const DbfTags& knownTags)
{
    DbfRepairReport report;
    const QString tablePath = DbfTable::ResolvePath(path);
    {
        DbfFile file(tablePath, DbfFile::Access::ReadWrite);
        DbfLocking::OpenShared(file);
        DbfHeader header = DbfHeader::Read(file, false);
        const DbfRangeLock lock(file, {DbfLockScheme(header).HeaderByte(), 1}, true);
        header = DbfHeader::Read(file, false);
        CutShortRecords(file, header, report);
        if (header.flags & DbfHeader::kHasStructuralIndex) {
            const QString indexPath = DbfTable::ResolvePath(DbfTable::IndexPath(tablePath));
            DbfTags tags = knownTags;
            report.indexProblem = IndexProblem(file, header, indexPath, tags, report.halfUpdated);
            if (!report.indexProblem.isEmpty()) {
                if (tags.empty())
                    throw DbfError(indexPath, QStringLiteral("cannot be used (%1) and its tags are not known").arg(report.indexProblem));
                if (QFileInfo::exists(indexPath)) {
                    report.damagedIndex = indexPath + QStringLiteral(".damaged-") +
                                          QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
                    if (!QFile::rename(indexPath, report.damagedIndex))
                        throw DbfError(indexPath, QStringLiteral("cannot be put aside as %1").arg(report.damagedIndex));
                }
                DbfTable::CreateEmptyIndex(tablePath, header, tags);
            }
        }
    }
    // The engine's own repair: a cut-off commit counted or dropped, the index
    // built from the records or brought in step.
    if (report.Changed())
        DbfTable(tablePath, DbfTable::Mode::Append).Close();
    return report;
}

bool MayNeedRepair(const QString& path)
{
    try {
        // A name found only in another letter case throws: the repair looks it up.
        const DbfFile file(path, DbfFile::Access::Read);
        const DbfHeader header = DbfHeader::Read(file, false);
        // The byte before the end of the records, then the end mark or
        // nothing: fewer bytes mean a record cut short, more bytes something
        // after the count.
        char end[3];
        const int64_t got = file.ReadAt(header.EndOfRecords() - 1, end, 3);
        if (got == 0 || got == 3 || (got == 2 && end[1] != DbfHeader::kEndMark))
            return true;
        if (!(header.flags & DbfHeader::kHasStructuralIndex))
            return false;
        // A missing index throws here as well.
        const CdxFile index(DbfTable::ResolvePath(DbfTable::IndexPath(file.Path())), false, header);
        if (index.IndexedCount() != header.recordCount)
            return true;
        index.CheckRoots();
        return false;
    } catch (const DbfError&) {
        return true;  // the repair says what it is
    }
}
