// A commit cut off at each of its writes (a kill), or refused room on the
// disk from each of its writes on: every other reader can still open and
// walk the table and its index, the rows are a prefix of what was appended,
// rows never vanish once a reader has seen them, and a failed batch leaves
// the table as it was, with no file left behind.
#include "ArchiveFiles.h"
#include "CdxFile.h"
#include "DbfCheck.h"
#include "DbfError.h"
#include "DbfRepair.h"
#include "DbfTable.h"
#include "OtherProgram.h"
#include "PeerReaders.h"
#include "TempFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>
#include <cstdio>
#include <sys/mount.h>

namespace {

constexpr int kBase = 2000;  // rows before the commit: a three-level TIME tree
constexpr int kBatch = 300;

QByteArray Read(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

void Write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes);
}

struct Outcome {
    bool killed = false;
    int code = 0;
};

// Runs the writer of one batch TIME = first .. first + kBatch - 1 under the
// fault library.
Outcome AppendBatch(const QString& table, const char* mode, int at, const QString& countFile = QString(), int first = kBase + 1)
{
    QProcess writer;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(VG_FAULT_LIBRARY));
    env.insert(QStringLiteral("VG_FAULT_MODE"), QLatin1String(mode));
    env.insert(QStringLiteral("VG_FAULT_AT"), QString::number(at));
    if (!countFile.isEmpty())
        env.insert(QStringLiteral("VG_FAULT_COUNT"), countFile);
    writer.setProcessEnvironment(env);
    writer.setProcessChannelMode(QProcess::ForwardedChannels);
    writer.start(QStringLiteral(VG_BIN_DIR "/dbf_append_rows"),
                 {table, QString::number(first), QString::number(kBatch)});
    writer.waitForFinished(60000);
    return {writer.exitStatus() == QProcess::CrashExit, writer.exitCode()};
}

// TIME of every row as dbfread sees them (it reads up to the end mark or the
// end of the file, whatever the header counts).
std::vector<int64_t> PeerTimes(const QString& table)
{
    std::vector<int64_t> out;
    for (const QJsonValue& row : PeerReaders::DbfRead(table).object()[QStringLiteral("records")].toArray())
        out.push_back(row.toArray()[0].toInteger());
    return out;
}

std::vector<int64_t> OurTimes(const QString& table)
{
    std::vector<int64_t> out;
    DbfTable t(table);
    for (t.First(); !t.Eof(); t.Next())
        out.push_back(t.AsInteger("TIME"));
    return out;
}

void ExpectPrefix(const std::vector<int64_t>& times, const char* reader)
{
    for (size_t i = 0; i < times.size(); ++i)
        ASSERT_EQ(times[i], int64_t(i + 1)) << reader << ", row " << i + 1;
}

void ExpectAccepted(const QString& table, const char* moment, bool distinctKeys = true)
{
    SCOPED_TRACE(moment);
    const auto [code, out] = PeerReaders::Run(QStringLiteral(VG_BIN_DIR "/vgdbf"), {QStringLiteral("check"), table}, true);
    EXPECT_EQ(code, 0) << out.toStdString();
    const auto keys = PeerReaders::IndexKeys(DbfTable::IndexPath(table), QStringLiteral("TIME"), true);
    ASSERT_TRUE(keys.size() == size_t(kBase) || keys.size() == size_t(kBase + kBatch))
        << "XBase::Index lists " << keys.size() << " keys";
    for (size_t i = 1; i < keys.size(); ++i)
        if (distinctKeys)
            ASSERT_LT(keys[i - 1].first.toLongLong(), keys[i].first.toLongLong()) << "key " << i;
        else
            ASSERT_LE(keys[i - 1].first.toLongLong(), keys[i].first.toLongLong()) << "key " << i;
}

// The tree walked from the root is the old one or the new one, whole: every
// separator its child's last key, the keys in order. Only between the switch
// to the new tree and their own writes may the sibling links of the pages
// beside the copied ones still point at the old copies (and the index is
// marked half updated then). Returns whether that was the case.
bool ExpectOldOrNewTree(const QString& table)
{
    DbfFile file(table, DbfFile::Access::Read);
    CdxFile index(DbfTable::IndexPath(table), false, DbfHeader::Read(file));
    const CdxTagInfo& tag = index.Tags().front();
    const std::vector<CdxEntry> keys = index.ReadKeys(tag, false);
    EXPECT_TRUE(keys.size() == size_t(kBase) || keys.size() == size_t(kBase + kBatch)) << keys.size() << " keys";
    try {
        EXPECT_EQ(index.ReadKeys(tag).size(), keys.size());
        return false;
    } catch (const DbfError& e) {
        EXPECT_TRUE(e.Message().contains(QLatin1String("sibling"))) << e.what();
        EXPECT_EQ(index.IndexedCount(), CdxFile::kUpdating);
        EXPECT_EQ(keys.size(), size_t(kBase + kBatch));
        return true;
    }
}

