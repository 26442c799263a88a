/*
 * Repairs the archive folder's .dbf tables at start-up and turns each repair report into log
 * lines. Both entry points hand a list of table files to the one loop in the anonymous namespace.
 * The whole-folder call lists every *.dbf by name and lets a memo of tables already found sound
 * decide which ones to open, then saves that memo. The one-meter call collects only that meter's
 * tables that exist and asks each table directly. Each table is repaired with the tags of its
 * kind, and a failure becomes a note instead of stopping the loop.
 */
#include "ArchiveRepair.h"

#include "ArchiveFiles.h"
#include "DbfError.h"
#include "DbfRepair.h"
#include "SoundTableMemo.h"

#include <QDir>
#include <QFileInfo>

namespace {

// The log lines for what the repair did to one table.
QStringList Lines(const QString& table, const DbfRepairReport& report)
{
    QStringList lines;
    // Exactly one cut record gives its byte count; two or more give the record count instead; zero
    // adds no line.
    if (report.cutRecords == 1)
        lines << QStringLiteral("Таблица %1: последняя запись обрезана (%2 байт), она не была записана до конца и отброшена")
                     .arg(table, QString::number(report.cutBytes));
    else if (report.cutRecords)
        lines << QStringLiteral("Таблица %1: последние %2 записей обрезаны, они не были записаны до конца и отброшены")
                     .arg(table, QString::number(report.cutRecords));
    // The index notes exclude each other: a missing index, or a damaged one with the name it was
    // kept under, or, only when the index was neither, a half-updated mark.
    if (report.indexProblem == QLatin1String("missing"))
        lines << QStringLiteral("Таблица %1: индекс отсутствовал, построен заново по записям").arg(table);
    else if (!report.indexProblem.isEmpty())
        lines << QStringLiteral("Таблица %1: индекс повреждён (%2), сохранён как %3 и построен заново по записям")
                     .arg(table, report.indexProblem, report.damagedIndex);
    else if (report.halfUpdated)
        lines << QStringLiteral("Таблица %1 восстановлена после прерванной записи").arg(table);
    return lines;
}

// The memo of tables found sound is the whole folder's: only a start that
// looks at the whole folder keeps it, one meter's look asks the tables.
QStringList Repair(const QFileInfoList& tables, SoundTableMemo* memo)
{
    QStringList notes;
    for (const QFileInfo& info : tables) {
        // Links are skipped, so only plain files of the folder are repaired.
        if (info.isSymLink())
            continue;
        const QString table = info.filePath();
        // Without a memo (the one-meter call), the quick look asks the table itself.
        if (!(memo ? memo->MayNeedRepair(table) : MayNeedRepair(table)))
            continue;
        try {
            DbfTags tags;
            // A file name that matches no known kind is repaired with empty tags.
            if (const auto kind = ArchiveFiles::KindOfFile(table))
                tags = ArchiveFiles::Table(*kind).tags;
            notes << Lines(table, RepairTable(table, tags));
        } catch (const DbfError& e) {
            notes << QStringLiteral("Таблица %1 не восстановлена: %2").arg(table, QString::fromUtf8(e.what()));
        }
    }
    return notes;
}

}  // namespace

QStringList RepairArchiveTables(const QString& archiveFolder)
{
    SoundTableMemo memo(archiveFolder);
    const QStringList notes =
        Repair(QDir(archiveFolder).entryInfoList({QStringLiteral("*.dbf")}, QDir::Files, QDir::Name), &memo);
    // The memo is saved only here, after the whole folder has been walked.
    memo.Save();
    return notes;
}

QStringList RepairArchiveTables(const QString& archiveFolder, const QString& serial)
{
    QFileInfoList tables;
    for (const ArchiveFiles::TableKind& table : ArchiveFiles::Tables())
        if (const QFileInfo info(ArchiveFiles::TablePath(archiveFolder, serial, table.suffix)); info.isFile())
            tables << info;
    return Repair(tables, nullptr);
}
