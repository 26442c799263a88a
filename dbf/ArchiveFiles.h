// A meter's archive files in the archive folder: the tables C, H, D, M and
// the memory image. Column names and orders are the ones the plug-in and the
// viewer address.
#pragma once

#include "DbfField.h"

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

}  // namespace ArchiveFiles

// Rewrites the memory image with zeros (silently skipped when it cannot be
// written) and creates each missing table; existing tables stay untouched.
// Throws a DbfError naming the table that could not be created.
void CreateArchiveFiles(const QString& archiveFolder, const QString& serial);
