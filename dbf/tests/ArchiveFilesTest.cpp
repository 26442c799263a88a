/*
 * Tests CreateArchiveFiles and the ArchiveFiles lookups in a temporary folder. It covers the nine
 * files of a fresh set, each table's columns as a peer reader reports them and each index's tag.
 * It also covers what a rerun does to existing tables, a partial set, a missing folder, a linked
 * image and a table with other columns. Read gives a whole file, Columns flattens each reported
 * field to "NAME TYPE WIDTH DECIMALS", and Tags opens a table and its index for reading and lists
 * each tag as name=expression.
 */
#include "ArchiveFiles.h"
#include "CdxFile.h"
#include "DbfCheck.h"
#include "DbfError.h"
#include "DbfTable.h"
#include "PeerReaders.h"
#include "TempFolder.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

QByteArray Read(const QString& path)
{
    QFile f(path);
    // The open result is not checked; a file that cannot be opened reads as empty.
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

QStringList Columns(const QString& path)
{
    QStringList out;
    for (const QJsonValue& f : PeerReaders::DbfRead(path).object()[QStringLiteral("fields")].toArray()) {
        const QJsonArray a = f.toArray();
        // Each field is an array of name, type, width and decimals: TIME, N, 11, 0 gives "TIME N
        // 11 0".
        out << QStringLiteral("%1 %2 %3 %4").arg(a[0].toString(), a[1].toString()).arg(a[2].toInt()).arg(a[3].toInt());
    }
    return out;
}

QStringList Tags(const QString& dbf)
{
    DbfFile file(dbf, DbfFile::Access::Read);
    // The index is opened with the header read from the table itself.
    const CdxFile index(DbfTable::IndexPath(dbf), false, DbfHeader::Read(file));
    QStringList out;
    for (const CdxTagInfo& tag : index.Tags())
        out << tag.name + QLatin1Char('=') + tag.expression;
    return out;
}

}  // namespace

TEST(ArchiveFiles, FreshFolderGetsFourTablesAndAZeroImage)
{
    TempFolder dir;
    CreateArchiveFiles(dir.dir.path(), QStringLiteral("2345"));
    // Four tables, each beside its .cdx, plus the memory image; entryList sorts by name ignoring
    // case, so 2345.XB comes first.
    EXPECT_EQ(QDir(dir.dir.path()).entryList(QDir::Files),
              QStringList({"2345.XB", "2345C.cdx", "2345C.dbf", "2345D.cdx", "2345D.dbf", "2345H.cdx", "2345H.dbf", "2345M.cdx", "2345M.dbf"}));
    // A fresh image is 32768 zero bytes.
    EXPECT_EQ(Read(dir.File(QStringLiteral("2345.XB"))), QByteArray(32768, '\0'));
    // The hourly and daily tables share one column list, so one expectation serves both.
    const QStringList archive = {"TIME N 11 0", "T1 N 20 10", "T2 N 20 10", "MUV N 20 10", "EV N 20 10", "PFLASH N 11 0"};
    EXPECT_EQ(Columns(dir.File(QStringLiteral("2345C.dbf"))),
              QStringList({"COMTIME C 8 0", "COMDATE C 8 0", "BOARDTIME C 8 0", "BOARDDATE C 10 0", "CONDITION C 10 0",
                           "V N 20 10", "T N 20 10", "T1 N 20 10", "T2 N 20 10", "UM N 20 10", "E N 20 10",
                           "ALLUM N 20 10", "ALLE N 20 10", "WORKTIME C 10 0"}));
    EXPECT_EQ(Columns(dir.File(QStringLiteral("2345H.dbf"))), archive);
    EXPECT_EQ(Columns(dir.File(QStringLiteral("2345D.dbf"))), archive);
    EXPECT_EQ(Columns(dir.File(QStringLiteral("2345M.dbf"))),
              QStringList({"TIME N 11 0", "TYPE N 5 0", "PARAMETR1 N 5 0", "PARAMETR2 N 5 0", "PARAMETR3 N 5 0", "PFLASH N 11 0"}));
    // The current table is keyed on COMTIME, the three others on TIME.
    EXPECT_EQ(Tags(dir.File(QStringLiteral("2345C.dbf"))), QStringList{"COMTIME=COMTIME"});
    for (const char* t : {"H", "D", "M"}) {
        const QString path = dir.File(QStringLiteral("2345%1.dbf").arg(QLatin1String(t)));
        EXPECT_EQ(Tags(path), QStringList{"TIME=TIME"});
        EXPECT_TRUE(CheckTable(path).problems.isEmpty());
    }
}

// Each kind is one row of the one table: the word commands and publishing
// use, the file after the serial, and the key column's tag.
TEST(ArchiveFiles, EachKindNamesItsWordFileAndKey)
{
    TempFolder dir;
    CreateArchiveFiles(dir.dir.path(), QStringLiteral("2345"));
    // Each case pairs a kind with its command word, its file name for serial 2345 and its index's
    // only tag.
    const struct {
        ArchiveKind kind;
        const char* word;
        const char* file;
        const char* tag;
    } cases[] = {{ArchiveKind::Current, "current", "2345C.dbf", "COMTIME=COMTIME"},
                 {ArchiveKind::Hourly, "hourly", "2345H.dbf", "TIME=TIME"},
                 {ArchiveKind::Daily, "daily", "2345D.dbf", "TIME=TIME"},
                 {ArchiveKind::Events, "events", "2345M.dbf", "TIME=TIME"}};
    for (const auto& c : cases) {
        EXPECT_EQ(ArchiveFiles::KindNamed(QLatin1String(c.word)), c.kind) << c.word;
        const QString path = ArchiveFiles::TablePath(dir.dir.path(), QStringLiteral("2345"), c.kind);
        EXPECT_EQ(path, dir.File(QLatin1String(c.file)));
        EXPECT_EQ(Tags(path), QStringList{QLatin1String(c.tag)}) << c.file;
    }
    // KindNamed matches the word exactly: an empty word, another letter case, a prefix, a trailing
    // blank or a file suffix yields no kind.
    for (const char* word : {"", "Hourly", "hour", "events ", "C.dbf"})
        EXPECT_FALSE(ArchiveFiles::KindNamed(QLatin1String(word))) << word;
}

