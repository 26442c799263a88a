// The project and another program (other_program.py) sharing a table by the
// FoxPro lock convention.
#include "ArchiveFiles.h"
#include "DbfCheck.h"
#include "DbfError.h"
#include "DbfTable.h"
#include "OtherProgram.h"
#include "TempFolder.h"

#include <QFile>
#include <gtest/gtest.h>
#include <set>

namespace {

struct LockConvention : testing::Test {
    TempFolder dir;
    QString path;

    void SetUp() override
    {
        CreateArchiveFiles(dir.dir.path(), QStringLiteral("5"));
        path = ArchiveFiles::TablePath(dir.dir.path(), QStringLiteral("5"), "H.dbf");
    }
    void TearDown() override { DbfTable::SetLockTimeout(std::chrono::seconds(5)); }

    void Append(const std::vector<int64_t>& times)
    {
        DbfTable t(path, DbfTable::Mode::Append);
        t.BeginBatch();
        for (int64_t time : times) {
            t.Append();
            t.SetInteger("TIME", time);
            t.SetDouble("T1", double(time) / 8);
            t.SetInteger("PFLASH", time % 65536);
            t.Post();
        }
        t.CommitBatch();
    }

    std::vector<int64_t> Times()
    {
        std::vector<int64_t> out;
        DbfTable t(path);
        for (t.First(); !t.Eof(); t.Next())
            out.push_back(t.AsInteger("TIME"));
        return out;
    }
};

}  // namespace

// A user who leaves the table open in another program does not stall the
// poll: with an hour's timeout the append still completes while the other
// program keeps it open.
TEST_F(LockConvention, SharedOpenElsewhereDoesNotStallAppends)
{
    DbfTable::SetLockTimeout(std::chrono::hours(1));
    OtherProgram other(path);
    ASSERT_EQ(other.Send(QStringLiteral("open shared")), QStringLiteral("ok"));
    Append({1, 2, 3});
    EXPECT_EQ(Times(), (std::vector<int64_t>{1, 2, 3}));
    // The other program still holds it open: an exclusive open fails for it now.
    OtherProgram third(path);
    EXPECT_EQ(third.Send(QStringLiteral("open exclusive")), QStringLiteral("busy"));
    EXPECT_EQ(other.Send(QStringLiteral("close")), QStringLiteral("ok"));

    // The other way round: while we append, the other program opens the
    // table shared and finds our header lock.
    DbfTable writer(path, DbfTable::Mode::Append);
    writer.BeginBatch();
    EXPECT_EQ(third.Send(QStringLiteral("open shared")), QStringLiteral("ok"));
    EXPECT_EQ(third.Send(QStringLiteral("lock header")), QStringLiteral("busy"));
    writer.CommitBatch();
    EXPECT_EQ(third.Send(QStringLiteral("lock header")), QStringLiteral("ok"));
    EXPECT_EQ(third.Send(QStringLiteral("close")), QStringLiteral("ok"));
}

// An exclusive open or a held header lock elsewhere ends the stage with an
// error naming the table; the table is as before, and the next attempt appends.
TEST_F(LockConvention, HoldElsewhereEndsWithAClearErrorAndNothingLost)
{
    struct Case {
        const char* name;
        const char* open;
        const char* hold;  // nullptr: the open itself holds it
    };
    const Case cases[] = {{"opened exclusively", "open exclusive", nullptr},
                          {"header locked", "open shared", "lock header"}};
    DbfTable::SetLockTimeout(std::chrono::milliseconds(300));
    int64_t next = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<int64_t> before = Times();
        OtherProgram other(path);
        ASSERT_EQ(other.Send(QLatin1String(c.open)), QStringLiteral("ok"));
        if (c.hold) {
            ASSERT_EQ(other.Send(QLatin1String(c.hold)), QStringLiteral("ok"));
        }
        try {
            Append({next});
            FAIL() << "appended while locked";
        } catch (const DbfError& e) {
            EXPECT_TRUE(e.Message().startsWith(path)) << e.what();
            EXPECT_TRUE(e.Message().contains(QLatin1String("locked by another program"))) << e.what();
        }
        EXPECT_EQ(other.Send(QStringLiteral("close")), QStringLiteral("ok"));
        EXPECT_EQ(Times(), before);
        Append({next});
        EXPECT_EQ(Times().back(), next);
        ++next;
    }
    EXPECT_TRUE(CheckTable(path).problems.isEmpty());
}

// Appends alternate between the project and a program that counts a blank
// row first and fills it later under its record lock: the project's reader
// never sees a blank row, and no row of either side is lost.
TEST_F(LockConvention, AlternatingAppendsShowNoBlankRowAndLoseNone)
{
    OtherProgram other(path);
    ASSERT_EQ(other.Send(QStringLiteral("open shared")), QStringLiteral("ok"));
    DbfTable reader(path);
    std::multiset<int64_t> written;
    auto expectNoBlankRow = [&](const char* moment) {
        SCOPED_TRACE(moment);
        reader.Last();
        for (reader.First(); !reader.Eof(); reader.Next())
            ASSERT_FALSE(reader.AsString("TIME").isEmpty()) << "blank row " << reader.RecNo();
    };
    for (int round = 0; round < 12; ++round) {
        const int64_t theirs = 1000 + round, ours = 2000 + 2 * round;
        ASSERT_TRUE(other.Send(QStringLiteral("count")).startsWith(QLatin1String("counted")));
        expectNoBlankRow("counted, header held");
        ASSERT_EQ(other.Send(QStringLiteral("hand over")), QStringLiteral("ok"));
        expectNoBlankRow("counted, record held");
        Append({ours, ours + 1});  // lands after their counted row
        expectNoBlankRow("our rows after theirs");
        ASSERT_EQ(other.Send(QStringLiteral("fill %1").arg(theirs)), QStringLiteral("ok"));
        written.insert({theirs, ours, ours + 1});
        expectNoBlankRow("filled");
    }
    EXPECT_EQ(other.Send(QStringLiteral("close")), QStringLiteral("ok"));
    const std::vector<int64_t> times = Times();
    EXPECT_EQ(std::multiset<int64_t>(times.begin(), times.end()), written);
    // The stand-in program does not maintain the index as a real one does
    // (its keys under the index lock): mark the index as written by another
    // program, and the next writer takes their rows in.
    {
        QFile cdx(DbfTable::IndexPath(path));
        ASSERT_TRUE(cdx.open(QIODevice::ReadWrite));
        cdx.seek(0x10);
        cdx.write(QByteArray(8, '\0'));
    }
    DbfTable(path, DbfTable::Mode::Append).Close();
    const DbfCheckResult check = CheckTable(path);
    EXPECT_TRUE(check.problems.isEmpty()) << check.problems.join(QLatin1Char('\n')).toStdString();
}