struct CommitFault : testing::Test {
    TempFolder dir;
    QString table;
    QByteArray baseTable, baseIndex;

    void SetUp() override
    {
        CreateArchiveFiles(dir.dir.path(), QStringLiteral("3"));
        table = ArchiveFiles::TablePath(dir.dir.path(), QStringLiteral("3"), "H.dbf");
        DbfTable t(table, DbfTable::Mode::Append);
        t.BeginBatch();
        for (int n = 1; n <= kBase; ++n) {
            t.Append();
            t.SetInteger("TIME", n);
            t.SetDouble("T1", double(n) / 8);
            t.SetInteger("PFLASH", n % 65536);
            t.Post();
        }
        t.CommitBatch();
        t.Close();
        baseTable = Read(table);
        baseIndex = Read(DbfTable::IndexPath(table));
    }
    void Restore()
    {
        Write(table, baseTable);
        Write(DbfTable::IndexPath(table), baseIndex);
    }
    // Writes the writer makes for one batch.
    int Writes()
    {
        const QString countFile = dir.File(QStringLiteral("writes.txt"));
        EXPECT_EQ(AppendBatch(table, "count", 0, countFile).code, 0);
        const int writes = Read(countFile).trimmed().toInt();
        QFile::remove(countFile);
        Restore();
        return writes;
    }
    QStringList Files() const { return QDir(dir.dir.path()).entryList(QDir::Files); }
};

}  // namespace

TEST_F(CommitFault, KillAtEveryWriteLeavesATableEveryReaderAccepts)
{
    const int writes = Writes();
    ASSERT_GT(writes, 5);
    int linksBehind = 0;
    for (int at = 1; at <= writes; ++at) {
        SCOPED_TRACE(testing::Message() << "killed at write " << at << " of " << writes);
        Restore();
        ASSERT_TRUE(AppendBatch(table, "kill", at).killed);
        ExpectAccepted(table, "after the kill");
        linksBehind += ExpectOldOrNewTree(table);
        const std::vector<int64_t> peer = PeerTimes(table), ours = OurTimes(table);
        ExpectPrefix(peer, "dbfread");
        ExpectPrefix(ours, "DbfTable");
        ASSERT_TRUE(peer.size() == size_t(kBase) || peer.size() == size_t(kBase + kBatch)) << peer.size();

        // The next writer keeps what a reader saw: nothing appears and vanishes.
        DbfTable(table, DbfTable::Mode::Append).Close();
        EXPECT_EQ(OurTimes(table).size(), peer.size());
        EXPECT_EQ(PeerTimes(table).size(), peer.size());
        const DbfCheckResult check = CheckTable(table);
        EXPECT_TRUE(check.problems.isEmpty() && check.notes.isEmpty())
            << (check.problems + check.notes).join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(PeerReaders::IndexKeys(DbfTable::IndexPath(table), QStringLiteral("TIME"), true).size(), peer.size());
    }
    // One write per level below the root at most: the links of the copied
    // pages' neighbours.
    EXPECT_LE(linksBehind, 3);
    std::printf("kill points with sibling links behind the new tree: %d of %d writes\n", linksBehind, writes);
}

// The quick look of the poller's start flags every table a kill left with
// anything for the repair or the next writer to mend, and only those: a kill
// before the first write or after the last leaves nothing to walk.
TEST_F(CommitFault, KillAtEveryWriteIsFlaggedForRepairWhenItLeftAnything)
{
    const int writes = Writes();
    int flagged = 0;
    for (int at = 1; at <= writes; ++at) {
        SCOPED_TRACE(testing::Message() << "killed at write " << at << " of " << writes);
        Restore();
        ASSERT_TRUE(AppendBatch(table, "kill", at).killed);
        const bool mayNeed = MayNeedRepair(table);
        const DbfCheckResult check = CheckTable(table);
        const bool sound = check.problems.isEmpty() && check.notes.isEmpty();
        EXPECT_EQ(mayNeed, !sound) << (check.problems + check.notes).join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(mayNeed || !RepairTable(table).Changed());
        flagged += mayNeed;
    }
    EXPECT_GT(flagged, 0);
    EXPECT_LT(flagged, writes);
}

