/*
 * Describes the four tables of a meter's archive, builds the paths of its files, opens the memory
 * image without following a symbolic link and creates what is missing. Tables builds the table
 * list once on first use; Table, KindNamed and KindOfFile look kinds up in it, and
 * CreateArchiveFiles walks it with the path helpers, creating each table that is not there.
 */
#include "ArchiveFiles.h"

#include "DbfError.h"
#include "DbfTable.h"
#include "NoFollowFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace ArchiveFiles {

const std::vector<TableKind>& Tables()
{
    // Built on the first call and kept for the life of the program, so every caller gets the same
    // list.
    static const std::vector<TableKind> tables = [] {
        std::vector<TableKind> t = {
            {ArchiveKind::Current, "current", "C.dbf", "COMTIME", {}, {}},
            {ArchiveKind::Hourly, "hourly", "H.dbf", "TIME", {}, {}},
            {ArchiveKind::Daily, "daily", "D.dbf", "TIME", {}, {}},
            {ArchiveKind::Events, "events", "M.dbf", "TIME", {}, {}},
        };
        // The tag is named after its key column: the file-name tag names
        // ("2345C.dbf", "2345H") are not valid tag names.
        for (TableKind& table : t) {
            table.fields = StoredFields(table.kind);
            table.tags = {{QString::fromLatin1(table.keyColumn), QString::fromLatin1(table.keyColumn)}};
        }
        return t;
    }();
    return tables;
}

const TableKind& Table(ArchiveKind kind)
{
    // Indexing by the enum value works only while Tables lists the kinds in ArchiveKind order.
    return Tables()[size_t(kind)];
}

std::optional<ArchiveKind> KindNamed(const QString& name)
{
    for (const TableKind& table : Tables())
        if (name == QLatin1String(table.name))
            return table.kind;
    return std::nullopt;
}

std::optional<ArchiveKind> KindOfFile(const QString& fileName)
{
    const QString name = QFileInfo(fileName).fileName();
    for (const TableKind& table : Tables()) {
        const QLatin1String suffix(table.suffix);
        // The name must be longer than the suffix, so a bare "C.dbf" with no serial matches
        // nothing; letter case is ignored, so "2345h.DBF" is hourly.
        if (name.size() > suffix.size() && name.endsWith(suffix, Qt::CaseInsensitive))
            return table.kind;
    }
    return std::nullopt;
}

QString TablePath(const QString& archiveFolder, const QString& serial, ArchiveKind kind)
{
    return TablePath(archiveFolder, serial, Table(kind).suffix);
}

QString TablePath(const QString& archiveFolder, const QString& serial, const char* suffix)
{
    // Serial and suffix are joined with nothing between them: serial "2345" and "C.dbf" give
    // "<folder>/2345C.dbf".
    return QDir(archiveFolder).filePath(serial + QLatin1String(suffix));
}

QString ImagePath(const QString& archiveFolder, const QString& serial)
{
    return QDir(archiveFolder).filePath(serial + QStringLiteral(".XB"));
}

bool OpenImage(QFile& image, const QString& path, bool create)
{
    QString ignored;
    // With create, O_TRUNC empties an existing image; the error text is not used, and errno
    // decides what follows.
    const int fd = OpenNoFollow(path, O_RDWR | (create ? O_CREAT | O_TRUNC : 0), 0666, &ignored);
    // ELOOP is how a symbolic link at the path shows up; any other failure only returns false.
    if (fd < 0 && errno == ELOOP)
        throw DbfError(path, QStringLiteral("is a symbolic link: the memory image is written only as a file of its own"));
    if (fd < 0)
        return false;
    image.setFileName(path);
    // On success QFile owns the descriptor and closes it with the file; on failure it is closed
    // here.
    if (image.open(fd, QIODevice::ReadWrite, QFileDevice::AutoCloseHandle))
        return true;
    ::close(fd);
    return false;
}

}  // namespace ArchiveFiles

void CreateArchiveFiles(const QString& archiveFolder, const QString& serial)
{
    QFile image;
    // Emptied, then grown: the file reads as zeros without 32 KiB written
    // for every meter at every tree build.
    if (ArchiveFiles::OpenImage(image, ArchiveFiles::ImagePath(archiveFolder, serial), true)) {
        // The size after emptying is kImageSize bytes, all reading as zeros.
        image.resize(ArchiveFiles::kImageSize);
        image.close();
    }
    for (const ArchiveFiles::TableKind& table : ArchiveFiles::Tables()) {
        // A table counts as present under the path as built or under the path ResolvePath gives;
        // Create gets the stored columns and the one key-column tag from Tables.
        const QString path = ArchiveFiles::TablePath(archiveFolder, serial, table.suffix);
        // The name as built first: one look per table when it is there.
        if (!QFileInfo::exists(path) && !QFileInfo::exists(DbfTable::ResolvePath(path)))
            DbfTable::Create(path, table.fields, table.tags);
    }
}
