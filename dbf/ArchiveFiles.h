// A meter's archive files in the archive folder: the tables C, H, D, M and
// the memory image. Column names and orders are the ones the plug-in and the
// viewer address.
#pragma once

#include "DbfField.h"

#include <QFile>
#include <QString>

namespace ArchiveFiles {

constexpr int kImageSize = 32768;

struct TableKind {
    const char* suffix;  // "C.dbf", ...
    DbfFields fields;
    DbfTags tags;
};

// In the order C, H, D, M.
const std::vector<TableKind>& Tables();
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
