/*
 * Names and creates the scratch tables that reports are built into. The report kind picks the
 * table suffix, which both the scratch file and SourcePath use, and the layout picks the columns.
 * ScratchTable first makes a temporary folder of its own, then an empty table inside it built from
 * ScratchFields. Folder and table are removed when the object is destroyed.
 */
#include "ReportScratch.h"

#include "ArchiveFiles.h"
#include "DbfError.h"
#include "DbfTable.h"

#include <QDir>

namespace {

// The longest text a character column holds: every event text whole.
constexpr int kEventTextWidth = 254;

// The table a report reads: the journal reports the current readings.
const char* Suffix(ReportKind kind)
{
    // Kind None falls through to the event table.
    const ArchiveKind table = IsJournal(kind) ? ArchiveKind::Current
                              : IsHourly(kind) ? ArchiveKind::Hourly
                              : IsDaily(kind)  ? ArchiveKind::Daily
                                               : ArchiveKind::Events;
    return ArchiveFiles::Table(table).suffix;
}

// The list is taken by value, so the journal and archive prefixes in ScratchFields stay unchanged
// for each layout that copies them.
DbfFields Floats(DbfFields fields, std::initializer_list<const char*> names)
{
    for (const char* name : names)
        fields.push_back(DbfField::Float(QString::fromLatin1(name)));
    return fields;
}

}  // namespace

ScratchTable::ScratchTable(ReportKind kind, ReportLayout layout)
    : m_folder(QDir(QDir::tempPath()).filePath(QStringLiteral("vgk57-report-XXXXXX"))),
      m_path(m_folder.filePath(QStringLiteral("temp$$$") + QLatin1String(Suffix(kind))))
{
    // The check comes before Create, so no table is attempted in a folder that could not be made.
    if (!m_folder.isValid())
        throw DbfError(m_folder.path(), m_folder.errorString());
    DbfTable::Create(m_path, ScratchFields(layout));
}

QString SourcePath(const QString& archiveFolder, const QString& serial, ReportKind kind)
{
    return ArchiveFiles::TablePath(archiveFolder, serial, Suffix(kind));
}

DbfFields ScratchFields(ReportLayout layout)
{
    const DbfFields journal{DbfField::String(QStringLiteral("ComDate"), 8), DbfField::String(QStringLiteral("BoardDate"), 10),
                            DbfField::String(QStringLiteral("BoardTime"), 8), DbfField::String(QStringLiteral("Condition"), 10)};
    const DbfFields archive{DbfField::String(QStringLiteral("Date"), 10), DbfField::String(QStringLiteral("Times"), 10)};
    const DbfField rowKind = DbfField::Int32(QStringLiteral("TMUV"));
    DbfFields fields;
    switch (layout) {
    // Journal and event layouts return early. Only archive layouts get the trailing TMUV column,
    // which holds a ReportRowKind for each row.
    case ReportLayout::QuickRep1: return Floats(journal, {"V", "T", "T1", "T2", "UM", "E", "AllUM", "AllE"});
    case ReportLayout::QuickRep2: return Floats(journal, {"V", "T", "T1", "UM", "AllUM"});
    case ReportLayout::QuickRep3: fields = Floats(archive, {"T1", "T2", "MUV", "EV"}); break;
    case ReportLayout::QuickRep4: fields = Floats(archive, {"T1", "MUV"}); break;
    case ReportLayout::QuickRep5: fields = Floats(archive, {"T1", "T2", "MUV", "EV", "MUV2"}); break;
    case ReportLayout::QuickRep6: fields = Floats(archive, {"T1", "T21", "T2", "MUV", "EV2", "MUV2"}); break;
    case ReportLayout::QuickRep7:
        return {DbfField::String(QStringLiteral("Date"), 10), DbfField::String(QStringLiteral("Times"), 10),
                DbfField::String(QStringLiteral("Even"), kEventTextWidth)};
    }
    fields.push_back(rowKind);
    return fields;
}
