/*
 * Checks how raw meter records become table rows: hourly, daily and event records are appended to
 * the H, D and M tables and current readings to C, each through a writer opened in Append mode,
 * closed, then reopened and read back row by row. Each test gets fresh tables for serial 1049 in a
 * temporary folder from the fixture. The hourly and daily cases check where a ring of records
 * wraps and how stamps follow from the meter's clock. The last case checks that a table lacking a
 * needed column is refused with an error and left unchanged.
 */
#include "ArchiveAppend.h"
#include "ArchiveFiles.h"
#include "ArchiveMoments.h"
#include "DbfError.h"
#include "DbfTable.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace K57;

namespace {

// QTemporaryDir is removed with the fixture, so every test starts from the tables made anew in
// SetUp.
class ArchiveAppendTest : public ::testing::Test {
protected:
    void SetUp() override { CreateArchiveFiles(dir.path(), "1049"); }
    QString Path(const char* suffix) const { return ArchiveFiles::TablePath(dir.path(), "1049", suffix); }

    QTemporaryDir dir;
};

}  // namespace

TEST_F(ArchiveAppendTest, HourlyRowsIntoAnEmptyTableAndAfterIt)
{
    const RingArea area = AreaOf(ArchiveKind::Hourly, 1.75);
    // Three records, the first in the top slot: addresses wrap to the base.
    std::vector<uint8_t> records(3 * 10, 0);
    for (int i = 0; i < 3; ++i) {
        uint8_t* r = &records[i * 10];
        r[0] = 1;
        r[5] = 0x40, r[6] = 0x9C;  // T1 40000: 0 degrees
        r[7] = 0xE0, r[8] = 0xAB;  // T2 44000: 10 degrees
        r[3] = uint8_t(i + 1);     // energy count
    }
    {
        // The writer sits in its own scope so that it is closed before the reader below opens the
        // same file.
        DbfTable h(Path("H.dbf"), DbfTable::Mode::Append);
        // Three records starting at area.top: the expected PFLASH values put the first at the top
        // slot, 12744, and wrap the next two to the base, 3104 and 3114, ten bytes apart. With the
        // meter clock at 14:37:12 on 2.12.2010 they are stamped 11:00, 12:00 and 13:00.
        AppendArchive(h, ArchiveKind::Hourly, records.data(), 3, area.top, area, At(2, 12, 2010, 14, 37, 12), 1.75, 0);
        // A second call with a zero clock gives its one record, at base + 10, the next hour after
        // the stored rows, 14:00.
        AppendArchive(h, ArchiveKind::Hourly, records.data(), 1, area.base + 10, area, 0, 1.75, 2);
    }
    DbfTable h(Path("H.dbf"));
    ASSERT_EQ(h.RecordCount(), 4u);
    const struct {
        const char* time;
        int pflash;
        double ev;
    } rows[] = {{"11:00:00 02.12.2010", 12744, 1 * 0.0000262144},
                {"12:00:00 02.12.2010", 3104, 2 * 0.0000262144},
                {"13:00:00 02.12.2010", 3114, 3 * 0.0000262144},
                {"14:00:00 02.12.2010", 3114, 1 * 0.0000262144 * 0.2388458}};
    h.First();
    for (const auto& row : rows) {
        EXPECT_EQ(Stamp(h.AsInteger("TIME")), row.time);
        EXPECT_EQ(h.AsInteger("PFLASH"), row.pflash);
        EXPECT_DOUBLE_EQ(h.AsDouble("T1"), 0.0);
        EXPECT_DOUBLE_EQ(h.AsDouble("T2"), 10.0);
        EXPECT_NEAR(h.AsDouble("EV"), row.ev, 1e-10);
        h.Next();
    }
}

TEST_F(ArchiveAppendTest, DailyRowsAndTheNextStamp)
{
    const RingArea area = AreaOf(ArchiveKind::Daily, 1.70);
    const uint8_t records[16] = {0x34, 0x12, 0x85, 0x01, 0x02, 0xC8, 0xA3, 0x5B,
                                 0x34, 0x12, 0x85, 0x01, 0x02, 0xC8, 0xA3, 0x5B};
    {
        DbfTable d(Path("D.dbf"), DbfTable::Mode::Append);
        // Two daily records from area.base with the same clock are stamped 20:00 on 30.11 and on
        // 1.12, a day apart, and the second lies eight bytes after the first.
        AppendArchive(d, ArchiveKind::Daily, records, 2, area.base, area, At(2, 12, 2010, 14, 37, 12), 1.70, 0);
    }
    DbfTable d(Path("D.dbf"));
    d.First();
    EXPECT_EQ(Stamp(d.AsInteger("TIME")), "20:00:00 30.11.2010");
    EXPECT_NEAR(d.AsDouble("MUV"), 24 * 258 * 75.0 / 131072, 1e-9);
    EXPECT_NEAR(d.AsDouble("T1"), 968 / 27.3, 1e-9);
    d.Next();
    EXPECT_EQ(Stamp(d.AsInteger("TIME")), "20:00:00 01.12.2010");
    EXPECT_EQ(d.AsInteger("PFLASH"), area.base + 8);
}