// Keys that go between the ones stored (TIME repeated from 500 on): the
// copied pages have neighbours on both sides.
TEST_F(CommitFault, KillAtEveryWriteOfKeysInTheMiddle)
{
    const QString countFile = dir.File(QStringLiteral("writes.txt"));
    ASSERT_EQ(AppendBatch(table, "count", 0, countFile, 500).code, 0);
    const int writes = Read(countFile).trimmed().toInt();
    for (int at = 1; at <= writes; ++at) {
        SCOPED_TRACE(testing::Message() << "killed at write " << at << " of " << writes);
        Restore();
        ASSERT_TRUE(AppendBatch(table, "kill", at, QString(), 500).killed);
        ExpectAccepted(table, "after the kill", false);
        ExpectOldOrNewTree(table);
        DbfTable(table, DbfTable::Mode::Append).Close();
        const DbfCheckResult check = CheckTable(table);
        EXPECT_TRUE(check.problems.isEmpty() && check.notes.isEmpty())
            << (check.problems + check.notes).join(QLatin1Char('\n')).toStdString();
    }
}

// Pages an update copied are used again by the next one: many small commits
// leave the index about the size of one written at once.
TEST_F(CommitFault, SmallCommitsReuseThePagesTheyLeave)
{
    const qint64 before = QFileInfo(DbfTable::IndexPath(table)).size();
    DbfTable t(table, DbfTable::Mode::Append);
    for (int n = kBase + 1; n <= kBase + 200; ++n) {
        t.Append();
        t.SetInteger("TIME", n);
        t.Post();
    }
    t.Close();
    EXPECT_TRUE(CheckTable(table).problems.isEmpty());
    // 200 keys need two or three more leaves; copies left behind would add
    // a few pages per commit.
    EXPECT_LT(QFileInfo(DbfTable::IndexPath(table)).size() - before, 16 * 512);
}

// While another program holds the index open, a rebuild writes new trees
// past the end of the file and then switches the roots: a kill at any of its
// writes leaves an index every reader walks.
TEST_F(CommitFault, KillDuringARebuildBesideAnotherProgram)
{
    ASSERT_EQ(AppendBatch(table, "count", 0).code, 0);
    Write(DbfTable::IndexPath(table), baseIndex);  // keys for the first kBase rows only
    const QByteArray grown = Read(table), stale = baseIndex;
    const QString countFile = dir.File(QStringLiteral("writes.txt"));
    OtherProgram other(table);
    ASSERT_EQ(other.Send(QStringLiteral("open shared")), QStringLiteral("ok"));
    for (int at = 1;; ++at) {
        SCOPED_TRACE(testing::Message() << "killed at write " << at);
        Write(table, grown);
        Write(DbfTable::IndexPath(table), stale);
        QProcess writer;  // opening for appending rebuilds the index
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(VG_FAULT_LIBRARY));
        env.insert(QStringLiteral("VG_FAULT_MODE"), QStringLiteral("kill"));
        env.insert(QStringLiteral("VG_FAULT_AT"), QString::number(at));
        env.insert(QStringLiteral("VG_FAULT_COUNT"), countFile);
        writer.setProcessEnvironment(env);
        writer.start(QStringLiteral(VG_BIN_DIR "/dbf_append_rows"), {table, QString::number(kBase + kBatch + 1), QStringLiteral("0")});
        writer.waitForFinished(60000);
        if (writer.exitStatus() == QProcess::NormalExit) {
            ASSERT_EQ(writer.exitCode(), 0);
            EXPECT_GT(at, 2);
            break;
        }
        ExpectAccepted(table, "after the kill");
        ExpectPrefix(OurTimes(table), "DbfTable");
    }
    EXPECT_EQ(Files(), QStringList({"3.XB", "3C.cdx", "3C.dbf", "3D.cdx", "3D.dbf", "3H.cdx", "3H.dbf", "3M.cdx", "3M.dbf", "writes.txt"}));
    EXPECT_EQ(other.Send(QStringLiteral("close")), QStringLiteral("ok"));
    const DbfCheckResult check = CheckTable(table);
    EXPECT_TRUE(check.problems.isEmpty() && check.notes.isEmpty()) << (check.problems + check.notes).join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(PeerReaders::IndexKeys(DbfTable::IndexPath(table), QStringLiteral("TIME"), true).size(), size_t(kBase + kBatch));
}

