#include "ArchiveRepair.h"

#include "CdxFile.h"
#include "DbfError.h"
#include "DbfFile.h"
#include "DbfLocking.h"
#include "DbfTable.h"
#include "LittleEndian.h"

#include <QDir>
#include <QFileInfo>

namespace {

// The index's count of covered records (bytes 0x10..0x13, CdxFile::IndexedCount)
// read without any lock: only an index that reads kUpdating can be one a
// killed writer left, and only that one is looked at again under the locks.
// Every start looks at every table of the folder, so the plain read keeps
// the start quick with hundreds of meters.
bool MayBeHalfUpdated(const QString& index)
{
    constexpr int kCountOffset = 0x10;
    DbfFile file(index, DbfFile::Access::Read);
    if (file.Size() < kCountOffset + 4)
        return true;  // the locked check says what it is
    uint8_t bytes[4];
    file.ReadExactly(kCountOffset, bytes, 4, "the index header");
    return Get32(bytes) == CdxFile::kUpdating;
}

// Read under the shared index lock, so that a writer in the middle of its own
// commit (another process) is waited for and not taken for a killed one.
bool MarkedHalfUpdated(const QString& table, const QString& index)
{
    DbfFile file(table, DbfFile::Access::Read);
    DbfLocking::OpenShared(file);
    CdxFile cdx(index, false, DbfHeader::Read(file));
    const CdxIndexLock lock(cdx, false);
    return cdx.IndexedCount() == CdxFile::kUpdating;
}

}  // namespace

QStringList RepairArchiveTables(const QString& archiveFolder)
{
    QStringList notes;
    const QFileInfoList tables = QDir(archiveFolder).entryInfoList({QStringLiteral("*.dbf")}, QDir::Files, QDir::Name);
    for (const QFileInfo& info : tables) {
        if (info.isSymLink())
            continue;
        const QString table = info.filePath();
        try {
            const QString index = DbfTable::ResolvePath(DbfTable::IndexPath(table));
            if (!QFileInfo::exists(index) || !MayBeHalfUpdated(index) || !MarkedHalfUpdated(table, index))
                continue;
            // Opening for appending is the engine's repair: the cut-off
            // commit's rows are counted or dropped and the index brought in step.
            DbfTable(table, DbfTable::Mode::Append).Close();
            notes << QStringLiteral("Таблица %1 восстановлена после прерванной записи").arg(table);
        } catch (const DbfError& e) {
            notes << QStringLiteral("Таблица %1 не восстановлена: %2").arg(table, QString::fromUtf8(e.what()));
        }
    }
    return notes;
}
