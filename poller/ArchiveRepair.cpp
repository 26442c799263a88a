#include "ArchiveRepair.h"

#include "CdxFile.h"
#include "DbfError.h"
#include "DbfFile.h"
#include "DbfLocking.h"
#include "DbfTable.h"

#include <QDir>
#include <QFileInfo>

namespace {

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
            if (!QFileInfo::exists(index) || !MarkedHalfUpdated(table, index))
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