TEST_F(CommitFault, FullDiskFromEveryWriteLeavesTheTableAsItWas)
{
    const int writes = Writes();
    const QStringList files = Files();
    for (int at = 1; at <= writes; ++at) {
        SCOPED_TRACE(testing::Message() << "disk full from write " << at << " of " << writes);
        Restore();
        const Outcome outcome = AppendBatch(table, "full", at);
        ASSERT_FALSE(outcome.killed);
        EXPECT_EQ(Files(), files);
        if (outcome.code == 0) {  // every write that needed room was done
            EXPECT_EQ(OurTimes(table).size(), size_t(kBase + kBatch));
        } else {
            EXPECT_EQ(Read(table), baseTable);
            EXPECT_EQ(Read(DbfTable::IndexPath(table)), baseIndex);
        }
        const DbfCheckResult check = CheckTable(table);
        EXPECT_TRUE(check.problems.isEmpty() && check.notes.isEmpty())
            << (check.problems + check.notes).join(QLatin1Char('\n')).toStdString();
    }
}

// An index rebuilt as a whole new file that does not fit leaves no
// temporary file, and the table as it was.
TEST_F(CommitFault, FailedRebuildLeavesNoTemporaryFile)
{
    const QStringList files = Files();
    QByteArray stale = baseIndex;
    stale.replace(0x10, 8, QByteArray(8, '\0'));  // as written by another program
    const QString cdx = DbfTable::IndexPath(table);
    Write(cdx, stale);
    QByteArray shorter = baseTable;  // a row fewer than the index holds keys for: rebuilt at open
    shorter[4] = char(uchar(shorter[4]) - 1);
    shorter.chop(1 + (uchar(shorter[10]) | uchar(shorter[11]) << 8));
    shorter.append('\x1A');
    Write(table, shorter);
    const Outcome outcome = AppendBatch(table, "full", 1);
    EXPECT_EQ(outcome.code, 1);
    EXPECT_EQ(Files(), files);
    EXPECT_EQ(Read(table), shorter);
}

// The same on a real file system that runs out of room (needs the right to
// mount a small tmpfs).
TEST(CommitFaultOnTmpfs, FullDiskLeavesTheTableAsItWas)
{
    TempFolder dir;
    const QByteArray mountPoint = QFile::encodeName(dir.dir.path());
    if (::mount("tmpfs", mountPoint.constData(), "tmpfs", 0, "size=96k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here";
    struct Unmount {
        QByteArray at;
        ~Unmount() { ::umount(at.constData()); }
    } unmount{mountPoint};
    CreateArchiveFiles(dir.dir.path(), QStringLiteral("4"));
    const QString table = ArchiveFiles::TablePath(dir.dir.path(), QStringLiteral("4"), "H.dbf");
    const QStringList files = QDir(dir.dir.path()).entryList(QDir::Files);
    int64_t stored = 0;
    DbfTable t(table, DbfTable::Mode::Append);
    for (bool full = false; !full;) {
        const QByteArray before = Read(table), beforeIndex = Read(DbfTable::IndexPath(table));
        try {
            t.BeginBatch();
            for (int i = 0; i < 100; ++i) {
                t.Append();
                t.SetInteger("TIME", stored + i + 1);
                t.Post();
            }
            t.CommitBatch();
            stored += 100;
        } catch (const DbfError& e) {
            full = true;
            EXPECT_TRUE(e.Message().contains(QLatin1String("No space left"))) << e.what();
            EXPECT_EQ(Read(table), before);
            EXPECT_EQ(Read(DbfTable::IndexPath(table)), beforeIndex);
        }
    }
    EXPECT_GT(stored, 0);
    EXPECT_EQ(QDir(dir.dir.path()).entryList(QDir::Files), files);
    const DbfCheckResult check = CheckTable(table);
    EXPECT_TRUE(check.problems.isEmpty() && check.notes.isEmpty()) << (check.problems + check.notes).join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(OurTimes(table).size(), size_t(stored));
}