// A memory image planted as a symbolic link stops the tree build with its
// name instead of zeroing the file it points to.
TEST(ArchiveFiles, LinkedImageIsRefusedNotZeroed)
{
    TempFolder dir;
    const QString victim = dir.File(QStringLiteral("victim"));
    {
        QFile f(victim);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep me");
    }
    // The link is in place before the build, under the image's own name.
    ASSERT_TRUE(QFile::link(victim, dir.File(QStringLiteral("2345.XB"))));
    try {
        CreateArchiveFiles(dir.dir.path(), QStringLiteral("2345"));
        ADD_FAILURE() << "the image was written through a link";
    } catch (const DbfError& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("2345.XB: is a symbolic link"))) << e.what();
    }
    // The link's target keeps its bytes.
    EXPECT_EQ(Read(victim), QByteArray("keep me"));
}

// A second tree build (or a second meter with the same serial) leaves the
// tables as they are and zeroes the image.
TEST(ArchiveFiles, ExistingTablesUntouchedImageZeroed)
{
    TempFolder dir;
    const QString folder = dir.dir.path();
    CreateArchiveFiles(folder, QStringLiteral("2345"));
    {
        DbfTable h(dir.File(QStringLiteral("2345H.dbf")), DbfTable::Mode::Append);
        // One stored row makes the hourly table differ from a freshly created one, so a recreation
        // would show.
        h.Append();
        h.SetInteger("TIME", 602535138);
        h.SetDouble("T1", 70.25);
        h.Post();
    }
    QFile image(dir.File(QStringLiteral("2345.XB")));
    image.open(QIODevice::ReadWrite);
    // Overwriting the image's first bytes makes its zeroing observable.
    image.write("records");
    image.close();
    QMap<QString, QByteArray> before;
    for (const QString& name : QDir(folder).entryList(QDir::Files))
        before[name] = Read(dir.File(name));
    CreateArchiveFiles(folder, QStringLiteral("2345"));
    for (const QString& name : QDir(folder).entryList(QDir::Files))
        EXPECT_EQ(Read(dir.File(name)), name.endsWith(QLatin1String(".XB")) ? QByteArray(32768, '\0') : before[name]) << name.toStdString();
    // No file is added: there are still nine.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 9);
}

TEST(ArchiveFiles, OnlyTheMissingDailyTableIsCreated)
{
    TempFolder dir;
    const QString folder = dir.dir.path();
    CreateArchiveFiles(folder, QStringLiteral("2345"));
    QFile::remove(dir.File(QStringLiteral("2345D.dbf")));
    QFile::remove(dir.File(QStringLiteral("2345D.cdx")));
    const QByteArray h = Read(dir.File(QStringLiteral("2345H.dbf")));
    QFile::remove(dir.File(QStringLiteral("2345M.cdx")));  // a damaged set is not repaired either
    CreateArchiveFiles(folder, QStringLiteral("2345"));
    // The daily table, removed together with its index, is recreated with its TIME tag.
    EXPECT_EQ(Tags(dir.File(QStringLiteral("2345D.dbf"))), QStringList{"TIME=TIME"});
    EXPECT_EQ(Read(dir.File(QStringLiteral("2345H.dbf"))), h);
    // The events index stays missing, since its table exists.
    EXPECT_FALSE(QFile::exists(dir.File(QStringLiteral("2345M.cdx"))));
}

TEST(ArchiveFiles, MissingFolderReportsTheFirstTable)
{
    TempFolder dir;
    const QString folder = dir.File(QStringLiteral("absent"));
    try {
        CreateArchiveFiles(folder, QStringLiteral("2345"));
        FAIL() << "no error";
    } catch (const DbfError& e) {
        // The error names the current table, the first one the build creates, and the build leaves
        // no folder behind.
        EXPECT_TRUE(e.File().endsWith(QLatin1String("absent/2345C.dbf"))) << e.what();
    }
    EXPECT_FALSE(QDir(folder).exists());
}

// A table with other columns stays as it is; its users fail on the missing
// column by name.
TEST(ArchiveFiles, ForeignColumnsAreLeftAndReportedByName)
{
    TempFolder dir;
    const QString path = dir.File(QStringLiteral("7H.dbf"));
    // A 7H.dbf with only a Time and a T1 column stands where the build would make the hourly
    // table.
    DbfTable::Create(path, {DbfField::Int32("Time"), DbfField::Float("T1")});
    const QByteArray before = Read(path);
    CreateArchiveFiles(dir.dir.path(), QStringLiteral("7"));
    // The build leaves it byte for byte as it was.
    EXPECT_EQ(Read(path), before);
    DbfTable table(path);
    try {
        table.RequireFields({"TIME", "T1", "T2", "MUV", "EV", "PFLASH"});
        FAIL() << "no error";
    } catch (const DbfError& e) {
        // TIME is found in the column created as Time, and T1 is found, so the error names T2, the
        // first absent column.
        EXPECT_EQ(e.Message(), path + QStringLiteral(": column T2 not found"));
    }
}
