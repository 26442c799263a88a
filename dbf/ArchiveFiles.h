// A meter's archive files in the archive folder: the tables C, H, D, M and
// the memory image. The tables' columns are the stored columns of their kind.
#pragma once

#include "DbfField.h"
#include "StoredColumns.h"

#include <QFile>
#include <QString>
#include <optional>

namespace ArchiveFiles {

constexpr int kImageSize = 32768;

struct TableKind {
    ArchiveKind kind;
    const char* name;       // "current", "hourly", "daily", "events": the word publishing and commands use
    const char* suffix;     // "C.dbf", "H.dbf", "D.dbf", "M.dbf": the file name after the serial
    const char* keyColumn;  // the column of the table's one index tag
    DbfFields fields;       // StoredColumns(kind)
    DbfTags tags;
};

// In the order of ArchiveKind: C, H, D, M.
const std::vector<TableKind>& Tables();
const TableKind& Table(ArchiveKind kind);
// The kind a word of TableKind::name stands for; none for any other text.
std::optional<ArchiveKind> KindNamed(const QString& name);
// The kind of a table file named "<serial><suffix>" in any letter case.
std::optional<ArchiveKind> KindOfFile(const QString& fileName);
QString TablePath(const QString& archiveFolder, const QString& serial, ArchiveKind kind);
QString TablePath(const QString& archiveFolder, const QString& serial, const char* suffix);
QString ImagePath(const QString& archiveFolder, const QString& serial);
// Opens the memory image for reading and writing (with `create`, created or
// emptied) as a file of its own: a symbolic link in its place throws a
// DbfError naming it, so nothing is written through a link planted there.
// Returns false when the file cannot be opened for another reason.
bool OpenImage(QFile& image, const QString& path, bool create);

}  // namespace ArchiveFiles

// Rewrites the memory image with zeros (silently skipped when it cannot be
// written, refused with a DbfError when it is a symbolic link) and creates each missing table; existing tables stay untouched.
// Throws a DbfError naming the table that could not be created.
void CreateArchiveFiles(const QString& archiveFolder, const QString& serial);
