// The viewer on tables the plug-in's reading run wrote from a simulated
// meter: what the grids show, and a second run appending while the tables
// are open in the viewer and watched.
#include "ArchiveTableModel.h"
#include "ArchiveTime.h"
#include "ArchiveWatcher.h"
#include "EventText.h"
#include "RunFixture.h"
#include "WaitUntil.h"

#include <QDir>
#include <QSignalSpy>

namespace {

class ViewerOnPluginTables : public RunFixture {
protected:
    // The name in capitals, as older builds of the viewer wrote it ("1049H.DBF"
    // for the plug-in's "1049H.dbf"): the engine finds the file either way.
    QString ViewerPath(ArchiveKind kind) const
    {
        return QDir(dir.path()).filePath((meter.serial + QLatin1String(ArchiveFiles::Table(kind).suffix)).toUpper());
    }

    void ExpectMoments(const ArchiveTableModel& model, const char* suffix)
    {
        const std::vector<TableRow> rows = Rows(suffix);
        ASSERT_EQ(model.rowCount(), int(rows.size())) << suffix;
        for (size_t i = 0; i < rows.size(); ++i) {
            const auto moment = Oldk57::DecodeTime(uint32_t(rows[i].time));
            ASSERT_TRUE(moment.has_value());
            EXPECT_EQ(model.Text(int(i), QStringLiteral("Date")), Oldk57::DateText(*moment)) << suffix << " " << i;
            const QString time = model.Kind() == ArchiveKind::Daily ? QStringLiteral("00:00:00") : Oldk57::TimeText(*moment);
            EXPECT_EQ(model.Text(int(i), QStringLiteral("Times")), time) << suffix << " " << i;
        }
    }
};

TEST_F(ViewerOnPluginTables, GridsShowARunAndTakeInTheNextOneWhileOpen)
{
    StartLine(Meter("1.75", 10, 3, 4));
    ASSERT_TRUE(Poll(true));

    ArchiveTableModel current(ArchiveKind::Current), hourly(ArchiveKind::Hourly), daily(ArchiveKind::Daily),
        events(ArchiveKind::Events);
    for (ArchiveTableModel* m : {&current, &hourly, &daily, &events})
        m->Open(ViewerPath(m->Kind()));
    EXPECT_EQ(current.rowCount(), 1);
    EXPECT_FALSE(current.Text(0, QStringLiteral("BOARDDATE")).isEmpty());
    ExpectMoments(hourly, "H.dbf");
    ExpectMoments(daily, "D.dbf");
    ExpectMoments(events, "M.dbf");
    const std::vector<TableRow> eventRows = Rows("M.dbf");
    for (size_t i = 0; i < eventRows.size(); ++i) {
        const TableRow& r = eventRows[i];
        EXPECT_EQ(events.Text(int(i), QStringLiteral("Even")),
                  Oldk57::EventText(uint8_t(r.type), uint8_t(r.p1), uint8_t(r.p2), uint8_t(r.p3)));
    }

    ArchiveWatcher watcher;
    QSignalSpy changed(&watcher, &ArchiveWatcher::Changed);
    watcher.Watch({hourly.Path(), daily.Path()});
    line->AdvanceClock(7, 7 * 3600 + 86400);
    ASSERT_TRUE(Poll(true));
    EXPECT_TRUE(WaitUntil([&] { return !changed.isEmpty(); }, 5000));
    EXPECT_TRUE(hourly.Refresh());
    EXPECT_TRUE(daily.Refresh());
    EXPECT_EQ(hourly.rowCount(), 10 + 31);
    ExpectMoments(hourly, "H.dbf");
    ExpectMoments(daily, "D.dbf");
}

}  // namespace