TEST_F(ArchiveAppendTest, EventRows)
{
    const RingArea area = AreaOf(ArchiveKind::Events, 1.75);
    const uint8_t records[8] = {0x84, 0xE2, 0xA8, 0xE9, 0x23, 0x01, 0x02, 0x03};
    {
        DbfTable m(Path("M.dbf"), DbfTable::Mode::Append);
        // One event record at area.top; the expected PFLASH, 3096, is that slot's address for
        // version 1.75.
        AppendEvents(m, records, 1, area.top, area);
    }
    DbfTable m(Path("M.dbf"));
    m.First();
    // Events keep TIME as the integer read here, not through Stamp.
    EXPECT_EQ(m.AsInteger("TIME"), 602515682);
    EXPECT_EQ(m.AsInteger("TYPE"), 132);
    EXPECT_EQ(m.AsInteger("PARAMETR1"), 1);
    EXPECT_EQ(m.AsInteger("PARAMETR2"), 2);
    EXPECT_EQ(m.AsInteger("PARAMETR3"), 3);
    EXPECT_EQ(m.AsInteger("PFLASH"), 3096);
}

TEST_F(ArchiveAppendTest, CurrentRowTexts)
{
    CurrentValues v;
    v.Condition = "Normal state";
    v.V = 3.61;
    v.AllE = 0.0017825792;
    v.Clock = At(1, 7, 2010, 12, 0, 5);  // summer time
    v.WorkTime = 93784;
    {
        DbfTable c(Path("C.dbf"), DbfTable::Mode::Append);
        // The computer's time is passed in, so COMTIME and COMDATE are fixed: COMDATE keeps a
        // two-digit year, while BOARDDATE, from the meter's clock, keeps four.
        AppendCurrent(c, v, QDateTime(QDate(2026, 12, 3), QTime(9, 8, 7)));
        v.Clock = 5;  // an invalid clock
        AppendCurrent(c, v, QDateTime(QDate(2026, 12, 3), QTime(9, 8, 8)));
    }
    DbfTable c(Path("C.dbf"));
    c.First();
    EXPECT_EQ(c.AsString("COMTIME"), "09:08:07");
    EXPECT_EQ(c.AsString("COMDATE"), "03.12.26");
    EXPECT_EQ(c.AsString("BOARDTIME"), "12:00:05");
    EXPECT_EQ(c.AsString("BOARDDATE"), "01.07.2010");
    EXPECT_EQ(c.AsString("CONDITION"), "Normal sta");  // cut to the column's width
    // 93784 s is 1 day (86400) plus 2 h (7200), 3 min (180) and 4 s.
    EXPECT_EQ(c.AsString("WORKTIME"), "1:2:3:4");
    EXPECT_DOUBLE_EQ(c.AsDouble("V"), 3.61);
    EXPECT_DOUBLE_EQ(c.AsDouble("ALLE"), 0.0017825792);
    c.Next();
    EXPECT_EQ(c.AsString("BOARDDATE"), QStringLiteral("Ошибка"));
}

TEST_F(ArchiveAppendTest, ForeignTableIsReportedByItsMissingColumn)
{
    const QString path = dir.filePath("x.dbf");
    // A table with only TIME and T1, made outside CreateArchiveFiles, stands for a file the hourly
    // writer does not know.
    DbfTable::Create(path, {DbfField::Int32("TIME"), DbfField::Float("T1")});
    DbfTable t(path, DbfTable::Mode::Append);
    const uint8_t record[10] = {1};
    try {
        AppendArchive(t, ArchiveKind::Hourly, record, 1, 3104, AreaOf(ArchiveKind::Hourly, 1.75), 0, 1.75, 0);
        FAIL() << "no error";
    } catch (const DbfError& e) {
        // The error must name a missing column, T2, and the file, so the user can tell which table
        // is wrong.
        EXPECT_NE(QString::fromStdString(e.what()).indexOf("T2"), -1) << e.what();
        EXPECT_NE(QString::fromStdString(e.what()).indexOf("x.dbf"), -1) << e.what();
    }
    // The check comes before any row is written: the table stays empty.
    EXPECT_EQ(t.RecordCount(), 0u);
}
