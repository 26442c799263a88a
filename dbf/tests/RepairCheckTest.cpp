// The quick look that decides which tables the poller's start repairs: every
// damage the repair mends makes it say so, a sound table does not; the memo
// of the tables found sound at the last start is never fooled by a change.
#include "ArchiveFiles.h"
#include "CdxFile.h"
#include "DbfRepair.h"
#include "DbfTable.h"
#include "SoundTableMemo.h"
#include "TempFolder.h"

#include <QFile>
#include <functional>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

constexpr int kRows = 3000;  // a tree whose root is an interior page

void Resize(const QString& path, qint64 by) { QFile(path).resize(QFile(path).size() + by); }

void Overwrite(const QString& path, qint64 at, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.seek(at < 0 ? f.size() + at : at);
    f.write(bytes);
}

// Where the TIME tree's root page lies.
qint64 RootOf(const QString& dbf, const QString& cdx)
{
    const DbfFile table(dbf, DbfFile::Access::Read);
    return CdxFile(cdx, false, DbfHeader::Read(table)).Tags().front().root;
}

// Garbles the root page and puts the file's modification time back: only
// its change time tells.
void GarbleRootUnseen(const QString& dbf, const QString& cdx)
{
    struct stat before;
    ASSERT_EQ(::stat(QFile::encodeName(cdx).constData(), &before), 0);
    Overwrite(cdx, RootOf(dbf, cdx), QByteArray(512, '\x5A'));
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(cdx).constData(), times, 0), 0);
}

}  // namespace

TEST(RepairCheck, FlagsWhatTheRepairMendsAndPassesSoundTablesWithOrWithoutTheMemo)
{
    struct Case {
        const char* name;
        std::function<void(const QString& dbf, const QString& cdx)> damage;
        bool flagged;
    };
    const QByteArray garbage(512, '\x5A');
    const std::vector<Case> cases = {
        {"nothing wrong", [](const QString&, const QString&) {}, false},
        {"no end mark", [](const QString& dbf, const QString&) { Resize(dbf, -1); }, false},
        {"last record cut", [](const QString& dbf, const QString&) { Resize(dbf, -20); }, true},
        {"part of a row after the end mark", [](const QString& dbf, const QString&) { Resize(dbf, 7); }, true},
        {"end mark overwritten", [](const QString& dbf, const QString&) { Overwrite(dbf, -1, "x"); }, true},
        {"index deleted", [](const QString&, const QString& cdx) { QFile::remove(cdx); }, true},
        {"index cut by a page", [](const QString&, const QString& cdx) { Resize(cdx, -512); }, true},
        {"index root garbled", [&](const QString& dbf, const QString& cdx) { Overwrite(cdx, RootOf(dbf, cdx), garbage); }, true},
        {"index header garbled", [&](const QString&, const QString& cdx) { Overwrite(cdx, 0, garbage); }, true},
        {"tag directory garbled", [&](const QString&, const QString& cdx) { Overwrite(cdx, 0x400, garbage); }, true},
        // The root's first key's child, big-endian after the key and the record number.
        {"root's child past the end",
         [](const QString& dbf, const QString& cdx) { Overwrite(cdx, RootOf(dbf, cdx) + 12 + 8 + 4, QByteArray("\x7F\0\0\0", 4)); }, true},
        {"index half updated", [](const QString&, const QString& cdx) { Overwrite(cdx, 0x10, QByteArray(4, '\xFF')); }, true},
        {"index of another program", [](const QString&, const QString& cdx) { Overwrite(cdx, 0x10, QByteArray(8, '\0')); }, true},
        {"index behind the count", [](const QString&, const QString& cdx) { Overwrite(cdx, 0x10, QByteArray("\xB7\x0B\0\0", 4)); }, true},
        {"index root garbled, its time put back", GarbleRootUnseen, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder dir;
        CreateArchiveFiles(dir.dir.path(), QStringLiteral("7"));
        const QString dbf = ArchiveFiles::TablePath(dir.dir.path(), QStringLiteral("7"), ArchiveKind::Hourly);
        {
            DbfTable t(dbf, DbfTable::Mode::Append);
            t.BeginBatch();
            for (int n = 1; n <= kRows; ++n) {
                t.Append();
                t.SetInteger("TIME", 600000000 + n);
                t.Post();
            }
            t.CommitBatch();
        }
        SoundTableMemo lastStart(dir.dir.path());
        ASSERT_FALSE(lastStart.MayNeedRepair(dbf));
        lastStart.Save();
        c.damage(dbf, DbfTable::IndexPath(dbf));
        EXPECT_EQ(MayNeedRepair(dbf), c.flagged);
        EXPECT_EQ(SoundTableMemo(dir.dir.path()).MayNeedRepair(dbf), c.flagged) << "with the last start's memo";
    }
}
